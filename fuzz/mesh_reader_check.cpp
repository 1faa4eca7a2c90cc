/*
 * Writes one fuzz input to a file, reads it with the given reader, and checks what every reader
 * must keep. A failed read must leave a one-vertex, one-face mesh exactly as it was. A successful
 * read must give finite positions with three columns and face indices that name vertices. The
 * given writer then saves the mesh to a second file, and the reader must read that file back to
 * exactly the same V and F.
 */
#include "fuzz/mesh_reader_check.h"

#include <cmath>

#include "fuzz/fuzz_input_file.h"

void check_mesh_reader(const uint8_t* data, size_t size, const std::string& extension,
                       MeshReader read, MeshWriter write) {
    const std::string path = write_fuzz_input(data, size, extension);

    // A recognisable mesh that a failed read must leave as it is.
    Eigen::MatrixXd V(1, 3);
    V << 1.5, -2.5, 3.5;
    Eigen::MatrixXi F(1, 3);
    F << 0, 0, 0;
    // Copies of the marker mesh, compared after a failed read.
    const Eigen::MatrixXd V_before = V;
    const Eigen::MatrixXi F_before = F;

    if (!read(path, V, F)) {
        fuzz_check(V.rows() == 1 && V.cols() == 3 && V == V_before,
                   "a failed read leaves V unchanged");
        fuzz_check(F.rows() == 1 && F.cols() == 3 && F == F_before,
                   "a failed read leaves F unchanged");
        return;
    }

    fuzz_check(V.cols() == 3, "V has three columns");
    fuzz_check(F.cols() == 3, "F has three columns");
    for (Eigen::Index i = 0; i < V.size(); ++i)
        fuzz_check(std::isfinite(V.data()[i]), "every coordinate is finite");
    for (Eigen::Index i = 0; i < F.size(); ++i)
        fuzz_check(F.data()[i] >= 0 && F.data()[i] < V.rows(), "every face index names a vertex");

    // The copy's name keeps the format's extension last.
    const std::string copy = path + ".copy" + extension;
    fuzz_check(write(copy, V, F), "a mesh that was read can be written");
    Eigen::MatrixXd V2;
    Eigen::MatrixXi F2;
    const bool reread = read(copy, V2, F2);
    // Removed right after the reread, before its result is checked, so a failing check below does
    // not leave the copy behind.
    std::remove(copy.c_str());
    fuzz_check(reread, "a written mesh reads back");
    // Exact equality: the writer and reader together must reproduce every double and every index
    // unchanged.
    fuzz_check(V2.rows() == V.rows() && V2.cols() == 3 && V2 == V,
               "a written mesh reads back to the same vertices");
    fuzz_check(F2.rows() == F.rows() && F2.cols() == 3 && F2 == F,
               "a written mesh reads back to the same faces");
}
