#pragma once

#include <array>
#include <string>

// The settings of one run, as read from the configuration file. Every member
// starts at the value it keeps when the file does not set it.
struct InitConfig {
    std::string m_mesh_path;         // "mesh:" triangle mesh to deform
    std::string m_handle_path;       // "handle:" explicit handle targets
    std::string m_handle_sel_path;   // "handle_sel:" per-vertex selection labels
    std::string m_handle_def_path;   // "handle_def:" handle transform
    std::string m_graph_path;        // "deformationGraph:" saved graph to load, or save to
    int m_graph_node_num = 120;      // "deformationGraphNodeNum:" value 1
    int m_node_neighbour_count = 6;  // "deformationGraphNodeNum:" value 2
    int m_vertex_node_count = 6;     // "deformationGraphNodeNum:" value 3
    double m_radious_coef = 2.1;     // "deformationGraphNodeNum:" value 4
    // "weight:" rigid, smooth, position weights, then rigid, smooth, position
    // factors; single precision, widened only when the solver takes them.
    std::array<float, 6> m_weight = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
};

// Reads a configuration file into config. config is first reset to its initial
// values; then each line "key value..." sets the key's values in order, one
// whole blank-separated token each, up to the first missing or unreadable one.
// A token that is there but is not wholly a value of its type ("1O", "2.1x")
// gets one warning on standard error naming the file, line, key and token.
// A file name is one token; words after it are ignored with one warning that
// names them. Lines starting with '#' are comments, unknown keys are ignored,
// and a line whose first token is "end" stops the reading. A UTF-8 byte-order
// mark at the start of the file is skipped.
//   path    configuration file, relative to the working directory
//   config  (out) the settings read
// Returns false, leaving config untouched, when the file cannot be opened
// (nothing printed) or is not a regular file (one line on standard error
// names it; it is not opened).
bool read_init_config(const char* path, InitConfig& config);
