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

// Reads a token as a value of type T. The token is read whole or not at
// all: the stream's own reading for the type has to take every character of
// it, so "1O", "2.1x", "50.5" for an int, "0x1p3", "inf" and "nan" are not
// numbers, and neither is a value beyond the type's range ("99999999999" for
// an int, "1e39" for a float).
template <typename T>
bool parse_whole(const std::string& token, T& value) {
    std::istringstream in(token);
    return static_cast<bool>(in >> value) && in.peek() == std::istringstream::traits_type::eof();
}

bool parse_whole(const std::string& token, std::string& value) {
    value = token;
    return true;
}

// Reads the values that follow a key, in order, one whole token each. Stops
// at the first value that is missing or whose token cannot be read as its
// type; that value and all later ones keep what they held. A token that is
// there but cannot be read gets one warning on standard error.
class ValueReader {
public:
    ValueReader(const std::string& line, std::istringstream& in, const std::string& key,
                const std::string& where)
        : m_line(line), m_in(in), m_key(key), m_where(where) {}

    template <typename T>
    bool extract(T& target) {
        ++m_position;
        std::string token;
        if (!(m_in >> token)) return false;
        T value{};
        if (!parse_whole(token, value)) {
            warn_unread(token);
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

    // Reads a file name, which is one token. Words after it are ignored, with
    // one warning naming them, since they are most likely the rest of a name
    // that holds blanks.
    void extract_file_name(std::string& target) {
        if (!extract(target)) return;
        const std::streamoff end = m_in.tellg();  // -1 when the name ended the line
        if (end < 0) return;
        std::size_t begin = static_cast<std::size_t>(end);
        while (begin < m_line.size() && is_blank(m_line[begin])) ++begin;
        std::size_t stop = m_line.size();
        while (stop > begin && is_blank(m_line[stop - 1])) --stop;
        if (begin >= stop) return;
        std::cerr << "warning: " << m_where << ": \"" << m_key << "\" takes one file name and "
                  << "uses \"" << excerpt(target) << "\"; the rest of the line, \""
                  << excerpt(m_line.substr(begin, stop - begin))
                  << "\", is ignored (a file name cannot contain blanks)" << std::endl;
    }

private:
    template <typename T, typename... Rest>
    void extract_rest(T& first, Rest&... rest) {
        if (!extract(first)) return;
        if constexpr (sizeof...(rest) > 0) extract_rest(rest...);
    }

    void warn_unread(const std::string& token) {
        std::cerr << "warning: " << m_where << ": \"" << m_key << "\" cannot read value "
                  << m_position;
        if (m_count > 1) std::cerr << " of " << m_count;
        std::cerr << " from \"" << excerpt(token) << "\"; ";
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
        values.extract_file_name(c.m_mesh_path);
    } else if (key == "handle:") {
        values.extract_file_name(c.m_handle_path);
    } else if (key == "handle_sel:") {
        values.extract_file_name(c.m_handle_sel_path);
    } else if (key == "handle_def:") {
        values.extract_file_name(c.m_handle_def_path);
    } else if (key == "deformationGraph:") {
        values.extract_file_name(c.m_graph_path);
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
        // Some editors begin a UTF-8 file with a byte-order mark; it is no
        // part of the first key.
        if (line_number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!apply_line(line, read, std::string(path) + " line " + std::to_string(line_number)))
            break;
    }
    config = read;
    return true;
}
