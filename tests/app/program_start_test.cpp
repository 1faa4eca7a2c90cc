// The program run as a process: the start of the run up to the reading of the
// mesh, with its exact console text and exit status.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace {

struct StartCase {
    const char* name;
    const char* init;  // nullptr: no init.txt at all
    int exit_code;
    std::string out;
    std::string err_start;  // standard error must begin with this (empty: must be empty)
};

TEST(ProgramStart, ConfigurationAndMeshFailures) {
    const StartCase cases[] = {
        {"no init.txt", nullptr, -1, "", ""},
        {"empty init.txt", "", -2,
         "Error: No file extension found in :\n"
         "cant' open mesh file  in Tesk_deformation_test!\n",
         ""},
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
    };
    for (const StartCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        if (tc.init) {
            ASSERT_TRUE(write_text_file(dir + "/init.txt", tc.init));
        }
        ASSERT_TRUE(write_text_file(dir + "/bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1\n3 0 1 2\n"));
        const ProcessResult r = run_program(DG_PROGRAM_PATH, dir, "");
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
