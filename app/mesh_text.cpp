#include "app/mesh_text.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "file_io/regular_file.h"

bool read_file_bytes(const std::string& path, std::string& bytes, std::string& problem) {
    if (is_non_regular_file(path, problem)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        problem = "cannot open the file";
        return false;
    }
    bytes.clear();
    // Size the buffer once from the file's length, then read until the end
    // (the file may still change under us, so the length is only a hint).
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(static_cast<size_t>(st.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
    char chunk[1 << 16];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof(chunk), f);
        bytes.append(chunk, n);
        if (n < sizeof(chunk)) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) problem = "cannot read the file";
    return ok;
}

bool mesh_read_error(const std::string& path, const std::string& problem) {
    std::cerr << "Error reading mesh file " << path << ": " << problem << std::endl;
    return false;
}

bool mesh_write_error(const std::string& path, const std::string& problem) {
    std::cerr << "Error writing mesh file " << path << ": " << problem << std::endl;
    return false;
}

bool LineReader::next(std::string_view& line) {
    if (m_pos >= m_text.size()) return false;
    const size_t start = m_pos;
    size_t end = start;
    while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
    line = m_text.substr(start, end - start);
    m_pos = end;
    if (m_pos < m_text.size()) {
        if (m_text[m_pos] == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')
            ++m_pos;
        ++m_pos;
    }
    ++m_line;
    return true;
}

bool next_token(std::string_view& text, std::string_view& token) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_blank(text[j])) ++j;
    token = text.substr(i, j - i);
    text.remove_prefix(j);
    return !token.empty();
}

bool is_blank_or_comment(std::string_view line) {
    for (char c : line) {
        if (c == '#') return true;
        if (!is_blank(c)) return false;
    }
    return true;
}

namespace {

// Drops one leading '+' that from_chars does not accept itself.
std::string_view without_plus(std::string_view token) {
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
        token.remove_prefix(1);
    return token;
}

// from_chars reports a number that is too small for T (one that rounds to 0)
// as out of range, like one that is too large. The C library's conversion
// tells them apart: it rounds a small one to its nearest value, 0 with the
// number's sign or a subnormal, and a large one to infinity. The token has
// passed from_chars' own grammar, a plain decimal number, which the C library
// reads alike (the program keeps the "C" locale, so the point is a point).
// Kept out of line: an ordinary file never comes here.
template <typename T>
[[gnu::noinline]] NumberParse beyond_from_chars(std::string_view token, T& value) {
    const std::string text(token);  // the C library needs the terminating NUL
    char* stop = nullptr;
    T v;
    if constexpr (std::is_same_v<T, float>) {
        v = std::strtof(text.c_str(), &stop);
    } else {
        v = std::strtod(text.c_str(), &stop);
    }
    if (stop != text.c_str() + text.size()) return NumberParse::malformed;
    if (!std::isfinite(v)) return NumberParse::out_of_range;
    value = v;
    return NumberParse::ok;
}

template <typename T>
NumberParse parse_real(std::string_view token, T& value) {
    token = without_plus(token);
    if (token.empty()) return NumberParse::malformed;
    const char* const end = token.data() + token.size();
    T v = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), end, v);
    if (ptr != end) return NumberParse::malformed;
    if (ec == std::errc::result_out_of_range) return beyond_from_chars(token, value);
    if (ec != std::errc()) return NumberParse::malformed;
    value = v;
    return NumberParse::ok;
}

}  // namespace

NumberParse parse_double(std::string_view token, double& value) {
    return parse_real(token, value);
}

NumberParse parse_float(std::string_view token, float& value) {
    return parse_real(token, value);
}

std::string number_problem(NumberParse parsed, std::string_view token, const char* type) {
    if (parsed == NumberParse::out_of_range)
        return "number out of " + std::string(type) + " range " + quoted(token);
    return "malformed number " + quoted(token);
}

bool parse_integer(std::string_view token, long long& value) {
    token = without_plus(token);
    if (token.empty()) return false;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || ptr != token.data() + token.size()) return false;
    value = v;
    return true;
}

std::string quoted(std::string_view token) {
    constexpr size_t kMax = 40;
    std::string s = "'";
    for (char c : token.substr(0, kMax)) s += (c >= 32 && c < 127) ? c : '?';
    if (token.size() > kMax) s += "...";
    s += "'";
    return s;
}

void append_double(std::string& out, double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    out.append(buf, res.ptr);
}

void append_integer(std::string& out, long long value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    out.append(buf, res.ptr);
}

MeshFileWriter::MeshFileWriter(const std::string& path) : m_path(path), m_file(path) {}

void MeshFileWriter::flush_if_large() {
    if (m_buffer.size() < (1u << 20)) return;
    m_file.stream().write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_buffer.clear();
}

bool MeshFileWriter::finish() {
    m_file.stream().write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_buffer.clear();
    if (!m_file.commit()) return mesh_write_error(m_path, m_file.problem());
    return true;
}

void append_vertex_and_face_lines(MeshFileWriter& file, const Eigen::MatrixXd& V,
                                  const Eigen::MatrixXi& F) {
    std::string& out = file.buffer();
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        for (Eigen::Index c = 0; c < V.cols(); ++c) {
            if (c > 0) out += ' ';
            append_double(out, V(i, c));
        }
        out += '\n';
        file.flush_if_large();
    }
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        append_integer(out, F.cols());
        for (Eigen::Index c = 0; c < F.cols(); ++c) {
            out += ' ';
            append_integer(out, F(f, c));
        }
        out += '\n';
        file.flush_if_large();
    }
}
