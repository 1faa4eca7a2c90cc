// Writes and reads a generated mesh of about one million vertices in every
// mesh format and prints the time and throughput of each.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mesh_io.h"
#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Size in decimal megabytes (bytes / 1e6); 0 when stat fails, which then also reports 0 MB/s.
double megabytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

// The size is taken from the file on disk, so a write and a read of the same format report the
// same megabytes.
void report(const char* what, const std::string& path, double secs) {
    const double mb = megabytes(path);
    std::printf("%-24s %8.1f MB %8.3f s %8.1f MB/s\n", what, mb, secs, mb / secs);
}

// A binary little-endian PLY of the mesh, written here since the program
// itself only writes ascii PLY.
bool write_binary_ply(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    // The header and the body must agree: three doubles per vertex, then each face as a one-byte
    // count followed by that many 4-byte ints.
    std::string bytes =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(V.rows()) +
        "\nproperty double x\nproperty double y\nproperty double z\n"
        "element face " +
        std::to_string(F.rows()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    // Each vertex adds 24 bytes, so a million vertices give about 24 MB before the faces.
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double v = V(i, c);
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        // The list length of every face is 3, stored in the single uchar the header declares.
        bytes += static_cast<char>(3);
        for (int c = 0; c < 3; ++c) {
            const int32_t k = F(f, c);
            bytes.append(reinterpret_cast<const char*>(&k), sizeof k);
        }
    }
    return write_text_file(path, bytes);
}

}  // namespace

int main() {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    // 999 by 999 cells, for about a million vertices.
    make_grid(999, 999, 1.0, 1.0, V, F);
    // Full-precision coordinates, as a deformed mesh has them.
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        V(i, 2) = 0.1 * std::sin(7.0 * V(i, 0)) * std::cos(5.0 * V(i, 1));
    std::printf("mesh: %ld vertices, %ld triangles\n", static_cast<long>(V.rows()),
                static_cast<long>(F.rows()));

    const std::string dir = make_temp_dir();
    bool all_ok = true;
    // The last extension still ends in .ply, so read_mesh takes the binary file as PLY too.
    for (const char* ext : {"off", "obj", "ply", "binary.ply"}) {
        const std::string path = dir + "/bench." + ext;
        const bool binary = std::strcmp(ext, "binary.ply") == 0;
        auto start = std::chrono::steady_clock::now();
        const bool written = binary ? write_binary_ply(path, V, F) : write_mesh(path, V, F);
        const double write_secs = seconds_since(start);
        // The binary writer is this bench's own and not the program's, so only its read is
        // reported.
        if (!binary) report((std::string("write ") + ext).c_str(), path, write_secs);

        Eigen::MatrixXd V2;
        Eigen::MatrixXi F2;
        start = std::chrono::steady_clock::now();
        const bool read = read_mesh(path, V2, F2);
        report((std::string("read ") + ext).c_str(), path, seconds_since(start));
        // Exact comparison: the text formats must write enough digits to give back every double
        // unchanged.
        const bool same = written && read && V2 == V && F2 == F;
        if (!same) std::printf("  round trip of %s FAILED\n", ext);
        all_ok = all_ok && same;
        std::remove(path.c_str());
    }
    // Exit status 1 when any format fails its round trip.
    return all_ok ? 0 : 1;
}
