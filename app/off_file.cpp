/*
 * Parses an ascii OFF mesh from a file loaded whole into memory, and writes one back. read_off
 * walks the text through a LineReader, using next_content_line to skip blank and comment lines. It
 * reads the header keyword and the two counts, then exactly nv vertex lines and nf face lines,
 * splitting each polygon into triangles. Coordinates and triangle corners collect in flat vectors
 * that are copied into V and F only after everything has parsed, so an error leaves the outputs as
 * they were. write_off puts the header into the MeshFileWriter buffer and passes the vertex and
 * face lines to a shared helper.
 */
#include "app/off_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "app/mesh_text.h"

namespace {

// Prefixes the problem with the reader's current line number, so the message points at the line
// just consumed.
std::string at_line(const LineReader& lines, const std::string& problem) {
    return "line " + std::to_string(lines.line_number()) + ": " + problem;
}

// Next line that is neither blank nor a comment; false at the end of the file.
bool next_content_line(LineReader& lines, std::string_view& line) {
    while (lines.next(line))
        if (!is_blank_or_comment(line)) return true;
    return false;
}

// Length of the OFF keyword at the start of token, or 0 when there is none.
size_t header_length(std::string_view token) {
    // Only the first key.size() characters are compared, so counts glued to the keyword, as in
    // "OFF8 12", still match. substr clamps when the token is shorter than the key.
    for (std::string_view key : {"CNOFF", "NOFF", "COFF", "OFF"})
        if (token.substr(0, key.size()) == key) return key.size();
    return 0;
}

// Reads a count that must lie in [0, INT_MAX].
bool read_count(std::string_view& line, long long& count) {
    std::string_view token;
    // Rejects negative values and values above INT_MAX, so later casts of counts and indices to
    // int stay exact. A missing token or a non-integer token also fails.
    return next_token(line, token) && parse_integer(token, count) && count >= 0 && count <= INT_MAX;
}

}  // namespace

bool read_off(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    std::string bytes;
    std::string problem;
    if (!read_file_bytes(path, bytes, problem)) return mesh_read_error(path, problem);
    LineReader lines(bytes);
    std::string_view line;
    if (!next_content_line(lines, line)) return mesh_read_error(path, "the file is empty");

    // Header keyword, and the counts either after it on the same line or on
    // the next line that holds anything.
    size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    // Leading blanks are dropped so that the keyword test starts at the first non-blank character.
    line.remove_prefix(start);
    const size_t keyword = header_length(line);
    if (keyword == 0) return mesh_read_error(path, "no OFF header at the start of the file");
    line.remove_prefix(keyword);
    // After the keyword only a blank, a digit or the line end may follow. For example, "OFFX" is
    // refused here, while "OFF4 2 0" goes on to read the counts starting at "4".
    if (!line.empty() && !is_blank(line[0]) && !(line[0] >= '0' && line[0] <= '9'))
        return mesh_read_error(path, at_line(lines, "unknown OFF header variant"));
    // When nothing but blanks or a comment is left after the keyword, the counts are read from the
    // next content line instead.
    if (is_blank_or_comment(line) && !next_content_line(lines, line))
        return mesh_read_error(path, "the file ends before the vertex and face counts");
    long long nv = 0, nf = 0;
    // Only the first two counts are read; an edge count, or anything after it on the line, is left
    // unread.
    if (!read_count(line, nv) || !read_count(line, nf))
        return mesh_read_error(path, at_line(lines, "cannot read the vertex and face counts"));

    // A mesh with no faces is refused. An nv of 0 passes here, but then every face index fails the
    // range check below.
    if (nf == 0) return mesh_read_error(path, "the mesh has no faces");

    // The counts are only believed as far as the file can hold them: every
    // vertex line takes at least 6 bytes ("0 0 0" and its line end) and every
    // face line 8, so the buffers never grow beyond the file's size. A count
    // the file does not fulfil is reported where the lines run out.
    const size_t room = lines.remaining() + 1;
    std::vector<double> coords;
    coords.reserve(static_cast<size_t>(std::min<long long>(nv, static_cast<long long>(room / 6))) *
                   3);
    for (long long i = 0; i < nv; ++i) {
        if (!next_content_line(lines, line))
            return mesh_read_error(path, "the file ends after line " +
                                             std::to_string(lines.line_number()) + ", holding " +
                                             std::to_string(i) + " of " + std::to_string(nv) +
                                             " vertices");
        // Exactly three tokens are taken per vertex; extra values on the line, such as COFF
        // colors, stay unread.
        for (int c = 0; c < 3; ++c) {
            std::string_view token;
            double value = 0.0;
            if (!next_token(line, token))
                return mesh_read_error(path, at_line(lines, "vertex has fewer than 3 coordinates"));
            const NumberParse parsed = parse_double(token, value);
            if (parsed != NumberParse::ok)
                return mesh_read_error(path,
                                       at_line(lines, number_problem(parsed, token, "double")));
            // A token that parses but gives infinity or NaN is refused, so only finite positions
            // reach V.
            if (!std::isfinite(value))
                return mesh_read_error(path, at_line(lines, "coordinate is not finite"));
            coords.push_back(value);
        }
    }

    std::vector<int> tris;
    tris.reserve(static_cast<size_t>(std::min<long long>(nf, static_cast<long long>(room / 8))) *
                 3);
    // Reused across faces and cleared per face, so only one buffer is needed for all faces.
    std::vector<int> corners;
    for (long long f = 0; f < nf; ++f) {
        if (!next_content_line(lines, line))
            return mesh_read_error(path, "the file ends after line " +
                                             std::to_string(lines.line_number()) + ", holding " +
                                             std::to_string(f) + " of " + std::to_string(nf) +
                                             " faces");
        std::string_view token;
        long long n = 0;
        if (!next_token(line, token) || !parse_integer(token, n))
            return mesh_read_error(path, at_line(lines, "cannot read the corner count of a face"));
        // Faces with fewer than three corners are refused; the upper end is bounded only by the
        // tokens the line actually holds.
        if (n < 3) return mesh_read_error(path, at_line(lines, "face has fewer than 3 corners"));
        corners.clear();
        for (long long k = 0; k < n; ++k) {
            long long index = 0;
            if (!next_token(line, token))
                return mesh_read_error(path,
                                       at_line(lines, "face has fewer indices than its count"));
            if (!parse_integer(token, index))
                return mesh_read_error(path, at_line(lines, "malformed index " + quoted(token)));
            if (index < 0 || index >= nv)
                return mesh_read_error(
                    path, at_line(lines, "vertex index " + std::to_string(index) + " outside the " +
                                             std::to_string(nv) + " vertices"));
            // The range check above, against nv ≤ INT_MAX, makes this cast exact.
            corners.push_back(static_cast<int>(index));
        }
        // Fan split: n corners c0..c(n-1) give n-2 triangles (c0, ck, ck+1). For example, the face
        // "4 0 1 2 3" gives (0,1,2) and (0,2,3).
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            tris.push_back(corners[0]);
            tris.push_back(corners[k]);
            tris.push_back(corners[k + 1]);
        }
    }

    // Row-major maps match the flat x,y,z and a,b,c order of the vectors. The assignment copies
    // them into the outputs only after every check has passed.
    V = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        coords.data(), static_cast<Eigen::Index>(nv), 3);
    F = Eigen::Map<const Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        tris.data(), static_cast<Eigen::Index>(tris.size() / 3), 3);
    return true;
}

bool write_off(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    MeshFileWriter file(path);
    if (!file.is_open()) return file.finish();
    std::string& out = file.buffer();
    out += "OFF\n";
    append_integer(out, V.rows());
    out += ' ';
    append_integer(out, F.rows());
    // The third count is always written as 0, not as an edge count.
    out += " 0\n";
    append_vertex_and_face_lines(file, V, F);
    return file.finish();
}
