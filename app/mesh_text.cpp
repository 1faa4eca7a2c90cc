#include "app/mesh_text.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <iostream>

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

}  // namespace

bool parse_double(std::string_view token, double& value) {
    token = without_plus(token);
    if (token.empty()) return false;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || ptr != token.data() + token.size()) return false;
    value = v;
    return true;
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
