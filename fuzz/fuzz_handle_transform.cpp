// Fuzzes the handle-transform reader.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/handle_files.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    // The reader starts from the identity and a zero translation, so a refusal that leaves them as
    // they were still passes. A read must never store a NaN or an infinity.
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translation[3] = {0, 0, 0};
    HandleFileError error = HandleFileError::none;
    const bool ok = read_handle_transform(path, matrix, translation, &error);
    // A true result must come with error none, and a false one with some other error.
    fuzz_check(ok == (error == HandleFileError::none), "the error agrees with the result");
    fuzz_check(error != HandleFileError::not_opened, "an existing file opens");
    for (double value : matrix) fuzz_check(std::isfinite(value), "the matrix stays finite");
    for (double value : translation)
        fuzz_check(std::isfinite(value), "the translation stays finite");
    return 0;
}
