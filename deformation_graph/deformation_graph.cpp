#include "deformation_graph/deformation_graph.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "deformation_graph/bounding_box_diagonal.h"
#include "file_io/regular_file.h"
#include "file_io/replacing_file.h"

namespace {

// Writes a finite value as the stream's default formatting does: std::to_chars
// with six significant digits in the general form is printf's %g, which the
// stream uses. Returns the end of the text.
char* six_digits(char (&text)[32], double value) {
    return std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
}

// A finite value as the file writes it, six significant digits, read back as
// the nearest double, as the loader reads it (both conversions round
// correctly).
double written_and_read(double value) {
    char text[32];
    char* end = six_digits(text, value);
    double read = value;
    if (std::from_chars(text, end, read).ec != std::errc()) {
        *end = '\0';
        read = std::strtod(text, nullptr);
    }
    return read;
}

// The same for any value, without formatting text where arithmetic gives the
// same double: the written text is the integer M of six digits nearest to
// |value| * 10^k (for the k that puts it in [1e5, 1e6)) times 10^-k, and when
// 10^k is a double exactly (|k| <= 22), M / 10^k in one correctly rounded
// quotient (or product) is the nearest double to that text. The scaled value
// is off by a few units in its last place at most, far less than 1e-9, so
// the nearest integer is M unless it lies within 1e-9 of half-way (the text
// then decides). Values that are not finite are kept.
double as_written(double value) {
    // 10^-22 to 10^22: the negative powers are not exact and serve only to
    // scale; the quotient or product that rounds uses an exact one.
    static const double powers[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
                                    1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                    1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
                                    1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                                    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};
    const double* power = powers + 22;  // power[k] is 10^k
    if (!std::isfinite(value) || value == 0.0) return value;
    const double size = std::fabs(value);
    // floor(log10(size)) from the binary exponent, within one (for a
    // subnormal far from it, which takes the text's way).
    std::uint64_t bits = 0;
    std::memcpy(&bits, &size, sizeof bits);
    const int binary = static_cast<int>(bits >> 52) - 1023;
    const double estimate = binary * 0.30102999566398120;
    int k = 5 - (static_cast<int>(estimate + 400.0) - 400);  // the floor, for |estimate| < 400
    for (int tries = 0; tries < 3; ++tries) {
        if (k < -22 || k > 22) break;
        const double scaled = size * power[k];
        if (scaled < 1e5) {
            ++k;
            continue;
        }
        if (scaled >= 1e6) {
            --k;
            continue;
        }
        const double whole = static_cast<double>(static_cast<int>(scaled));
        const double part = scaled - whole;
        if (std::fabs(part - 0.5) < 1e-9) break;
        const double digits = part < 0.5 ? whole : whole + 1.0;
        const double rounded = k >= 0 ? digits / power[k] : digits * power[-k];
        return value < 0.0 ? -rounded : rounded;
    }
    return written_and_read(value);
}

// Appends a number as the stream's default formatting writes it. A value
// that is not finite goes through a stream.
void append_number(std::string& line, double value) {
    char text[32];
    if (std::isfinite(value)) {
        line.append(text, six_digits(text, value));
        return;
    }
    std::ostringstream out;
    out << value;
    line += out.str();
}

void append_number(std::string& line, std::size_t value) {
    char text[24];
    line.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void append_number(std::string& line, int value) {
    char text[16];
    line.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Writes one list line: its count, then index and value of every entry, each
// followed by a space. The line is put together in a buffer kept by the caller.
void write_list(std::ostream& out, const IndexWeightList& list, std::string& line) {
    line.clear();
    append_number(line, list.size());
    line += ' ';
    for (const auto& entry : list) {
        append_number(line, entry.first);
        line += ' ';
        append_number(line, entry.second);
        line += ' ';
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// A token as a message may echo it: at most kExcerptBytes of its bytes, each
// outside printable ASCII (and the backslash) written as \xNN, with "..."
// when the token is longer, so that a damaged file cannot flood the console
// or send it control sequences.
constexpr std::size_t kExcerptBytes = 32;

std::string excerpt(const std::string& token) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const std::size_t shown = std::min(token.size(), kExcerptBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 0xf];
        }
    }
    if (token.size() > shown) text += "...";
    return text;
}

// Whole-file token reader with strict number parsing. Every failure records one
// problem text and makes all later reads fail.
class TokenReader {
public:
    explicit TokenReader(const std::string& text) : m_text(text) {}

    bool failed() const { return !m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    void fail(const std::string& problem) {
        if (m_problem.empty()) m_problem = problem;
    }

    // Bytes left after the current position.
    std::int64_t remaining() const { return static_cast<std::int64_t>(m_text.size() - m_pos); }

    // True when a certain number of further tokens can still fit in the file:
    // every token takes at least one byte and one separator.
    bool can_hold(std::int64_t tokens) const { return tokens <= (remaining() + 1) / 2; }

    bool at_end() {
        skip_space();
        return m_pos >= m_text.size();
    }

    bool read_int(int& value, const char* what) {
        std::string token;
        if (!next_token(token, what)) return false;
        errno = 0;
        char* end = nullptr;
        const long parsed = std::strtol(token.c_str(), &end, 10);
        if (end != token.c_str() + token.size() || errno == ERANGE ||
            parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max()) {
            fail("\"" + excerpt(token) + "\" where " + what + " was expected is not an integer");
            return false;
        }
        value = static_cast<int>(parsed);
        return true;
    }

    bool read_double(double& value, const char* what) {
        std::string token;
        if (!next_token(token, what)) return false;
        char* end = nullptr;
        const double parsed = std::strtod(token.c_str(), &end);
        if (end != token.c_str() + token.size() || !std::isfinite(parsed)) {
            fail("\"" + excerpt(token) + "\" where " + what +
                 " was expected is not a finite number");
            return false;
        }
        value = parsed;
        return true;
    }

private:
    static bool is_space(char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
    }

    void skip_space() {
        while (m_pos < m_text.size() && is_space(m_text[m_pos])) ++m_pos;
    }

    bool next_token(std::string& token, const char* what) {
        if (failed()) return false;
        skip_space();
        if (m_pos >= m_text.size()) {
            fail(std::string("the file ends early, where ") + what + " was expected");
            return false;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !is_space(m_text[m_pos])) ++m_pos;
        token.assign(m_text, start, m_pos - start);
        return true;
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
    std::string m_problem;
};

// Reads one list: a count, then that many (node index, value) pairs. lists_after
// is the number of lists that still follow this one (each needs its count).
// owner is the node whose node-neighbour list this is (the solve cannot link
// a node to itself), or -1 for a vertex-node list. No list names a node
// twice (the builder never writes one that does; twice would weigh that node
// twice): list_of_node holds, per node, the number of the last list that
// named it, and this list is number list_number.
bool read_list(TokenReader& in, IndexWeightList& list, int node_count, std::int64_t lists_after,
               const std::string& name, int owner, std::vector<std::int64_t>& list_of_node,
               std::int64_t list_number) {
    int count = 0;
    if (!in.read_int(count, "a list entry count")) return false;
    if (count < 0) {
        in.fail("negative entry count " + std::to_string(count) + " in " + name);
        return false;
    }
    if (!in.can_hold(2 * static_cast<std::int64_t>(count) + lists_after)) {
        in.fail("entry count " + std::to_string(count) + " in " + name +
                " is more than the file can hold");
        return false;
    }
    list.resize(static_cast<std::size_t>(count));
    for (auto& entry : list) {
        if (!in.read_int(entry.first, "a node index")) return false;
        if (entry.first < 0 || entry.first >= node_count) {
            in.fail("node index " + std::to_string(entry.first) + " in " + name +
                    " is outside [0, " + std::to_string(node_count) + ")");
            return false;
        }
        if (entry.first == owner) {
            in.fail("node " + std::to_string(owner) + " is among its own neighbours (" + name +
                    ")");
            return false;
        }
        std::int64_t& named_by = list_of_node[static_cast<std::size_t>(entry.first)];
        if (named_by == list_number) {
            in.fail("node " + std::to_string(entry.first) + " is named twice in " + name);
            return false;
        }
        named_by = list_number;
        if (!in.read_double(entry.second, "a distance")) return false;
        if (entry.second < 0.0) {
            std::ostringstream text;
            text << "negative distance " << entry.second << " in " << name;
            in.fail(text.str());
            return false;
        }
    }
    return true;
}

// How far a node read from a file may lie from its vertex. A file holds six
// significant digits, which moves a coordinate c by at most 5e-6 |c|; the
// allowance is 1e-4 of the vertex's own coordinate (twenty times that
// rounding, so a mesh far from the origin keeps its files) plus 1e-4 of the
// mesh's bounding-box diagonal (room for coordinates near 0).
class NodePlacement {
public:
    explicit NodePlacement(const Eigen::MatrixXd& V)
        : m_V(V), m_diagonal(bounding_box_diagonal(V)) {}

    // Empty when node j at row p of the file lies on vertex v, else the problem.
    std::string problem(int j, int v, const Eigen::RowVector3d& p) const {
        const Eigen::RowVector3d q = m_V.row(v);
        bool on = true;
        for (int c = 0; c < 3; ++c) {
            const double allowance = 1e-4 * (m_diagonal + std::fabs(q(c)));
            if (!(std::fabs(p(c) - q(c)) <= allowance)) on = false;
        }
        if (on) return std::string();
        std::ostringstream text;
        text << "node " << j << " at (" << p(0) << ", " << p(1) << ", " << p(2)
             << ") does not lie on its vertex " << v << " at (" << q(0) << ", " << q(1) << ", "
             << q(2) << ")";
        return text.str();
    }

private:
    const Eigen::MatrixXd& m_V;
    double m_diagonal;
};

// Parses a whole graph file into graph; on failure in.problem() says why.
// With a mesh, the file must also belong to it.
bool parse_graph(TokenReader& in, DeformationGraph& graph, const Eigen::MatrixXd* mesh) {
    int vertex_count = 0;
    int node_count = 0;
    if (!in.read_int(vertex_count, "the vertex count") ||
        !in.read_int(node_count, "the node count") ||
        !in.read_double(graph.m_radius, "the radius")) {
        return false;
    }
    if (vertex_count < 0 || node_count < 0) {
        in.fail("negative " + std::string(vertex_count < 0 ? "vertex" : "node") + " count " +
                std::to_string(vertex_count < 0 ? vertex_count : node_count) + " in the header");
        return false;
    }
    // Every node sits on its own vertex, so a graph has no more nodes than
    // its mesh has vertices. Checked before anything is sized by the counts.
    if (node_count > vertex_count) {
        in.fail("node count " + std::to_string(node_count) + " is more than the vertex count " +
                std::to_string(vertex_count));
        return false;
    }
    if (mesh != nullptr && static_cast<Eigen::Index>(vertex_count) != mesh->rows()) {
        in.fail("written for a mesh of " + std::to_string(vertex_count) +
                " vertices, the mesh has " + std::to_string(mesh->rows()));
        return false;
    }
    // Four tokens per node line, at least one per list line.
    const std::int64_t least_tokens =
        5 * static_cast<std::int64_t>(node_count) + static_cast<std::int64_t>(vertex_count);
    if (!in.can_hold(least_tokens)) {
        in.fail("vertex count " + std::to_string(vertex_count) + " and node count " +
                std::to_string(node_count) + " are more than the file can hold");
        return false;
    }

    graph.m_node_vertex.resize(static_cast<std::size_t>(node_count));
    graph.m_nodes.resize(node_count, 3);
    graph.m_node_neighbours.resize(static_cast<std::size_t>(node_count));
    graph.m_vertex_nodes.resize(static_cast<std::size_t>(vertex_count));

    std::unique_ptr<NodePlacement> placement;
    if (mesh != nullptr) placement = std::make_unique<NodePlacement>(*mesh);
    for (int j = 0; j < node_count; ++j) {
        int& vertex = graph.m_node_vertex[static_cast<std::size_t>(j)];
        if (!in.read_int(vertex, "a node vertex")) return false;
        if (vertex < 0 || vertex >= vertex_count) {
            in.fail("node " + std::to_string(j) + " sits on vertex " + std::to_string(vertex) +
                    ", outside [0, " + std::to_string(vertex_count) + ")");
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            if (!in.read_double(graph.m_nodes(j, c), "a node coordinate")) return false;
        }
        if (placement) {
            const std::string off = placement->problem(j, vertex, graph.m_nodes.row(j));
            if (!off.empty()) {
                in.fail(off);
                return false;
            }
            // The file holds six significant digits, which far from the
            // origin are coarser than the mesh; the vertex holds the node's
            // position exactly, as the builder took it.
            graph.m_nodes.row(j) = mesh->row(vertex);
        }
    }
    const std::int64_t list_count = static_cast<std::int64_t>(node_count) + vertex_count;
    std::vector<std::int64_t> list_of_node(static_cast<std::size_t>(node_count), -1);
    std::int64_t done = 0;
    for (int j = 0; j < node_count; ++j, ++done) {
        if (!read_list(in, graph.m_node_neighbours[static_cast<std::size_t>(j)], node_count,
                       list_count - done - 1, "node-neighbour list " + std::to_string(j), j,
                       list_of_node, done)) {
            return false;
        }
    }
    for (int v = 0; v < vertex_count; ++v, ++done) {
        if (!read_list(in, graph.m_vertex_nodes[static_cast<std::size_t>(v)], node_count,
                       list_count - done - 1, "vertex-node list " + std::to_string(v), -1,
                       list_of_node, done)) {
            return false;
        }
    }
    if (!in.at_end()) {
        in.fail("unexpected content after the last vertex-node list");
        return false;
    }
    // A graph that links no vertex to a node can move nothing, whatever the
    // handles, so no run could use it.
    if (node_count == 0) {
        in.fail("the graph has no nodes");
        return false;
    }
    const bool links_a_vertex =
        std::any_of(graph.m_vertex_nodes.begin(), graph.m_vertex_nodes.end(),
                    [](const IndexWeightList& list) { return !list.empty(); });
    if (!links_a_vertex) {
        in.fail(
            "every vertex-node list is empty (as in a graph of radius 0), so no vertex "
            "could move; delete the file to build a new graph");
        return false;
    }
    return true;
}

// Empty when the node positions, the node vertices and the node-neighbour
// lists of graph agree in number (and every position has three
// coordinates), else what disagrees.
std::string size_problem(const DeformationGraph& graph) {
    const Eigen::Index N = graph.m_nodes.rows();
    std::ostringstream text;
    if (N > 0 && graph.m_nodes.cols() != 3) {
        text << "the node positions have " << graph.m_nodes.cols() << " columns, not 3";
    } else if (static_cast<Eigen::Index>(graph.m_node_vertex.size()) != N) {
        text << "the graph has " << N << " node positions but " << graph.m_node_vertex.size()
             << " node vertices";
    } else if (static_cast<Eigen::Index>(graph.m_node_neighbours.size()) != N) {
        text << "the graph has " << N << " node positions but " << graph.m_node_neighbours.size()
             << " node-neighbour lists";
    }
    return text.str();
}

// Reads the whole file behind an opened stream; false on a read error.
bool read_all(std::ifstream& in, std::string& text) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size >= 0) {
        in.seekg(0, std::ios::beg);
        text.resize(static_cast<std::size_t>(size));
        if (size > 0) in.read(&text[0], size);
        return static_cast<bool>(in);
    }
    in.clear();
    in.seekg(0, std::ios::beg);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

}  // namespace

DeformationGraph::DeformationGraph() : m_radius(0.0) {}

DeformationGraph::~DeformationGraph() = default;

bool DeformationGraph::save(std::string path, std::string* problem) {
    // A graph whose parts disagree in their node count has no file that
    // would describe it; nothing is written, not even a temporary file.
    const std::string inconsistent = size_problem(*this);
    if (!inconsistent.empty()) {
        if (problem) *problem = inconsistent;
        return false;
    }
    // Written beside the file and renamed over it only when complete, so a
    // failed save leaves an earlier graph file as it was.
    ReplacingFile file(path);
    if (!file.is_open()) {
        if (problem) *problem = file.problem();
        return false;
    }
    std::ostream& out = file.stream();
    out << m_vertex_nodes.size() << ' ' << m_nodes.rows() << ' ' << m_radius << '\n';
    for (Eigen::Index j = 0; j < m_nodes.rows(); ++j) {
        out << m_node_vertex[static_cast<std::size_t>(j)] << ' ' << m_nodes(j, 0) << ' '
            << m_nodes(j, 1) << ' ' << m_nodes(j, 2) << '\n';
    }
    std::string line;
    for (const auto& list : m_node_neighbours) write_list(out, list, line);
    for (const auto& list : m_vertex_nodes) write_list(out, list, line);
    if (!file.commit()) {
        if (problem) *problem = file.problem();
        return false;
    }
    std::cout << "deformation graph has been saved to file" << path << std::endl;
    return true;
}

bool DeformationGraph::load(std::string path) {
    return load_with_status(std::move(path)) == GraphFileStatus::loaded;
}

GraphFileStatus DeformationGraph::load_with_status(std::string path, const Eigen::MatrixXd* mesh) {
    std::string kind;
    if (is_non_regular_file(path, kind)) {
        std::cerr << "cannot load deformation graph \"" << path << "\": " << kind << std::endl;
        return GraphFileStatus::not_opened;
    }
    std::ifstream in(path);
    if (!in) return GraphFileStatus::not_opened;
    std::string text;
    DeformationGraph loaded;
    std::string problem;
    if (!read_all(in, text)) {
        problem = "the file cannot be read";
    } else {
        TokenReader reader(text);
        if (!parse_graph(reader, loaded, mesh)) problem = reader.problem();
    }
    if (!problem.empty()) {
        std::cerr << "cannot load deformation graph \"" << path << "\": " << problem << std::endl;
        return GraphFileStatus::refused;
    }
    m_nodes.swap(loaded.m_nodes);
    m_node_vertex.swap(loaded.m_node_vertex);
    m_node_neighbours.swap(loaded.m_node_neighbours);
    m_vertex_nodes.swap(loaded.m_vertex_nodes);
    m_radius = loaded.m_radius;
    return GraphFileStatus::loaded;
}

void round_as_saved(DeformationGraph& graph) {
    graph.m_radius = as_written(graph.m_radius);
    for (IndexWeightLists* lists : {&graph.m_node_neighbours, &graph.m_vertex_nodes})
        for (IndexWeightList& list : *lists)
            for (auto& entry : list) entry.second = as_written(entry.second);
}

void distances_to_weights(IndexWeightList& list) {
    if (list.empty()) return;
    double dmax = 0.0;
    for (const auto& entry : list) {
        if (entry.second > dmax) dmax = entry.second;
    }
    bool any_below = false;
    for (const auto& entry : list) {
        if (entry.second < dmax) any_below = true;
    }
    if (dmax <= 0.0 || !any_below) {
        // The formula would divide by zero: no entry is nearer than the
        // farthest one, so every node blends in equally.
        const double uniform = 1.0 / static_cast<double>(list.size());
        for (auto& entry : list) entry.second = uniform;
        return;
    }
    double sum = 0.0;
    for (auto& entry : list) {
        double w = 1.0 - entry.second / dmax;
        w = w * w;
        entry.second = w;
        sum += w;
    }
    for (auto& entry : list) entry.second = entry.second / sum;
}
