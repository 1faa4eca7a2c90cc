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
    HandleTargets exact;
    const bool ok = read_handle_targets(path, targets, &error, &exact);
    fuzz_check(ok == (error == HandleFileError::none), "the error agrees with the result");
    fuzz_check(error != HandleFileError::not_opened, "an existing file opens");
    fuzz_check(targets.count(kept) == 1, "earlier entries stay");
    for (const auto& target : targets)
        fuzz_check(target.second.allFinite(), "every stored target is finite");
    // The double reading is kept for exactly the records the file set (a
    // record may also replace the earlier entry).
    for (const auto& target : targets)
        fuzz_check(target.first == kept || exact.count(target.first) == 1,
                   "every target read has its exact reading");
    for (const auto& read : exact) {
        fuzz_check(targets.count(read.first) == 1, "an exact reading belongs to a target read");
        fuzz_check(read.second.allFinite(), "every exact reading is finite");
        // Single precision keeps the value within half a float step of it.
        const Eigen::Vector3d step = read.second.cwiseAbs() * 6e-8;
        fuzz_check(
            ((targets[read.first] - read.second).cwiseAbs().array() <= step.array() + 1e-45).all(),
            "the target is the exact reading rounded to a float");
    }
    return 0;
}
