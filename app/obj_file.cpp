#include "app/obj_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <vector>

#include "app/mesh_text.h"

namespace {

// Lines end at a line feed, a carriage return or both; blanks and tabs
// separate the words of a line, and a NUL byte ends it.
bool is_obj_space(char c) {
    return c == ' ' || c == '\t';
}

bool next_obj_token(std::string_view& text, std::string_view& token) {
    size_t i = 0;
    while (i < text.size() && is_obj_space(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_obj_space(text[j])) ++j;
    token = text.substr(i, j - i);
    text.remove_prefix(j);
    return !token.empty();
}

// True when s is an optional sign followed by digits whose value fits in an
// int (the sign aside); value receives it, signed.
bool parse_index(std::string_view s, int& value) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    int magnitude = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || ptr != s.data() + s.size()) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

bool is_index_text(std::string_view s) {
    int unused = 0;
    return parse_index(s, unused);
}

// Reads the vertex index of a face corner written v, v/vt, v//vn, v/vt/vn or
// v// (a normal left out).
bool parse_corner(std::string_view token, int& vertex) {
    const size_t a = token.find('/');
    if (a == std::string_view::npos) return parse_index(token, vertex);
    if (!parse_index(token.substr(0, a), vertex)) return false;
    std::string_view rest = token.substr(a + 1);
    const size_t b = rest.find('/');
    if (b == std::string_view::npos) return is_index_text(rest);
    if (b == 0 && rest.size() == 1) return true;
    return (b == 0 || is_index_text(rest.substr(0, b))) && is_index_text(rest.substr(b + 1));
}

}  // namespace

bool read_obj(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    std::string bytes;
    std::string problem;
    if (!read_file_bytes(path, bytes, problem)) return mesh_read_error(path, problem);
    // Some editors begin a UTF-8 file with a byte-order mark; left in place it
    // would hide the keyword of the first line, and with it a vertex.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);

    // One pass over the lines: coordinates are converted exactly, and face
    // corners resolved against the vertices read so far (relative indices
    // count back from the face). Faces are split as fans from their first
    // corner. An index that names no vertex is reported only once the whole
    // file has been read, since a positive index may name a later vertex and
    // a malformed line anywhere comes first.
    std::vector<double> coords;
    std::vector<int> tris;
    std::vector<int> corners;
    bool has_bad_index = false;  // an index 0, or a relative one before the first vertex
    int bad_index = 0;
    LineReader lines(bytes);
    std::string_view line;
    auto fail = [&](const std::string& what) {
        return mesh_read_error(path, "line " + std::to_string(lines.line_number()) + ": " + what);
    };
    while (lines.next(line)) {
        line = line.substr(0, line.find('\0'));
        size_t start = 0;
        while (start < line.size() && is_obj_space(line[start])) ++start;
        line.remove_prefix(start);
        if (line.size() < 2 || !is_obj_space(line[1])) continue;
        std::string_view token;
        if (line[0] == 'v') {
            line.remove_prefix(2);
            for (int c = 0; c < 3; ++c) {
                double value = 0.0;
                if (!next_obj_token(line, token))
                    return fail("vertex has fewer than 3 coordinates");
                const NumberParse parsed = parse_double(token, value);
                if (parsed != NumberParse::ok) return fail(number_problem(parsed, token, "double"));
                if (!std::isfinite(value)) return fail("coordinate is not finite");
                coords.push_back(value);
            }
        } else if (line[0] == 'f') {
            line.remove_prefix(2);
            const long long vertices_so_far = static_cast<long long>(coords.size() / 3);
            corners.clear();
            while (next_obj_token(line, token)) {
                if (token[0] == '#') break;  // a comment ends the face
                int raw = 0;
                if (!parse_corner(token, raw))
                    return fail("malformed face corner " + quoted(token));
                const long long index =
                    raw > 0 ? static_cast<long long>(raw) - 1 : vertices_so_far + raw;
                if ((raw == 0 || index < 0) && !has_bad_index) {
                    has_bad_index = true;
                    bad_index = raw;
                }
                // Beyond INT_MAX only with more vertices than an int counts,
                // which is refused below.
                corners.push_back(static_cast<int>(std::min<long long>(index, INT_MAX)));
            }
            if (corners.size() < 3) return fail("face has fewer than 3 corners");
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                tris.push_back(corners[0]);
                tris.push_back(corners[k]);
                tris.push_back(corners[k + 1]);
            }
        }
    }
    if (tris.empty()) return mesh_read_error(path, "the mesh has no faces");
    const long long nv = static_cast<long long>(coords.size() / 3);
    if (nv > INT_MAX) return mesh_read_error(path, "more vertices than an int can count");
    if (has_bad_index)
        return mesh_read_error(path, "vertex index " + std::to_string(bad_index) +
                                         (bad_index == 0 ? " (indices count from 1)"
                                                         : " reaches before the first vertex"));
    for (int index : tris)
        if (index >= nv)
            return mesh_read_error(path, "vertex index " + std::to_string(index + 1LL) +
                                             " outside the " + std::to_string(nv) + " vertices");

    V = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        coords.data(), static_cast<Eigen::Index>(nv), 3);
    F = Eigen::Map<const Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        tris.data(), static_cast<Eigen::Index>(tris.size() / 3), 3);
    return true;
}
bool write_obj(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    MeshFileWriter file(path);
    if (!file.is_open()) return file.finish();
    std::string& out = file.buffer();
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        out += 'v';
        for (Eigen::Index c = 0; c < V.cols(); ++c) {
            out += ' ';
            append_double(out, V(i, c));
        }
        out += '\n';
        file.flush_if_large();
    }
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        out += 'f';
        for (Eigen::Index c = 0; c < F.cols(); ++c) {
            out += ' ';
            append_integer(out, static_cast<long long>(F(f, c)) + 1);
        }
        out += '\n';
        file.flush_if_large();
    }
    return file.finish();
}
