// Fuzzes the explicit handle-file reader.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/handle_files.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    // An entry the file cannot remove: the reader only adds or replaces.
    HandleTargets targets;
    const int kept = -7;
    targets[kept] = Eigen::Vector3d(1.0, 2.0, 3.0);
    HandleFileError error = HandleFileError::none;
    const bool ok = read_handle_targets(path, targets, &error);
    fuzz_check(ok == (error == HandleFileError::none), "the error agrees with the result");
    fuzz_check(error != HandleFileError::not_opened, "an existing file opens");
    fuzz_check(targets.count(kept) == 1, "earlier entries stay");
    for (const auto& target : targets)
        fuzz_check(target.second.allFinite(), "every stored target is finite");
    return 0;
}
