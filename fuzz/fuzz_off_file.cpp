// Fuzzes the OFF mesh reader (and its writer on what it accepts).
#include <cstddef>
#include <cstdint>

#include "app/off_file.h"
#include "fuzz/mesh_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_mesh_reader(data, size, ".off", read_off, write_off);
    return 0;
}
