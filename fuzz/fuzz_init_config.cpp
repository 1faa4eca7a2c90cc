// Fuzzes the configuration reader.
#include <cstddef>
#include <cstdint>

#include "app/init_config.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    InitConfig config;
    config.m_graph_node_num = -12345;
    fuzz_check(read_init_config(path.c_str(), config), "an existing file opens");
    // Every setting starts from its initial value, so a file that never sets
    // the node count leaves 120, never the value held before.
    fuzz_check(config.m_graph_node_num != -12345, "the settings are reset before reading");
    return 0;
}
