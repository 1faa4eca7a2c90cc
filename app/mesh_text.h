#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <string>
#include <string_view>

#include "file_io/replacing_file.h"

// Byte and number handling shared by the mesh-file readers and writers.

// Reads the whole file at path, in binary mode, into bytes. Something that is
// not a regular file (or a link to one) is refused without being opened.
//   path     file to read
//   bytes    (out) the file's content
//   problem  (out) on failure: why, for the reader's message
// Returns false when the file is refused, cannot be opened or cannot be read.
bool read_file_bytes(const std::string& path, std::string& bytes, std::string& problem);

// Prints "Error reading mesh file <path>: <problem>" as one line on standard
// error. Returns false, so that a reader can end with `return mesh_read_error(...)`.
bool mesh_read_error(const std::string& path, const std::string& problem);

// Same for writing: "Error writing mesh file <path>: <problem>". Returns false.
bool mesh_write_error(const std::string& path, const std::string& problem);

// Splits text into lines. A line ends at a line feed, a carriage return, or a
// carriage return followed by a line feed; the end marks are not part of the line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}
    // Gives the next line; false at the end of the text.
    bool next(std::string_view& line);
    // 1-based number of the line last given.
    size_t line_number() const { return m_line; }
    // Bytes after the line last given.
    size_t remaining() const { return m_text.size() - m_pos; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_line = 0;
};

// True for blank, tab, line feed, carriage return, vertical tab and form feed.
inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Takes the next token (a run of non-blank characters) off the front of text.
// Returns false, with text emptied, when only blanks are left.
bool next_token(std::string_view& text, std::string_view& token);

// True when the first non-blank character of line is '#', or the line is blank.
bool is_blank_or_comment(std::string_view line);

// What parse_double and parse_float made of a token.
enum class NumberParse {
    ok,            // value holds the number
    malformed,     // the token is not a decimal number; value unchanged
    out_of_range,  // a decimal number beyond the range of the type; value unchanged
};

// Parses the whole token as a decimal number (leading '+' allowed; also "inf"
// and "nan", which the caller tests with std::isfinite) into the value of the
// type nearest to it. A number too small for the type reads as that nearest
// value, 0 (keeping its sign) or a subnormal; one whose nearest value would
// be infinite is out of range.
//   token  the whole token, without blanks
//   value  (out) the number, set only when the result is ok
NumberParse parse_double(std::string_view token, double& value);
NumberParse parse_float(std::string_view token, float& value);

// The problem with a token that parse_double or parse_float refused, for a
// reader's message: "malformed number 'x'" or "number out of <type> range 'x'".
//   parsed  malformed or out_of_range
//   token   the token refused
//   type    "double" or "float"
std::string number_problem(NumberParse parsed, std::string_view token, const char* type);

// Parses the whole token as a decimal integer (leading '+' allowed). False when
// it is not an integer or does not fit.
bool parse_integer(std::string_view token, long long& value);

// The token shortened for a message, in single quotes.
std::string quoted(std::string_view token);

// Appends value in its shortest form that reads back to the same double.
void append_double(std::string& out, double value);

// Appends value in decimal.
void append_integer(std::string& out, long long value);

// Buffered writing of a text or binary file that replaces an earlier file of
// the name only once the whole new one is written (ReplacingFile); reports
// its own failures.
class MeshFileWriter {
public:
    // Starts the file (bytes are written as given, line ends included).
    explicit MeshFileWriter(const std::string& path);

    bool is_open() const { return m_file.is_open(); }
    // The buffer to append to; flushed to the file when it grows large.
    std::string& buffer() { return m_buffer; }
    void flush_if_large();
    // Writes what is left and puts the file in place. Returns false, after a
    // message, when the file could not be opened or written; an earlier file
    // of the name is then left as it was.
    bool finish();

private:
    std::string m_path;
    ReplacingFile m_file;
    std::string m_buffer;
};

// Appends the ascii body shared by OFF and PLY: one line "x y z" per row of V
// (shortest round-trip doubles), then one line "k i0 i1 ..." per row of F.
//   file  writer to append to
//   V     #V by 3 vertex positions
//   F     #F by k indices into V
void append_vertex_and_face_lines(MeshFileWriter& file, const Eigen::MatrixXd& V,
                                  const Eigen::MatrixXi& F);
