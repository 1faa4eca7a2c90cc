#include "app/handle_files.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <type_traits>

#include "file_io/regular_file.h"

namespace {

void set_error(HandleFileError* error, HandleFileError value) {
    if (error) *error = value;
}

// True, after a warning naming the file, when path is not a regular file; it
// is then not opened and the reader gives up as for a file that does not open.
bool refuse_non_regular(const std::string& path, const char* what, HandleFileError* error) {
    std::string problem;
    if (!is_non_regular_file(path, problem)) return false;
    std::cerr << "warning: " << what << " " << path << ": " << problem << "; it is not read"
              << std::endl;
    set_error(error, HandleFileError::not_regular);
    return true;
}

// Skips leading comment lines: after any whitespace (blank lines included), a
// '#' starts a line that is discarded up to and including its line end, of
// whatever length; any other character is left for the data.
void skip_comment_lines(std::istream& in) {
    while (in >> std::ws && in.peek() == '#') {
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

// Reads one number that must make up a whole token: the extraction has to
// succeed and stop at whitespace or the end of the file, so "1.5" is no int
// and "3x" no number. Values beyond the type's range fail as well.
template <typename T>
bool read_whole_number(std::istream& in, T& value) {
    if (!(in >> value)) return false;
    const int next = in.peek();
    if (next != std::char_traits<char>::eof() && !std::isspace(next)) return false;
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    return true;
}

// True when token is wholly a decimal number in the form the stream reads:
// an optional sign, digits with at most one point among them (at least one
// digit), then optionally 'e' or 'E', an optional sign and digits. No
// hexadecimal, "inf" or "nan".
bool is_decimal_text(const std::string& token) {
    const auto digit = [&token](size_t k) { return token[k] >= '0' && token[k] <= '9'; };
    const size_t n = token.size();
    size_t i = 0;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < n && digit(i); ++i) ++digits;
    if (i < n && token[i] == '.')
        for (++i; i < n && digit(i); ++i) ++digits;
    if (digits == 0) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        size_t exponent_digits = 0;
        for (; i < n && digit(i); ++i) ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == n;
}

// Reads one coordinate of a handle record, a whole token, in single precision
// as the file format defines (value), and also in double precision (exact),
// so that the caller can tell how far the rounding moved it. Both are the
// nearest to the written number, as the stream's reading gives them (it uses
// the same conversions); a number beyond either range is refused, one too
// small for it becomes 0 or a subnormal.
bool read_coordinate(std::istream& in, float& value, double& exact) {
    std::string token;
    if (!(in >> token) || !is_decimal_text(token)) return false;
    const float single = std::strtof(token.c_str(), nullptr);
    const double full = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(single) || !std::isfinite(full)) return false;
    value = single;
    exact = full;
    return true;
}

// Reads what is left of in and counts the lines that hold anything but
// blanks; the rest of the line the reading stopped in counts as one when it
// holds text. A line ends at a line feed, a carriage return, or both.
long lines_with_text(std::istream& in) {
    std::streambuf& rest = *in.rdbuf();
    long lines = 0;
    bool text = false;
    for (int c = rest.sbumpc(); c != std::char_traits<char>::eof(); c = rest.sbumpc()) {
        if (c == '\n' || c == '\r') {
            if (text) ++lines;
            text = false;
        } else if (!std::isspace(c)) {
            text = true;
        }
    }
    return text ? lines + 1 : lines;
}

}  // namespace

bool read_handle_targets(std::string path, HandleTargets& targets, HandleFileError* error,
                         HandleTargets* exact) {
    if (refuse_non_regular(path, "handle file", error)) return false;
    std::ifstream in(path);
    if (!in) {
        set_error(error, HandleFileError::not_opened);
        return false;
    }
    int count = 0;
    if (!read_whole_number(in, count)) {
        std::cerr << "handle file " << path << ": the record count is missing or not a number"
                  << std::endl;
        set_error(error, HandleFileError::malformed);
        return false;
    }
    if (count < 0) {
        std::cerr << "handle file " << path << ": the record count " << count << " is negative"
                  << std::endl;
        set_error(error, HandleFileError::malformed);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int index = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        Eigen::Vector3d read_exactly;
        if (!read_whole_number(in, index) || !read_coordinate(in, x, read_exactly.x()) ||
            !read_coordinate(in, y, read_exactly.y()) ||
            !read_coordinate(in, z, read_exactly.z())) {
            std::cerr << "handle file " << path << ": record " << i + 1 << " of " << count
                      << " is missing, incomplete or holds a bad number" << std::endl;
            set_error(error, HandleFileError::malformed);
            return false;
        }
        targets[index] = Eigen::Vector3d(x, y, z);
        if (exact) (*exact)[index] = read_exactly;
    }
    // Records beyond the count are not read; most likely the count was not
    // raised when records were added, so what is left over is said.
    const long ignored = lines_with_text(in);
    if (ignored > 0) {
        std::cerr << "warning: handle file " << path << ": text on " << ignored
                  << (ignored == 1 ? " line" : " lines") << " after its " << count
                  << (count == 1 ? " record" : " records")
                  << " is ignored (the count at the start of the file says how many records "
                     "are read)"
                  << std::endl;
    }
    set_error(error, HandleFileError::none);
    return true;
}

bool read_handle_labels(std::string path, std::vector<int>& labels, HandleFileError* error) {
    if (refuse_non_regular(path, "selection file", error)) return false;
    std::ifstream in(path);
    if (!in) {
        set_error(error, HandleFileError::not_opened);
        return false;
    }
    labels.clear();
    skip_comment_lines(in);
    int label = 0;
    while (in >> label) labels.push_back(label);
    set_error(error, HandleFileError::none);
    return true;
}

bool read_handle_transform(std::string path, double matrix[9], double translation[3],
                           HandleFileError* error) {
    if (refuse_non_regular(path, "transform file", error)) return false;
    std::ifstream in(path);
    if (!in) {
        set_error(error, HandleFileError::not_opened);
        return false;
    }
    skip_comment_lines(in);
    // File order per row r: matrix entries 3r, 3r+1, 3r+2, then translation r.
    double* places[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) places[4 * r + c] = &matrix[3 * r + c];
        places[4 * r + 3] = &translation[r];
    }
    for (int k = 0; k < 12; ++k) {
        double value = 0.0;
        if (!read_whole_number(in, value)) {
            std::cerr << "transform file " << path << ": holds " << k
                      << " readable numbers, twelve are needed" << std::endl;
            set_error(error, HandleFileError::malformed);
            return false;
        }
        *places[k] = value;
    }
    set_error(error, HandleFileError::none);
    return true;
}

void labels_to_targets(const Eigen::MatrixXd& V, const std::vector<int>& labels,
                       const double matrix[9], const double translation[3],
                       HandleTargets& targets) {
    Eigen::Matrix3d M;
    M << matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5], matrix[6], matrix[7],
        matrix[8];
    const Eigen::Vector3d t(translation[0], translation[1], translation[2]);
    const size_t vertex_count = static_cast<size_t>(V.rows());
    for (size_t i = 0; i < labels.size() && i < vertex_count; ++i) {
        const Eigen::Vector3d p = V.row(static_cast<Eigen::Index>(i)).transpose();
        if (labels[i] == 2) {
            targets[static_cast<int>(i)] = M * p + t;
        } else if (labels[i] == 0) {
            targets[static_cast<int>(i)] = p;
        }
    }
}
