// The program run as a process: the start of the run up to the reading of the
// mesh, with its exact console text and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_files.h"

namespace {

struct StartCase {
    const char* name;
    const char* init;  // nullptr: no init.txt at all
    int exit_code;
    std::string out;
    std::string err_start;  // standard error must begin with this (empty: must be empty)
    // Something other than a regular file made at a name before the run:
    // "directory <name>", "fifo <name>" or "link <name> <target>".
    std::string special = "";
};

bool make_special(const std::string& dir, const std::string& special) {
    const size_t a = special.find(' ');
    const size_t b = special.find(' ', a + 1);
    const std::string what = special.substr(0, a);
    const std::string path = dir + "/" + special.substr(a + 1, b - a - 1);
    if (what == "directory") return mkdir(path.c_str(), 0755) == 0;
    if (what == "fifo") return mkfifo(path.c_str(), 0644) == 0;
    return symlink(special.substr(b + 1).c_str(), path.c_str()) == 0;
}

TEST(ProgramStart, ConfigurationAndMeshFailures) {
    const StartCase cases[] = {
        {"no init.txt", nullptr, -1, "", ""},
        // Without a mesh name, one line says why before the usual message.
        {"empty init.txt", "", -2,
         "Error: No file extension found in :\n"
         "cant' open mesh file  in Tesk_deformation_test!\n",
         "configuration file init.txt: no \"mesh:\" line names a mesh file\n"},
        {"no mesh line among other keys", "handle: h.txt\nweight: 1 2 3\nend\nmesh: late.off\n", -2,
         "Error: No file extension found in :\n"
         "cant' open mesh file  in Tesk_deformation_test!\n",
         "configuration file init.txt: no \"mesh:\" line names a mesh file\n"},
        // A byte-order mark is skipped: the mesh line is read.
        {"byte-order mark before the mesh line", "\xEF\xBB\xBFmesh: missing.off\n", -2,
         "cant' open mesh file missing.off in Tesk_deformation_test!\n",
         "Error reading mesh file missing.off: "},
        {"mesh without extension", "mesh: mesh\n", -2,
         "Error: No file extension found in :mesh\n"
         "cant' open mesh file mesh in Tesk_deformation_test!\n",
         ""},
        {"refused extension", "mesh: bunny.PLY\n", -2,
         "cant' open mesh file bunny.PLY in Tesk_deformation_test!\n", ""},
        {"missing mesh file", "# input\nmesh: missing.off\r\n", -2,
         "cant' open mesh file missing.off in Tesk_deformation_test!\n",
         "Error reading mesh file missing.off: "},
        {"malformed mesh file", "mesh: bad.off\n", -2,
         "cant' open mesh file bad.off in Tesk_deformation_test!\n",
         "Error reading mesh file bad.off: "},
        // Only regular files are read: anything else is not opened (a FIFO
        // would block, a device never ends) and is answered like a file that
        // cannot be opened, with one line naming it.
        {"init.txt is a directory", nullptr, -1, "",
         "configuration file init.txt: not a regular file (a directory)\n", "directory init.txt"},
        {"init.txt is a FIFO", nullptr, -1, "",
         "configuration file init.txt: not a regular file (a FIFO)\n", "fifo init.txt"},
        {"init.txt links to /dev/zero", nullptr, -1, "",
         "configuration file init.txt: not a regular file (a character device)\n",
         "link init.txt /dev/zero"},
        {"mesh is a directory", "mesh: m.off\n", -2,
         "cant' open mesh file m.off in Tesk_deformation_test!\n",
         "Error reading mesh file m.off: not a regular file (a directory)\n", "directory m.off"},
        {"mesh is a FIFO", "mesh: m.obj\n", -2,
         "cant' open mesh file m.obj in Tesk_deformation_test!\n",
         "Error reading mesh file m.obj: not a regular file (a FIFO)\n", "fifo m.obj"},
        {"mesh links to /dev/zero", "mesh: m.ply\n", -2,
         "cant' open mesh file m.ply in Tesk_deformation_test!\n",
         "Error reading mesh file m.ply: not a regular file (a character device)\n",
         "link m.ply /dev/zero"},
        {"mesh links to /dev/full", "mesh: m.off\n", -2,
         "cant' open mesh file m.off in Tesk_deformation_test!\n",
         "Error reading mesh file m.off: not a regular file (a character device)\n",
         "link m.off /dev/full"},
        // The name chooses the reader before anything is looked at on disk: a
        // directory whose name chooses none is refused for its name alone,
        // with no line that calls it a directory.
        {"mesh is the directory .", "mesh: .\n", -2,
         "cant' open mesh file . in Tesk_deformation_test!\n", ""},
        {"mesh is a directory without an extension", "mesh: data\n", -2,
         "Error: No file extension found in :data\n"
         "cant' open mesh file data in Tesk_deformation_test!\n",
         "", "directory data"},
        // The run's first words: only OFF's own problem and its line.
        {"OFF face with two corners", "mesh: two.off\n", -2,
         "cant' open mesh file two.off in Tesk_deformation_test!\n",
         "Error reading mesh file two.off: line 6: face has fewer than 3 corners\n"},
    };
    for (const StartCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        if (tc.init) {
            ASSERT_TRUE(write_text_file(dir + "/init.txt", tc.init));
        }
        ASSERT_TRUE(write_text_file(dir + "/bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1\n3 0 1 2\n"));
        ASSERT_TRUE(write_text_file(dir + "/two.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n"));
        if (!tc.special.empty()) {
            ASSERT_TRUE(make_special(dir, tc.special));
        }
        const ProcessResult r = run_program(DG_PROGRAM_PATH, dir, "", "", 60);
        EXPECT_FALSE(r.timed_out);
        EXPECT_FALSE(r.signalled);
        EXPECT_EQ(r.exit_code, tc.exit_code);
        EXPECT_EQ(r.out, tc.out);
        if (tc.err_start.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(tc.err_start, 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

}  // namespace
