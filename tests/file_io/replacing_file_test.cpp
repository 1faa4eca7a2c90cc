// Writing a file whole or not at all: the new content replaces the old file
// only when all of it was written; every failure leaves the old file and the
// directory as they were.
#include "file_io/replacing_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <string>

#include "tests/support/case_name.h"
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

// Each test runs once with each kind of temporary file: one without a name
// (where the file system has them) and a named one, as on file systems
// without; m_dir is a directory of the test's own.
class EachTemporaryKind : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ReplacingFile::use_unnamed_temporaries(unnamed());
        m_dir = make_temp_dir();
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { ReplacingFile::use_unnamed_temporaries(true); }
    bool unnamed() const { return GetParam(); }

    std::string m_dir;
};

INSTANTIATE_TEST_SUITE_P(ReplacingFile, EachTemporaryKind, ::testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Unnamed" : "Named");
                         });

TEST_P(EachTemporaryKind, CommitReplacesTheFileAndKeepsItsPermissions) {
    const std::string& dir = m_dir;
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

TEST_P(EachTemporaryKind, WithoutCommitTheOldFileStays) {
    const std::string& dir = m_dir;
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

TEST_P(EachTemporaryKind, LinkIsFollowedAndStaysALink) {
    const std::string& dir = m_dir;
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

// What the link at path holds; empty when it is no link.
std::string link_text(const std::string& path) {
    char text[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), text, sizeof(text));
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// A link out.txt, owned by link_owner, in a directory of its own; the
// process is root.
struct SharedLinkCase {
    const char* name;
    mode_t dir_mode;   // of the link's directory
    uid_t dir_owner;   // of the link's directory
    uid_t link_owner;  // of out.txt
    bool hop;          // out.txt is root's link, in a directory only root may write, to
                       // another link, in a directory as dir_mode and dir_owner say
                       // and owned by link_owner, which points to the file
    bool file_exists;  // the file the links point to exists
    bool followed;
};

// A link in a directory that anyone may write and that has the sticky bit
// (such as /tmp) is followed only when it belongs to this process's user or
// to the directory's owner, as Linux has it where fs.protected_symlinks is
// set, and here whatever the setting: another user cannot send the write to
// a file of this user's, nor have it create one anywhere. A refused link is
// a file that cannot be written: nothing is created, nothing changes.
TEST_P(EachTemporaryKind, LinkInASharedStickyDirectoryIsFollowedOnlyWhereItsOwnerMay) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const SharedLinkCase cases[] = {
        {"nobody's link", 01777, 0, 65534, false, true, false},
        {"nobody's link to a missing file", 01777, 0, 65534, false, false, false},
        {"nobody's link in a directory of user 1234", 01777, 1234, 65534, false, true, false},
        {"root's link to nobody's link", 01777, 0, 65534, true, true, false},
        {"root's link", 01777, 0, 0, false, true, true},
        {"root's link to a missing file", 01777, 0, 0, false, false, true},
        {"link of the directory's owner", 01777, 1234, 1234, false, true, true},
        {"nobody's link without the sticky bit", 0777, 0, 65534, false, true, true},
        {"nobody's link where only root may write", 01755, 0, 65534, false, true, true},
        {"root's link to nobody's link where only root may write", 01755, 0, 65534, true, true,
         true},
    };
    const std::string data = m_dir + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    int round = 0;
    for (const SharedLinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(round++);
        const std::string file = data + "/" + n + ".txt";
        if (c.file_exists) {
            ASSERT_TRUE(write_text_file(file, "secret\n"));
            ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        }
        const std::set<std::string> data_before = directory_listing(data);
        // The directory of the link that the rule is about, and that link.
        const std::string shared = m_dir + "/" + n;
        const std::string shared_link = shared + (c.hop ? "/hop" : "/out.txt");
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(symlink(file.c_str(), shared_link.c_str()), 0);
        ASSERT_EQ(lchown(shared_link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chown(shared.c_str(), c.dir_owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.dir_mode), 0);
        std::string path = shared + "/out.txt";
        if (c.hop) {
            path = m_dir + "/" + n + "-hop/out.txt";
            ASSERT_EQ(mkdir((m_dir + "/" + n + "-hop").c_str(), 0755), 0);
            ASSERT_EQ(symlink(shared_link.c_str(), path.c_str()), 0);
        }

        ReplacingFile writer(path);
        EXPECT_EQ(writer.is_open(), c.followed) << "refused before anything is created";
        writer.stream() << "new\n";
        const bool committed = writer.commit();
        EXPECT_EQ(committed, c.followed) << writer.problem();
        if (c.followed) {
            EXPECT_EQ(content(file), "new\n");
        } else {
            EXPECT_EQ(writer.problem(),
                      "the link " + shared_link +
                          " is not followed: it lies in a directory that anyone may write and "
                          "that has the sticky bit (" +
                          shared + "), and belongs to user 65534, neither this process's user " +
                          "(0) nor the directory's owner (" + std::to_string(c.dir_owner) + ")");
            if (c.file_exists) {
                EXPECT_EQ(content(file), "secret\n");
            }
            EXPECT_EQ(directory_listing(data), data_before) << "nothing is created";
        }
        // The links stay links, to where they pointed, and nothing else is
        // left beside them.
        EXPECT_EQ(link_text(shared_link), file);
        EXPECT_EQ(directory_listing(shared),
                  std::set<std::string>{shared_link.substr(shared.size() + 1)});
        if (c.hop) {
            EXPECT_EQ(link_text(path), shared_link);
            EXPECT_EQ(directory_listing(m_dir + "/" + n + "-hop"),
                      std::set<std::string>{"out.txt"});
        }
    }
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

TEST_P(EachTemporaryKind, FullDiskLeavesTheOldFile) {
    const std::string& dir = m_dir;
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

// True when text is well-formed UTF-8: no character is cut in two.
bool is_whole_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80       ? 1
                              : lead >> 5 == 6  ? 2
                              : lead >> 4 == 14 ? 3
                              : lead >> 3 == 30 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Every name the file system takes can be written: the temporary file's name
// never grows beyond the longest name, and is cut between characters.
TEST_P(EachTemporaryKind, LongestNamesAreWritten) {
    const std::string& top = m_dir;
    const long limit = pathconf(top.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    const size_t longest = static_cast<size_t>(limit);
    std::string characters;  // two bytes each
    while (characters.size() + 2 < longest) characters += "\xc3\xa9";
    // The same characters at odd and at even places, so that one of the two
    // names has a character wherever the temporary name is cut.
    const std::string names[] = {std::string(longest, 'n'), "a" + characters,
                                 characters + std::string(longest - characters.size(), 'b')};
    int round = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ASSERT_EQ(name.size(), longest);
        const std::string dir = top + "/" + std::to_string(round++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(write_text_file(path, "old\n")) << "the file system takes the name";
        ReplacingFile file(path);
        ASSERT_TRUE(file.is_open()) << file.problem();
        file.stream() << "new\n";
        for (const std::string& entry : directory_listing(dir)) {
            EXPECT_LE(entry.size(), longest);
            EXPECT_TRUE(is_whole_utf8(entry)) << entry;
        }
        ASSERT_TRUE(file.commit()) << file.problem();
        EXPECT_EQ(content(path), "new\n");
        EXPECT_EQ(directory_listing(dir), std::set<std::string>{name});
    }
}

// Whether files without a name can be made in dir.
bool has_unnamed_files(const std::string& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// What a write in a child process gave.
struct ChildWrite {
    int exit_code = -1000;  // -1000: the child did not exit
    std::string problem;    // ReplacingFile::problem after the commit
};

constexpr int kChildCannotBecomeNobody = 90;
constexpr int kChildCannotReachTheFile = 91;

// Writes text over path with a ReplacingFile in a child process acting as
// the user and group nobody (65534), under a file-size limit when size_limit
// is not 0 (a longer write fails). Exit code 0 when committed, 1 when not.
ChildWrite write_as_nobody(const std::string& path, const std::string& text, bool unnamed,
                           rlim_t size_limit = 0) {
    ChildWrite result;
    int report[2];
    if (pipe(report) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(kChildCannotBecomeNobody);
        const std::string dir = path.substr(0, path.rfind('/'));
        if (access(dir.c_str(), X_OK) != 0) _exit(kChildCannotReachTheFile);
        if (size_limit != 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = size_limit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ReplacingFile::use_unnamed_temporaries(unnamed);
        ReplacingFile file(path);
        file.stream() << text;
        const bool committed = file.commit();
        const std::string& problem = file.problem();
        if (write(report[1], problem.data(), problem.size()) < 0) _exit(2);
        _exit(committed ? 0 : 1);
    }
    close(report[1]);
    char buf[256];
    for (ssize_t n; (n = read(report[0], buf, sizeof(buf))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.problem.append(buf, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

// A directory only root may write in, with a file only root may write in
// it unless the case says otherwise; nobody tries to write the file.
struct OtherUserCase {
    const char* name;
    mode_t dir_mode;      // of the directory, owned by root
    mode_t file_mode;     // of out.txt, owned by root; 0: there is none
    const char* problem;  // empty: the file is written; else a piece of the reason
};

TEST_P(EachTemporaryKind, FileThatMayBeWrittenIsWrittenInPlaceWhereItCannotBeReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const OtherUserCase cases[] = {
        {"writable file in a directory it may not write", 0755, 0666, ""},
        // The directory takes the temporary file, but the sticky bit keeps
        // anyone but root's own processes from renaming over root's file.
        {"root's writable file in a sticky directory", 01777, 0666, ""},
        {"new file in a directory it may not write", 0755, 0,
         "cannot create a temporary file beside it: Permission denied"},
        {"file it may not write", 0777, 0644, "cannot write: Permission denied"},
        {"file it may not write in a directory it may not write", 0755, 0644,
         "cannot write: Permission denied"},
    };
    const std::string& top = m_dir;
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);
    int round = 0;
    for (const OtherUserCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = top + "/" + std::to_string(round++);
        const std::string path = dir + "/out.txt";
        const std::string old_text = "old content, longer than the new one\n";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        struct stat before {};
        if (c.file_mode != 0) {
            ASSERT_TRUE(write_text_file(path, old_text));
            ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
            ASSERT_EQ(stat(path.c_str(), &before), 0);
        }
        ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
        const ChildWrite r = write_as_nobody(path, "new\n", unnamed());
        if (r.exit_code == kChildCannotReachTheFile)
            GTEST_SKIP() << "the temporary directory is closed to other users";
        ASSERT_NE(r.exit_code, kChildCannotBecomeNobody);
        const bool written = *c.problem == '\0';
        EXPECT_EQ(r.exit_code, written ? 0 : 1) << r.problem;
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        if (c.file_mode == 0) {
            EXPECT_EQ(directory_listing(dir), std::set<std::string>{});
            continue;
        }
        EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
        EXPECT_EQ(content(path), written ? "new\n" : old_text);
        // Written in place: the same file, its owner and mode untouched.
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, c.file_mode);
    }
}

// A write in place cannot keep the old content once it has begun; a failure
// leaves the beginning of the new content alone, not mixed with the rest of
// the old content.
TEST(ReplacingFile, FailedWriteInPlaceLeavesOnlyNewContent) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, std::string(10000, 'o')));
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const ChildWrite r = write_as_nobody(path, std::string(200000, 'n'), true, 4096);
    if (r.exit_code == kChildCannotReachTheFile)
        GTEST_SKIP() << "the temporary directory is closed to other users";
    EXPECT_EQ(r.exit_code, 1) << r.problem;
    EXPECT_NE(r.problem.find("write failed"), std::string::npos) << r.problem;
    const std::string text = content(path);
    EXPECT_LE(text.size(), 4096u);
    EXPECT_EQ(text, std::string(text.size(), 'n'));
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
}

// Root replacing another user's file gives the new file that user, the
// file's group and its mode, set-user-ID and set-group-ID bits included.
// Another user (nobody, in a directory anyone may write) keeps the new file
// and may give it only its own group; a set-user-ID or set-group-ID bit
// stays only where the owner or the group was kept: a program set to run as
// user 1234 must not come to run as nobody.
TEST_P(EachTemporaryKind, ReplacedFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    struct Owned {
        bool by_nobody;  // nobody replaces the file, else root
        uid_t owner;     // of the old file
        gid_t group;
        mode_t mode;
        uid_t new_owner;  // of the new file
        gid_t new_group;
        mode_t new_mode;
    };
    const Owned files[] = {
        {false, 65534, 65534, 0600, 65534, 65534, 0600},
        {false, 0, 65534, 02640, 0, 65534, 02640},
        {false, 65534, 0, 04604, 65534, 0, 04604},
        {true, 1234, 1234, 04777, 65534, 65534, 0777},
        {true, 1234, 65534, 02777, 65534, 65534, 02777},
        {true, 1234, 1234, 06777, 65534, 65534, 0777},
        {true, 1234, 65534, 06777, 65534, 65534, 02777},
    };
    for (const Owned& f : files) {
        SCOPED_TRACE(testing::Message() << (f.by_nobody ? "nobody" : "root") << " replacing "
                                        << f.owner << ":" << f.group << " " << std::oct << f.mode);
        // nobody may create and rename files in the directory.
        ASSERT_EQ(chmod(m_dir.c_str(), f.by_nobody ? 0777 : 0700), 0);
        const std::string path = m_dir + "/out.txt";
        ASSERT_TRUE(write_text_file(path, "old\n"));
        ASSERT_EQ(chown(path.c_str(), f.owner, f.group), 0);
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        if (f.by_nobody) {
            const ChildWrite r = write_as_nobody(path, "new\n", unnamed());
            if (r.exit_code == kChildCannotReachTheFile)
                GTEST_SKIP() << "the temporary directory is closed to other users";
            ASSERT_NE(r.exit_code, kChildCannotBecomeNobody);
            ASSERT_EQ(r.exit_code, 0) << r.problem;
        } else {
            ReplacingFile file(path);
            file.stream() << "new\n";
            ASSERT_TRUE(file.commit()) << file.problem();
        }
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
        EXPECT_EQ(after.st_uid, f.new_owner);
        EXPECT_EQ(after.st_gid, f.new_group);
        EXPECT_EQ(after.st_mode & 07777, f.new_mode);
        EXPECT_EQ(content(path), "new\n");
        EXPECT_EQ(directory_listing(m_dir), std::set<std::string>{"out.txt"});
    }
}

struct SignalCase {
    const char* name;
    int signal;
    bool unnamed;  // an unnamed temporary file where the file system has them
    bool ignored;  // the writer ignores the signal
};
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

// A writer ended by a signal in the middle of a large file leaves the old
// file and no temporary file: an unnamed one vanishes with the process
// (whatever ends it), a named one is removed before the signal takes
// effect. A signal the writer ignores stays ignored.
TEST_P(EndedBySignal, LeavesTheOldFileAndNoTemporaryFile) {
    const SignalCase& c = GetParam();
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, "old\n"));
    const bool unnamed_here = c.unnamed && has_unnamed_files(dir);
    if (c.signal == SIGKILL && !unnamed_here)
        GTEST_SKIP() << "no unnamed files here, and nothing removes a named one on SIGKILL";
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(hold[1]);
        prctl(PR_SET_DUMPABLE, 0);  // no core file from SIGQUIT or SIGXFSZ
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (c.signal != SIGKILL) signal(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
        if (c.signal == SIGXFSZ) {
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 100000;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ReplacingFile::use_unnamed_temporaries(c.unnamed);
        ReplacingFile file(path);
        if (!file.is_open()) _exit(2);
        file.stream() << std::string(1 << 20, 'x') << std::flush;
        if (write(ready[1], "w", 1) != 1) _exit(3);
        char b;
        while (read(hold[0], &b, 1) < 0 && errno == EINTR) {
        }
        _exit(file.commit() ? 0 : 4);
    }
    close(ready[1]);
    close(hold[0]);
    if (c.signal != SIGXFSZ) {
        pollfd p{ready[0], POLLIN, 0};
        char b = 0;
        const bool writing = poll(&p, 1, 60000) == 1 && read(ready[0], &b, 1) == 1;
        EXPECT_TRUE(writing);
        EXPECT_EQ(directory_listing(dir).size(), unnamed_here ? 1u : 2u)
            << "while written, a temporary file has a name only where it must";
        kill(pid, writing ? c.signal : SIGKILL);
    }
    close(hold[1]);  // lets a writer that is still there finish
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    if (c.ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(content(path), std::string(1 << 20, 'x'));
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(content(path), "old\n");
    }
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(ReplacingFile, EndedBySignal,
                         ::testing::Values(SignalCase{"SIGKILL, unnamed", SIGKILL, true, false},
                                           SignalCase{"SIGTERM, unnamed", SIGTERM, true, false},
                                           SignalCase{"SIGXFSZ, unnamed", SIGXFSZ, true, false},
                                           SignalCase{"SIGTERM, named", SIGTERM, false, false},
                                           SignalCase{"SIGINT, named", SIGINT, false, false},
                                           SignalCase{"SIGHUP, named", SIGHUP, false, false},
                                           SignalCase{"SIGQUIT, named", SIGQUIT, false, false},
                                           SignalCase{"SIGXFSZ, named", SIGXFSZ, false, false},
                                           SignalCase{"SIGINT ignored, named", SIGINT, false,
                                                      true}),
                         case_name<SignalCase>);

// The signals' actions are changed only while a named temporary file exists.
TEST_P(EachTemporaryKind, SignalActionsComeBackAfterTheWrite) {
    const bool named = !(unnamed() && has_unnamed_files(m_dir));
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    {
        ReplacingFile file(m_dir + "/out.txt");
        file.stream() << "new\n";
        struct sigaction during {};
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &during), 0);
        if (before.sa_handler == SIG_DFL) {
            EXPECT_EQ(during.sa_handler != SIG_DFL, named);
        }
        ASSERT_TRUE(file.commit()) << file.problem();
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
