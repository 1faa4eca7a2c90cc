#include "app/init_config.h"

#include <fstream>
#include <sstream>

namespace {

// Reads the values that follow a key, in order, with formatted extraction.
// Stops at the first value that is missing or cannot be read as its type;
// that value and all later ones keep what they held.
template <typename T>
bool extract(std::istringstream& in, T& target) {
    T value{};
    if (!(in >> value)) return false;
    target = value;
    return true;
}

template <typename T, typename... Rest>
void extract_in_order(std::istringstream& in, T& first, Rest&... rest) {
    if (!extract(in, first)) return;
    if constexpr (sizeof...(rest) > 0) extract_in_order(in, rest...);
}

// Applies one line of the file. Returns false when the line ends the reading.
bool apply_line(const std::string& line, InitConfig& c) {
    if (!line.empty() && line[0] == '#') return true;
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) return true;
    if (key == "end") return false;
    if (key == "mesh:") {
        extract(in, c.m_mesh_path);
    } else if (key == "handle:") {
        extract(in, c.m_handle_path);
    } else if (key == "handle_sel:") {
        extract(in, c.m_handle_sel_path);
    } else if (key == "handle_def:") {
        extract(in, c.m_handle_def_path);
    } else if (key == "deformationGraph:") {
        extract(in, c.m_graph_path);
    } else if (key == "deformationGraphNodeNum:") {
        extract_in_order(in, c.m_graph_node_num, c.m_node_neighbour_count, c.m_vertex_node_count,
                         c.m_radious_coef);
    } else if (key == "weight:") {
        auto& w = c.m_weight;
        extract_in_order(in, w[0], w[1], w[2], w[3], w[4], w[5]);
    }
    return true;
}

}  // namespace

bool read_init_config(const char* path, InitConfig& config) {
    std::ifstream file(path);
    if (!file) return false;
    InitConfig read;
    std::string line;
    while (std::getline(file, line)) {
        if (!apply_line(line, read)) break;
    }
    config = read;
    return true;
}
