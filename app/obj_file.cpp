#include "app/obj_file.h"

#include <tiny_obj_loader.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <streambuf>
#include <vector>

#include "app/mesh_text.h"

namespace {

// The OBJ parser splits the file into lines at a line feed, a carriage
// return or both, skips blanks and tabs at the start of a line, and stops a
// line at a NUL byte. The checking pass below sees the lines the same way.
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

// True when s is an optional sign followed by digits and fits in an int.
bool is_index_text(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    int value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// True for the corner forms v, v/vt, v//vn and v/vt/vn.
bool is_corner_text(std::string_view token) {
    const size_t a = token.find('/');
    if (a == std::string_view::npos) return is_index_text(token);
    if (!is_index_text(token.substr(0, a))) return false;
    std::string_view rest = token.substr(a + 1);
    const size_t b = rest.find('/');
    if (b == std::string_view::npos) return is_index_text(rest);
    return (b == 0 || is_index_text(rest.substr(0, b))) && is_index_text(rest.substr(b + 1));
}

// What the checking pass keeps: exact coordinates (the OBJ parser's own number
// conversion is not exact to the last bit) and the corner count of each face.
struct CheckedObj {
    std::vector<double> coords;
    std::vector<int> corner_counts;
};

bool check_lines(const std::string& path, const std::string& bytes, CheckedObj& out) {
    LineReader lines(bytes);
    std::string_view line;
    auto fail = [&](const std::string& problem) {
        return mesh_read_error(path,
                               "line " + std::to_string(lines.line_number()) + ": " + problem);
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
                if (!parse_double(token, value)) return fail("malformed number " + quoted(token));
                if (!std::isfinite(value)) return fail("coordinate is not finite");
                out.coords.push_back(value);
            }
        } else if (line[0] == 'f') {
            line.remove_prefix(2);
            int corners = 0;
            while (next_obj_token(line, token)) {
                if (!is_corner_text(token)) return fail("malformed face corner " + quoted(token));
                ++corners;
            }
            if (corners < 3) return fail("face has fewer than 3 corners");
            out.corner_counts.push_back(corners);
        }
    }
    return true;
}

// Lets the OBJ parser read the bytes already in memory without a copy.
class ByteStreamBuf : public std::streambuf {
public:
    explicit ByteStreamBuf(std::string& bytes) {
        setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    }
};

// Collects the faces that the OBJ parser reports, resolving relative indices
// against the vertices read before the face and splitting polygons as fans.
struct FaceCollector {
    long long vertices_so_far = 0;
    std::vector<long long> tris;
    size_t faces = 0;
    bool corner_count_mismatch = false;
    bool has_bad_index = false;  // an index 0, or a relative one before the first vertex
    int bad_index = 0;
    const std::vector<int>* corner_counts = nullptr;

    static void on_vertex(void* self, tinyobj::real_t, tinyobj::real_t, tinyobj::real_t,
                          tinyobj::real_t) {
        ++static_cast<FaceCollector*>(self)->vertices_so_far;
    }
    static void on_face(void* self, tinyobj::index_t* corners, int count) {
        auto& c = *static_cast<FaceCollector*>(self);
        if (c.faces >= c.corner_counts->size() || (*c.corner_counts)[c.faces] != count) {
            c.corner_count_mismatch = true;
            return;
        }
        ++c.faces;
        auto resolve = [&](int raw) {
            const long long index =
                raw > 0 ? static_cast<long long>(raw) - 1 : c.vertices_so_far + raw;
            if ((raw == 0 || index < 0) && !c.has_bad_index) {
                c.has_bad_index = true;
                c.bad_index = raw;
            }
            return index;
        };
        for (int k = 1; k + 1 < count; ++k) {
            c.tris.push_back(resolve(corners[0].vertex_index));
            c.tris.push_back(resolve(corners[k].vertex_index));
            c.tris.push_back(resolve(corners[k + 1].vertex_index));
        }
    }
};

}  // namespace

bool read_obj(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    std::string bytes;
    std::string problem;
    if (!read_file_bytes(path, bytes, problem)) return mesh_read_error(path, problem);
    CheckedObj checked;
    if (!check_lines(path, bytes, checked)) return false;
    if (checked.corner_counts.empty()) return mesh_read_error(path, "the mesh has no faces");
    const long long nv = static_cast<long long>(checked.coords.size() / 3);
    if (nv > INT_MAX) return mesh_read_error(path, "more vertices than an int can count");

    FaceCollector collector;
    collector.corner_counts = &checked.corner_counts;
    size_t triangles = 0;
    for (int count : checked.corner_counts) triangles += static_cast<size_t>(count) - 2;
    collector.tris.reserve(triangles * 3);
    tinyobj::callback_t callbacks;
    callbacks.vertex_cb = &FaceCollector::on_vertex;
    callbacks.index_cb = &FaceCollector::on_face;
    ByteStreamBuf buffer(bytes);
    std::istream stream(&buffer);
    std::string warn, err;
    if (!tinyobj::LoadObjWithCallback(stream, callbacks, &collector, nullptr, &warn, &err))
        return mesh_read_error(path,
                               "the OBJ parser refused the file: " + err.substr(0, err.find('\n')));
    if (collector.vertices_so_far != nv || collector.faces != checked.corner_counts.size() ||
        collector.corner_count_mismatch)
        return mesh_read_error(path, "the vertex and face lines could not be read consistently");
    if (collector.has_bad_index)
        return mesh_read_error(path,
                               "vertex index " + std::to_string(collector.bad_index) +
                                   (collector.bad_index == 0 ? " (indices count from 1)"
                                                             : " reaches before the first vertex"));
    for (long long index : collector.tris)
        if (index >= nv)
            return mesh_read_error(path, "vertex index " + std::to_string(index + 1) +
                                             " outside the " + std::to_string(nv) + " vertices");

    V = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        checked.coords.data(), static_cast<Eigen::Index>(nv), 3);
    F.resize(static_cast<Eigen::Index>(collector.tris.size() / 3), 3);
    for (size_t t = 0; t < collector.tris.size(); ++t)
        F(static_cast<Eigen::Index>(t / 3), static_cast<Eigen::Index>(t % 3)) =
            static_cast<int>(collector.tris[t]);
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
