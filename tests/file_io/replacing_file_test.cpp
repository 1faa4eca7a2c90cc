// Writing a file whole or not at all: the new content replaces the old file
// only when all of it was written; every failure leaves the old file and the
// directory as they were.
#include "file_io/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_files.h"

namespace {

std::string content(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_text_file(path, text)) << path;
    return text;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(ReplacingFile, CommitReplacesTheFileAndKeepsItsPermissions) {
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, "old content that is longer than the new one\n"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.is_open()) << file.problem();
        file.stream() << "new " << 1.5 << '\n';
        EXPECT_EQ(content(path), "old content that is longer than the new one\n")
            << "nothing changes before the commit";
        ASSERT_TRUE(file.commit()) << file.problem();
        EXPECT_EQ(file.problem(), "");
    }
    EXPECT_EQ(content(path), "new 1.5\n");
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});

    // A new file gets the permissions any newly created file gets here.
    ASSERT_TRUE(write_text_file(dir + "/plain.txt", ""));
    ReplacingFile fresh(dir + "/fresh.txt");
    fresh.stream() << "x";
    ASSERT_TRUE(fresh.commit()) << fresh.problem();
    EXPECT_EQ(mode_of(dir + "/fresh.txt"), mode_of(dir + "/plain.txt"));
}

TEST(ReplacingFile, WithoutCommitTheOldFileStays) {
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, "old\n"));
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.is_open());
        file.stream() << std::string(100000, 'x');
    }
    EXPECT_EQ(content(path), "old\n");
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
}

TEST(ReplacingFile, LinkIsFollowedAndStaysALink) {
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir + "/data/real.txt", "old\n"));
    ASSERT_EQ(symlink("data/real.txt", (dir + "/link.txt").c_str()), 0);
    // A link to a file that does not exist yet creates that file.
    ASSERT_EQ(symlink("data/later.txt", (dir + "/later_link.txt").c_str()), 0);
    for (const char* name : {"link.txt", "later_link.txt"}) {
        SCOPED_TRACE(name);
        ReplacingFile file(dir + "/" + name);
        file.stream() << "new\n";
        ASSERT_TRUE(file.commit()) << file.problem();
        struct stat st;
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(content(dir + "/data/real.txt"), "new\n");
    EXPECT_EQ(content(dir + "/data/later.txt"), "new\n");
    EXPECT_EQ(directory_listing(dir + "/data"), (std::set<std::string>{"later.txt", "real.txt"}));
}

struct RefusedCase {
    const char* name;
    const char* path;     // inside the temporary directory
    const char* problem;  // a piece of the reason
};

TEST(ReplacingFile, RefusedPathsAreNotTouched) {
    const RefusedCase cases[] = {
        {"directory in the way", "dir", "not a regular file (a directory)"},
        // A FIFO is refused by its status: opening it would wait for a reader.
        // A link to a device such as /dev/full is refused the same way (not
        // tried here: should the check ever go, the device itself would be
        // replaced when the tests run as root).
        {"FIFO", "fifo", "not a regular file (a FIFO)"},
        {"link to a FIFO", "fifo_link", "not a regular file (a FIFO)"},
        {"parent is a regular file", "plain/out.txt", "cannot create a temporary file"},
        {"directory that does not exist", "missing/out.txt", "cannot create a temporary file"},
        {"links in a loop", "loop_a", "links"},
    };
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/fifo_link").c_str()), 0);
    ASSERT_TRUE(write_text_file(dir + "/plain", "plain\n"));
    ASSERT_EQ(symlink("loop_b", (dir + "/loop_a").c_str()), 0);
    ASSERT_EQ(symlink("loop_a", (dir + "/loop_b").c_str()), 0);
    const std::set<std::string> before = directory_listing(dir);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        alarm(20);  // a writer that blocked would end the test instead of hanging it
        ReplacingFile file(dir + "/" + c.path);
        EXPECT_FALSE(file.is_open());
        file.stream() << "lost";
        EXPECT_FALSE(file.commit());
        alarm(0);
        EXPECT_NE(file.problem().find(c.problem), std::string::npos) << file.problem();
    }
    EXPECT_EQ(directory_listing(dir), before);
    EXPECT_EQ(content(dir + "/plain"), "plain\n");
}

TEST(ReplacingFile, FullDiskLeavesTheOldFile) {
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, "old\n"));
    bool committed = true;
    std::string problem;
    {
        FileSizeLimit full(4096);
        ReplacingFile file(path);
        ASSERT_TRUE(file.is_open());
        file.stream() << std::string(200000, 'x');
        committed = file.commit();
        problem = file.problem();
    }
    EXPECT_FALSE(committed);
    EXPECT_NE(problem.find("write failed"), std::string::npos) << problem;
    EXPECT_EQ(content(path), "old\n");
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
}

}  // namespace
