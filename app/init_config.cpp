#include "app/init_config.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

#include "file_io/regular_file.h"

namespace {

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A short, printable excerpt of a token for a message.
std::string excerpt(const std::string& token) {
    constexpr std::size_t kLongest = 40;
    std::string shown;
    for (std::size_t i = 0; i < token.size() && i < kLongest; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        shown += std::isprint(c) ? static_cast<char>(c) : '?';
    }
    if (token.size() > kLongest) shown += "...";
    return shown;
}

// Reads the values that follow a key, in order, with formatted extraction.
// Stops at the first value that is missing or cannot be read as its type;
// that value and all later ones keep what they held. A value that is there
// but cannot be read gets one warning on standard error.
class ValueReader {
public:
    ValueReader(const std::string& line, std::istringstream& in, const std::string& key,
                const std::string& where)
        : m_line(line), m_in(in), m_key(key), m_where(where) {}

    template <typename T>
    bool extract(T& target) {
        ++m_position;
        // -1 once an earlier value used up the line.
        const std::streamoff start = m_in.tellg();
        T value{};
        if (!(m_in >> value)) {
            warn_unread(start);
            return false;
        }
        target = value;
        return true;
    }

    template <typename T, typename... Rest>
    void extract_in_order(T& first, Rest&... rest) {
        m_count = 1 + static_cast<int>(sizeof...(rest));
        extract_rest(first, rest...);
    }

private:
    template <typename T, typename... Rest>
    void extract_rest(T& first, Rest&... rest) {
        if (!extract(first)) return;
        if constexpr (sizeof...(rest) > 0) extract_rest(rest...);
    }

    // The read that began at start failed: a missing value is no fault, a
    // token that is not a value of its type is reported with the whole
    // blank-separated token it lies in ("1O" when a number stopped at "O").
    void warn_unread(std::streamoff start) {
        if (start < 0) return;
        std::size_t at = static_cast<std::size_t>(start);
        while (at < m_line.size() && is_blank(m_line[at])) ++at;
        if (at >= m_line.size()) return;
        std::size_t begin = at;
        while (begin > 0 && !is_blank(m_line[begin - 1])) --begin;
        std::size_t end = at;
        while (end < m_line.size() && !is_blank(m_line[end])) ++end;
        std::cerr << "warning: " << m_where << ": \"" << m_key << "\" cannot read value "
                  << m_position;
        if (m_count > 1) std::cerr << " of " << m_count;
        std::cerr << " from \"" << excerpt(m_line.substr(begin, end - begin)) << "\"; ";
        if (m_count > m_position) {
            std::cerr << "values " << m_position << " to " << m_count
                      << " keep their earlier values";
        } else {
            std::cerr << "it keeps its earlier value";
        }
        std::cerr << std::endl;
    }

    const std::string& m_line;
    std::istringstream& m_in;
    const std::string& m_key;
    const std::string& m_where;
    int m_position = 0;  // 1-based position of the value being read
    int m_count = 1;     // number of values the key takes
};

// Applies one line of the file. Returns false when the line ends the reading.
//   where  the file and line, for warnings
bool apply_line(const std::string& line, InitConfig& c, const std::string& where) {
    if (!line.empty() && line[0] == '#') return true;
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) return true;
    if (key == "end") return false;
    ValueReader values(line, in, key, where);
    if (key == "mesh:") {
        values.extract(c.m_mesh_path);
    } else if (key == "handle:") {
        values.extract(c.m_handle_path);
    } else if (key == "handle_sel:") {
        values.extract(c.m_handle_sel_path);
    } else if (key == "handle_def:") {
        values.extract(c.m_handle_def_path);
    } else if (key == "deformationGraph:") {
        values.extract(c.m_graph_path);
    } else if (key == "deformationGraphNodeNum:") {
        values.extract_in_order(c.m_graph_node_num, c.m_node_neighbour_count, c.m_vertex_node_count,
                                c.m_radious_coef);
    } else if (key == "weight:") {
        auto& w = c.m_weight;
        values.extract_in_order(w[0], w[1], w[2], w[3], w[4], w[5]);
    }
    return true;
}

}  // namespace

bool read_init_config(const char* path, InitConfig& config) {
    std::string problem;
    if (is_non_regular_file(path, problem)) {
        std::cerr << "configuration file " << path << ": " << problem << std::endl;
        return false;
    }
    std::ifstream file(path);
    if (!file) return false;
    InitConfig read;
    std::string line;
    long line_number = 0;
    while (std::getline(file, line)) {
        ++line_number;
        if (!apply_line(line, read, std::string(path) + " line " + std::to_string(line_number)))
            break;
    }
    config = read;
    return true;
}
