// Fuzzes the selection-file reader, and turns what it read into handle
// targets on a small mesh.
#include <cstddef>
#include <cstdint>

#include "app/handle_files.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    // Three preset labels, and an error preset to malformed, so the next check shows that the
    // reader itself set none.
    std::vector<int> labels = {5, 5, 5};
    HandleFileError error = HandleFileError::malformed;
    fuzz_check(read_handle_labels(path, labels, &error), "an existing file is read");
    fuzz_check(error == HandleFileError::none, "a read file reports no error");

    // Four vertices: the origin and the three unit points. The matrix is a quarter turn about the
    // z axis.
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    const double matrix[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double translation[3] = {0.5, 0, -1};
    HandleTargets targets;
    labels_to_targets(V, labels, matrix, translation, targets);
    // Every target must index a row of V, and only labels 0 and 2 may give rise to one.
    for (const auto& target : targets) {
        fuzz_check(target.first >= 0 && target.first < V.rows(), "every target names a vertex");
        const size_t i = static_cast<size_t>(target.first);
        fuzz_check(labels[i] == 0 || labels[i] == 2, "only labels 0 and 2 make targets");
    }
    return 0;
}
