/*
 * Reads a PLY mesh in ascii or either binary byte order, and writes one in ascii. read_ply loads
 * the whole file, and parse_header turns the header into elements with typed properties plus the
 * offset where the data starts. A DataReader then takes values one at a time from that offset in
 * the header's encoding. Before any reading, each declared count is checked against the least
 * number of bytes its instances could take, so nothing is reserved beyond what the file could
 * fill. Only the first "vertex" and first "face" elements contribute, but every other value is
 * still read so the data position stays aligned.
 */
#include "app/ply_file.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/mesh_text.h"

namespace {

// The eight PLY scalar types; scalar_named maps the classic name and the sized name of each to one
// enumerator.
enum class Scalar { int8, uint8, int16, uint16, int32, uint32, float32, float64 };
enum class Encoding { ascii, little_endian, big_endian };

// Accepts either spelling, for example "uchar" or "uint8" for uint8. On false, type is left
// untouched.
bool scalar_named(std::string_view name, Scalar& type) {
    static const struct {
        const char* names[2];
        Scalar type;
    } table[] = {
        {{"char", "int8"}, Scalar::int8},        {{"uchar", "uint8"}, Scalar::uint8},
        {{"short", "int16"}, Scalar::int16},     {{"ushort", "uint16"}, Scalar::uint16},
        {{"int", "int32"}, Scalar::int32},       {{"uint", "uint32"}, Scalar::uint32},
        {{"float", "float32"}, Scalar::float32}, {{"double", "float64"}, Scalar::float64},
    };
    for (const auto& entry : table)
        if (name == entry.names[0] || name == entry.names[1]) {
            type = entry.type;
            return true;
        }
    return false;
}

// Byte width of one binary value. The return after the switch is reached only for a value outside
// the enumerators.
size_t size_of(Scalar t) {
    switch (t) {
        case Scalar::int8:
        case Scalar::uint8:
            return 1;
        case Scalar::int16:
        case Scalar::uint16:
            return 2;
        case Scalar::int32:
        case Scalar::uint32:
        case Scalar::float32:
            return 4;
        case Scalar::float64:
            return 8;
    }
    return 8;
}

// Every type except the two floating-point ones counts as integer; list counts and face indices
// must pass this test.
bool is_integer(Scalar t) {
    return t != Scalar::float32 && t != Scalar::float64;
}

// One declared property. For a list, count_type is the type of the length prefix and type is the
// type of each item.
struct Property {
    std::string name;
    bool is_list = false;
    Scalar count_type = Scalar::uint8;  // lists only
    Scalar type = Scalar::float32;      // the value, or each list item
};

// count is the number of instances as declared. The properties are in header order, which is also
// the order their values appear in each instance.
struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

struct Header {
    Encoding encoding = Encoding::ascii;
    std::vector<Element> elements;
    size_t data_start = 0;  // offset of the first byte after "end_header"
};

// Reads lines up to end_header. After the first "ply" line it accepts format, element, property,
// comment and obj_info lines, and any other keyword is an error. "problem = ..., false" uses the
// comma operator to set the message and return false in one statement.
bool parse_header(const std::string& bytes, Header& header, std::string& problem) {
    const std::string_view text(bytes);
    size_t pos = 0;
    // Header lines end at a line feed; a carriage return before it is a blank
    // like any other and vanishes with the tokens.
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        // pos moves past the line feed, or stops at the end for a last line without one, so the
        // next call returns false.
        pos = end == text.size() ? end : end + 1;
        return true;
    };
    std::string_view line, token;
    bool have_format = false;
    // Only the first token of the first line is checked against "ply".
    if (!next_line(line) || !next_token(line, token) || token != "ply")
        return problem = "no \"ply\" line at the start of the file", false;
    for (;;) {
        if (!next_line(line)) return problem = "the header has no end_header line", false;
        std::string_view keyword;
        // Lines holding only blanks, such as a lone carriage return, are skipped.
        if (!next_token(line, keyword)) continue;
        if (keyword == "comment" || keyword == "obj_info") continue;
        if (keyword == "end_header") {
            // data_start is just past the end_header line's line feed, which is exactly where
            // binary data begins.
            header.data_start = pos;
            break;
        }
        if (keyword == "format") {
            std::string_view form, version;
            // A missing form leaves form empty and falls through to the unknown-format error.
            next_token(line, form);
            if (form == "ascii") {
                header.encoding = Encoding::ascii;
            } else if (form == "binary_little_endian") {
                header.encoding = Encoding::little_endian;
            } else if (form == "binary_big_endian") {
                header.encoding = Encoding::big_endian;
            } else {
                return problem = "unknown format " + quoted(form), false;
            }
            if (!next_token(line, version) || version != "1.0")
                return problem = "unknown format version " + quoted(version), false;
            have_format = true;
        } else if (keyword == "element") {
            Element e;
            std::string_view name, count;
            long long n = 0;
            // A negative count is refused here; whether the data can hold the count is checked
            // later, in read_ply.
            if (!next_token(line, name) || !next_token(line, count) || !parse_integer(count, n) ||
                n < 0)
                return problem = "malformed element line", false;
            e.name = std::string(name);
            e.count = static_cast<uint64_t>(n);
            header.elements.push_back(e);
        } else if (keyword == "property") {
            // A property belongs to the most recent element, so it cannot come before the first
            // element line.
            if (header.elements.empty()) return problem = "a property before any element", false;
            Property p;
            std::string_view type, name;
            if (!next_token(line, type)) return problem = "malformed property line", false;
            if (type == "list") {
                std::string_view count_type;
                p.is_list = true;
                // List lengths must have an integer type. For example, "property list uchar int
                // vertex_indices" gives count type uint8 and item type int32.
                if (!next_token(line, count_type) || !scalar_named(count_type, p.count_type) ||
                    !is_integer(p.count_type))
                    return problem = "unknown list count type " + quoted(count_type), false;
                if (!next_token(line, type)) return problem = "malformed property line", false;
            }
            if (!scalar_named(type, p.type))
                return problem = "unknown property type " + quoted(type), false;
            if (!next_token(line, name)) return problem = "property without a name", false;
            p.name = std::string(name);
            header.elements.back().properties.push_back(p);
        } else {
            return problem = "unknown header line " + quoted(keyword), false;
        }
    }
    // A format line is required, so the default ascii encoding is never taken silently.
    if (!have_format) return problem = "the header has no format line", false;
    return true;
}

// Reads the values of the data section one at a time, in either encoding.
class DataReader {
public:
    // Keeps a view of the data section that shrinks as values are consumed; the viewed bytes must
    // outlive the reader.
    DataReader(std::string_view data, Encoding encoding) : m_data(data), m_encoding(encoding) {}

    // Reads one value of type t. Integers come back exactly in `integer` (and
    // as a double); floating-point values only in `real`. False, with problem
    // set, when the data ends or the value is malformed.
    bool read(Scalar t, double& real, long long& integer, std::string& problem) {
        if (m_encoding == Encoding::ascii) return read_ascii(t, real, integer, problem);
        const size_t n = size_of(t);
        if (m_data.size() < n) return problem = "the file ends inside the data", false;
        unsigned char b[8];
        std::memcpy(b, m_data.data(), n);
        m_data.remove_prefix(n);
        const bool big = m_encoding == Encoding::big_endian;
        uint64_t u = 0;
        for (size_t i = 0; i < n; ++i)
            u |= static_cast<uint64_t>(b[big ? i : n - 1 - i]) << (8 * (n - 1 - i));
        switch (t) {
            case Scalar::int8:
                // Casting to the sized signed type restores the sign; for example, u = 0xFFFF read
                // as int16 gives -1.
                integer = static_cast<int8_t>(u);
                break;
            case Scalar::uint8:
                integer = static_cast<uint8_t>(u);
                break;
            case Scalar::int16:
                integer = static_cast<int16_t>(u);
                break;
            case Scalar::uint16:
                integer = static_cast<uint16_t>(u);
                break;
            case Scalar::int32:
                integer = static_cast<int32_t>(u);
                break;
            case Scalar::uint32:
                integer = static_cast<uint32_t>(u);
                break;
            case Scalar::float32: {
                // The float's bits are copied as they are, so infinity and NaN come through;
                // read_ply checks finiteness for coordinates.
                const uint32_t u32 = static_cast<uint32_t>(u);
                float f;
                std::memcpy(&f, &u32, 4);
                real = f;
                return true;
            }
            case Scalar::float64:
                std::memcpy(&real, &u, 8);
                return true;
        }
        // Only the integer cases reach this line, so real mirrors integer.
        real = static_cast<double>(integer);
        return true;
    }

    // Least number of bytes that one value of type t takes in the data.
    size_t least_size(Scalar t) const { return m_encoding == Encoding::ascii ? 2 : size_of(t); }
    // Bytes not yet consumed; read_ply uses this to bound counts before it reserves memory.
    size_t remaining() const { return m_data.size(); }

private:
    bool read_ascii(Scalar t, double& real, long long& integer, std::string& problem) {
        std::string_view token;
        // next_token consumes from m_data itself, so ascii values may be spread over lines freely.
        if (!next_token(m_data, token)) return problem = "the file ends inside the data", false;
        if (is_integer(t)) {
            if (!parse_integer(token, integer))
                return problem = "malformed integer " + quoted(token), false;
            real = static_cast<double>(integer);
            return true;
        }
        // A float property holds the nearest float to the written number.
        NumberParse parsed;
        if (t == Scalar::float32) {
            float single = 0.0f;
            parsed = parse_float(token, single);
            real = single;
        } else {
            parsed = parse_double(token, real);
        }
        if (parsed == NumberParse::ok) return true;
        problem = number_problem(parsed, token, t == Scalar::float32 ? "float" : "double");
        return false;
    }

    std::string_view m_data;
    Encoding m_encoding;
};

// Least number of bytes one instance of element e takes in the data.
uint64_t least_instance_size(const Element& e, const DataReader& data) {
    // A list adds only the size of its length prefix, since the list may be empty. For example, x,
    // y, z as float32 take 12 bytes in binary and 6 in ascii.
    uint64_t n = 0;
    for (const Property& p : e.properties) n += data.least_size(p.is_list ? p.count_type : p.type);
    return n;
}

}  // namespace

bool read_ply(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    std::string bytes;
    std::string problem;
    if (!read_file_bytes(path, bytes, problem)) return mesh_read_error(path, problem);
    Header header;
    if (!parse_header(bytes, header, problem)) return mesh_read_error(path, problem);

    // The reader starts right after the end_header line.
    DataReader data(std::string_view(bytes).substr(header.data_start), header.encoding);
    // Check every element count against the size of the data before anything
    // is allocated.
    uint64_t least_total = 0;
    for (const Element& e : header.elements) {
        const uint64_t size = least_instance_size(e, data);
        // Dividing instead of multiplying keeps count * size from overflowing, and the +1 admits a
        // last ascii value with no separator after it. For example, 100 ascii bytes and three
        // properties (6 bytes) allow at most 101 / 6 = 16 instances.
        if (size > 0 && e.count > (data.remaining() + 1) / size)
            return mesh_read_error(path, "element \"" + e.name + "\" declares " +
                                             std::to_string(e.count) +
                                             " entries, more than the file can hold");
        // After the check above each product fits, but the sum over all elements still needs the
        // separate check below.
        least_total += size * e.count;
    }
    if (least_total > data.remaining() + 1)
        return mesh_read_error(path, "the declared elements need more data than the file holds");

    bool seen_vertex = false, seen_face = false;
    std::vector<double> coords;
    std::vector<long long> tris;
    std::vector<long long> corners;
    for (const Element& e : header.elements) {
        // Role of each property: 0, 1, 2 for x, y, z of the vertex element,
        // 3 for the corner list of the face element, -1 for skipped ones.
        std::vector<int> role(e.properties.size(), -1);
        // Only the first element named vertex or face is used; a later one with the same name is
        // read and discarded.
        const bool is_vertex = e.name == "vertex" && !seen_vertex;
        const bool is_face = e.name == "face" && !seen_face;
        if (is_vertex) {
            seen_vertex = true;
            int found = 0;
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const Property& p = e.properties[i];
                // Non-list properties named exactly x, y or z get roles 0 to 2. Each sets one bit
                // in found, so 7 means all three were seen.
                if (p.is_list || p.name.size() != 1 || p.name[0] < 'x' || p.name[0] > 'z') continue;
                role[i] = p.name[0] - 'x';
                found |= 1 << role[i];
            }
            if (found != 7)
                return mesh_read_error(path, "the vertex element has no x, y and z values");
            // Indices end up as int, so more vertices than INT_MAX could not be addressed.
            if (e.count > INT_MAX)
                return mesh_read_error(path, "more vertices than an int can count");
            // The size checks above bound this reservation by the data length.
            coords.reserve(static_cast<size_t>(e.count) * 3);
        }
        if (is_face) {
            seen_face = true;
            bool found = false;
            for (size_t i = 0; i < e.properties.size() && !found; ++i) {
                const Property& p = e.properties[i];
                // The first list named vertex_indices or vertex_index becomes the corner list;
                // other face properties are read and dropped.
                if (!p.is_list || (p.name != "vertex_indices" && p.name != "vertex_index"))
                    continue;
                if (!is_integer(p.type))
                    return mesh_read_error(path, "the face indices are not of an integer type");
                role[i] = 3;
                found = true;
            }
            if (!found) return mesh_read_error(path, "the face element has no vertex_indices list");
            tris.reserve(static_cast<size_t>(e.count) * 3);
        }
        // An element without properties takes no data, however many entries
        // it declares: skip it rather than count through them.
        if (e.properties.empty()) continue;
        for (uint64_t k = 0; k < e.count; ++k) {
            double xyz[3] = {0.0, 0.0, 0.0};
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const Property& p = e.properties[i];
                double real = 0.0;
                long long integer = 0;
                if (!p.is_list) {
                    if (!data.read(p.type, real, integer, problem))
                        return mesh_read_error(path, problem);
                    // A value without a role is still read so that the data stays aligned, then
                    // dropped.
                    if (role[i] < 0) continue;
                    // Only vertex coordinates have non-list roles, so this finiteness check covers
                    // coordinates only.
                    if (!std::isfinite(real))
                        return mesh_read_error(path, "vertex " + std::to_string(k) +
                                                         " has a coordinate that is not finite");
                    xyz[role[i]] = real;
                    continue;
                }
                long long count = 0;
                if (!data.read(p.count_type, real, count, problem))
                    return mesh_read_error(path, problem);
                if (count < 0) return mesh_read_error(path, "a list has a negative length");
                // Bounds the length before any item is read. For example, 40 bytes left with int32
                // items allow at most 41 / 4 = 10 items.
                if (static_cast<uint64_t>(count) > (data.remaining() + 1) / data.least_size(p.type))
                    return mesh_read_error(path, "a list is longer than the rest of the file");
                if (role[i] == 3 && count < 3)
                    return mesh_read_error(
                        path, "face " + std::to_string(k) + " has fewer than 3 corners");
                corners.clear();
                for (long long j = 0; j < count; ++j) {
                    if (!data.read(p.type, real, integer, problem))
                        return mesh_read_error(path, problem);
                    // corners, cleared per list, fills only for the face list, so the fan loop
                    // below adds triangles only for that list.
                    if (role[i] == 3) corners.push_back(integer);
                }
                // Fan split from the first corner; for example, corners 0 1 2 3 give (0,1,2) and
                // (0,2,3).
                for (size_t j = 1; j + 1 < corners.size(); ++j) {
                    tris.push_back(corners[0]);
                    tris.push_back(corners[j]);
                    tris.push_back(corners[j + 1]);
                }
            }
            // One vertex is appended per instance, after all its properties, in x, y, z order
            // whatever their order in the header.
            if (is_vertex) coords.insert(coords.end(), xyz, xyz + 3);
        }
    }
    if (!seen_vertex) return mesh_read_error(path, "the file has no vertex element");
    // A file whose face element is missing or empty fails here, even when its vertices are well
    // formed.
    if (tris.empty()) return mesh_read_error(path, "the mesh has no faces");
    const long long nv = static_cast<long long>(coords.size() / 3);
    // Indices are checked only now because elements may come in any order, and nv is known only
    // once all vertices are read.
    for (long long index : tris)
        if (index < 0 || index >= nv)
            return mesh_read_error(path, "vertex index " + std::to_string(index) + " outside the " +
                                             std::to_string(nv) + " vertices");

    V = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>>(
        coords.data(), static_cast<Eigen::Index>(nv), 3);
    // Filled entry by entry because tris holds long long while F holds int; the range check above
    // makes each cast exact.
    F.resize(static_cast<Eigen::Index>(tris.size() / 3), 3);
    for (size_t t = 0; t < tris.size(); ++t)
        F(static_cast<Eigen::Index>(t / 3), static_cast<Eigen::Index>(t % 3)) =
            static_cast<int>(tris[t]);
    return true;
}

bool write_ply(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    // The corner count is written as a uchar, so a face can have at most 255 corners.
    if (F.cols() > 255) return mesh_write_error(path, "faces have more than 255 corners");
    MeshFileWriter file(path);
    if (!file.is_open()) return file.finish();
    std::string& out = file.buffer();
    out += "ply\nformat ascii 1.0\nelement vertex ";
    append_integer(out, V.rows());
    out += "\nproperty double x\nproperty double y\nproperty double z\nelement face ";
    append_integer(out, F.rows());
    out += "\nproperty list uchar int vertex_indices\nend_header\n";
    append_vertex_and_face_lines(file, V, F);
    return file.finish();
}
