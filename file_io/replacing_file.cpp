#include "file_io/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <streambuf>
#include <vector>

#include "file_io/regular_file.h"
#include "file_io/removal_on_signal.h"

namespace {

// Unbuffered-by-the-C-library output to a file descriptor, remembering the
// first failed write so that the caller can report it.
class DescriptorBuffer : public std::streambuf {
public:
    //   fd           where the bytes go
    //   empty_first  empty the file right before its first bytes are written
    //                (a file written in place keeps its old content until then)
    DescriptorBuffer(int fd, bool empty_first)
        : m_fd(fd), m_empty_first(empty_first), m_buffer(1 << 16) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    // 0 while every write has succeeded, else the errno of the first failure.
    int error() const { return m_error; }
    // Bytes written to the file so far.
    off_t written() const { return m_written; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        if (!drain() || !write_all(s, static_cast<size_t>(n))) return 0;
        return n;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const bool ok = write_all(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return ok;
    }

    bool write_all(const char* s, size_t n) {
        if (m_error != 0 || m_fd < 0) return m_error == 0 && n == 0;
        if (n > 0 && m_empty_first) {
            m_empty_first = false;
            if (::ftruncate(m_fd, 0) != 0) {
                m_error = errno;
                return false;
            }
        }
        while (n > 0) {
            const ssize_t written = ::write(m_fd, s, n);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : ENOSPC;
                return false;
            }
            s += written;
            n -= static_cast<size_t>(written);
            m_written += written;
        }
        return true;
    }

    int m_fd;
    bool m_empty_first;
    std::vector<char> m_buffer;
    int m_error = 0;
    off_t m_written = 0;
};

std::string with_reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The directory that holds the last part of path.
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link at path (status link) may be followed, by the rule that
// Linux applies where fs.protected_symlinks is set, here whatever the
// machine's setting: in a directory that anyone may write and that has the
// sticky bit (such as /tmp), only a link of this process's user or of the
// directory's owner is followed, so that another user's link cannot send the
// write to a file of this user's. Empty when it may, else the reason.
std::string refused_link(const std::string& path, const struct stat& link) {
    const std::string dir = directory_of(path);
    const std::string refused = "the link " + path + " is not followed";
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return with_reason(refused, errno);
    if ((st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return "";
    if (link.st_uid == ::geteuid() || link.st_uid == st.st_uid) return "";
    return refused +
           ": it lies in a directory that anyone may write and that has the sticky bit (" + dir +
           "), and belongs to user " + std::to_string(link.st_uid) +
           ", neither this process's user (" + std::to_string(::geteuid()) +
           ") nor the directory's owner (" + std::to_string(st.st_uid) + ")";
}

// The file that writing to path reaches: links followed one by one (the last
// one may point to a file that does not exist yet). False with the reason in
// problem when the links do not end or one of them may not be followed.
bool link_target(std::string path, std::string& target, std::string& problem) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        problem = refused_link(path, st);
        if (!problem.empty()) return false;
        std::vector<char> text(PATH_MAX);
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n <= 0 || static_cast<size_t>(n) >= text.size()) {
            target = path;
            return true;
        }
        std::string to(text.data(), static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (to[0] != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
        path = to;
    }
    problem = with_reason("cannot follow its links", ELOOP);
    return false;
}

bool g_unnamed_temporaries = true;
unsigned g_name_count = 0;  // makes each temporary name of this process new

// The longest file name the directory takes.
long name_limit(int dir) {
    const long limit = ::fpathconf(dir, _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

// A name for a temporary file beside the file called base that no other
// writer uses and the directory takes: base, cut short when the whole would
// be longer than limit bytes (never inside a UTF-8 character), then ".tmp",
// this process's id, "-" and a count.
std::string temporary_name(const std::string& base, long limit) {
    const std::string tail =
        ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_name_count++);
    size_t keep = base.size();
    if (static_cast<long>(keep + tail.size()) > limit) {
        keep =
            limit > static_cast<long>(tail.size()) ? static_cast<size_t>(limit) - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    }
    return base.substr(0, keep) + tail;
}

// Where /proc shows the open file fd; linking that name gives an unnamed
// file a name.
std::string descriptor_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Opens the existing regular file name in dir for writing, without emptying
// it. Returns the descriptor, or -1 with the reason in problem.
int open_in_place(int dir, const std::string& name, std::string& problem) {
    // O_NONBLOCK: should a FIFO have taken the name since it was checked,
    // opening it fails instead of waiting for a reader. O_NOFOLLOW: the name
    // is no link (links were followed up to it), and a link put there since
    // by another user is not followed either.
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = with_reason("cannot write", errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = "not a regular file";
        return -1;
    }
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        problem = with_reason("cannot write", errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the whole content of from (read from its start) to to, from its
// current place. False with the reason in error.
bool copy_content(int from, int to, int& error) {
    std::vector<char> block(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) return true;
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : ENOSPC;
                return false;
            }
            done += put;
        }
    }
}

// Gives the new file fd the owner and group of the old file where this
// process may set them (another user's file stays that user's when root
// replaces it; others keep the file and may still give it the old group),
// then the old file's mode, without the set-user-ID or set-group-ID bit
// whose owner or group could not be kept. False with the reason in error.
bool keep_owner_and_mode(int fd, const struct stat& old, int& error) {
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        error = errno;
        return false;
    }
    // EPERM: not allowed; EINVAL: an owner this process's user namespace
    // does not know.
    const auto not_allowed = [] { return errno == EPERM || errno == EINVAL; };
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (!not_allowed()) {
            error = errno;
            return false;
        }
        if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 &&
            !not_allowed()) {
            error = errno;
            return false;
        }
    }
    // After the owner: changing it clears the set-user-ID and set-group-ID
    // bits. Each is given back only where its owner or group was kept, as
    // `cp -p` does: a program set to run as one user or group must not come
    // to run as another.
    if (::fstat(fd, &now) != 0) {
        error = errno;
        return false;
    }
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if (::fchmod(fd, mode) != 0 && errno != EPERM) {
        error = errno;
        return false;
    }
    return true;
}

// Errors by which the directory refuses this process a new file or the
// replacement of a name, while the file itself may still be writable: no
// write permission on the directory, another user's file in a directory
// with the sticky bit (such as /tmp), a file that is a mount point.
bool is_refusal(int error) {
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV;
}

}  // namespace

struct ReplacingFile::Impl {
    // How the content reaches the file.
    enum class Way {
        unnamed,   // a file without a name in the directory, linked in at the end
        named,     // a temporary file beside it, renamed over it at the end
        in_place,  // the file itself
    };

    std::string target;  // the file to replace, links followed
    std::string name;    // its last part
    int dir = -1;        // its directory
    bool exists = false;
    struct stat old {};  // the file's status when it exists
    Way way = Way::unnamed;
    int fd = -1;
    std::string temporary;  // name of the temporary file in dir; empty when none
    int removal = -1;       // its place among the names a signal removes
    std::unique_ptr<DescriptorBuffer> buffer;
    std::ostream stream{nullptr};
    std::string problem;

    bool fail(const std::string& why) {
        problem = why;
        discard();
        return false;
    }

    void discard() {
        stream.rdbuf(nullptr);
        if (fd >= 0) ::close(fd);
        fd = -1;
        drop_temporary();
        if (dir >= 0) ::close(dir);
        dir = -1;
    }

    void drop_temporary() {
        if (!temporary.empty()) ::unlinkat(dir, temporary.c_str(), 0);
        temporary.clear();
        forget_removal_on_signal(removal);
        removal = -1;
    }

    bool open(const std::string& path) {
        if (path.empty()) return fail("no file name");
        std::string why;
        if (!link_target(path, target, why)) return fail(why);
        if (is_non_regular_file(target, problem)) return false;
        exists = ::stat(target.c_str(), &old) == 0;
        // The old file is replaced, not written to, so its own permission
        // is checked here as opening it for writing would have done.
        if (exists && ::access(target.c_str(), W_OK) != 0)
            return fail(with_reason("cannot write", errno));
        const size_t slash = target.rfind('/');
        name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name.empty()) return fail(with_reason("cannot create it", EISDIR));
        // Every later step names the file within this directory, so only
        // the last part of a long path is ever made longer.
        dir = ::open(directory_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return fail(with_reason("cannot create a temporary file beside it", errno));

        int error = 0;
        if (g_unnamed_temporaries && open_unnamed()) {
            way = Way::unnamed;
        } else if (open_named(error)) {
            way = Way::named;
        } else if (exists && is_refusal(error)) {
            way = Way::in_place;
            fd = open_in_place(dir, name, why);
            if (fd < 0) return fail(why);
        } else {
            return fail(with_reason("cannot create a temporary file beside it", error));
        }
        // While it is written, the new content is open to no one the old
        // content was closed to.
        if (way != Way::in_place && exists && ::fchmod(fd, old.st_mode & 0777) != 0 &&
            errno != EPERM)
            return fail(with_reason("cannot give the new file the old one's permissions", errno));
        buffer = std::make_unique<DescriptorBuffer>(fd, way == Way::in_place);
        stream.rdbuf(buffer.get());
        return true;
    }

    // A file in dir without a name; the kernel frees it whenever the process
    // ends before it is linked in.
    bool open_unnamed() {
        fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        // It gets its name through /proc; without that it never could.
        struct stat st;
        if (::stat(descriptor_path(fd).c_str(), &st) == 0) return true;
        ::close(fd);
        fd = -1;
        return false;
    }

    // A new temporary file beside the file, removed should a signal end the
    // run. False with the reason in error.
    bool open_named(int& error) {
        const long limit = name_limit(dir);
        for (;;) {
            const std::string candidate = temporary_name(name, limit);
            int slot = -1;
            int opened = -1;
            int open_error = 0;
            {
                // Named for removal before it can exist, so that a signal
                // finds the name whichever thread takes it. Nothing in here
                // allocates memory: a signal's handler on another thread
                // waits for this to end, and may hold the allocator's lock.
                const EndSignalsHeld held;
                slot = remove_on_signal(dir, candidate);
                opened =
                    ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                open_error = errno;
                // Another file's name (EEXIST) must not be removed.
                if (opened < 0) forget_removal_on_signal(slot);
            }
            if (opened >= 0) {
                fd = opened;
                temporary = candidate;
                removal = slot;
                return true;
            }
            if (open_error != EEXIST) {
                error = open_error;
                return false;
            }
        }
    }

    // Gives the finished temporary file the file's name. False with the
    // reason in error; the temporary file then has no name any more.
    bool put_in_place(int& error) {
        if (way == Way::unnamed) return link_in_place(error);
        int rename_error = 0;
        {
            const EndSignalsHeld held;
            if (::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) {
                forget_removal_on_signal(removal);
            } else {
                rename_error = errno;
            }
        }
        if (rename_error != 0) {
            error = rename_error;
            drop_temporary();
            return false;
        }
        temporary.clear();
        removal = -1;
        return true;
    }

    // put_in_place for a file without a name: a file cannot be linked over
    // another, so it is linked in under a temporary name first, then renamed.
    bool link_in_place(int& error) {
        const std::string from = descriptor_path(fd);
        const long limit = name_limit(dir);
        for (;;) {
            const std::string candidate = temporary_name(name, limit);
            int link_error = 0;
            int rename_error = 0;
            {
                // Between linking and renaming, a signal waits until both are
                // done, whichever thread takes it: the name is named for
                // removal before it exists, which puts the handler in place
                // (see remove_on_signal). Nothing in here allocates memory,
                // as in open_named.
                const EndSignalsHeld held;
                const int slot = remove_on_signal(dir, candidate);
                if (::linkat(AT_FDCWD, from.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) !=
                    0) {
                    link_error = errno;
                } else if (::renameat(dir, candidate.c_str(), dir, name.c_str()) != 0) {
                    rename_error = errno;
                    ::unlinkat(dir, candidate.c_str(), 0);
                }
                forget_removal_on_signal(slot);
            }
            if (link_error == EEXIST) continue;
            error = link_error != 0 ? link_error : rename_error;
            return error == 0;
        }
    }

    // Writes the finished content over the file itself, whose name this
    // process may not replace.
    bool copy_in_place(int refused) {
        std::string why;
        const int to = open_in_place(dir, name, why);
        if (to < 0) return fail(with_reason("cannot put the new file in place", refused));
        int error = 0;
        bool copied = false;
        if (::ftruncate(to, 0) != 0) {
            error = errno;
        } else if (copy_content(fd, to, error)) {
            copied = ::fsync(to) == 0;
            if (!copied) error = errno;
        }
        if (::close(to) != 0 && copied) {
            error = errno;
            copied = false;
        }
        if (!copied) return fail(with_reason("write failed", error));
        return true;
    }

    bool commit() {
        if (fd < 0) return false;
        stream.flush();
        if (buffer->error() != 0) return fail(with_reason("write failed", buffer->error()));
        if (!stream) return fail("write failed");
        int error = 0;
        if (way == Way::in_place) {
            // Nothing written still empties the file.
            if (::ftruncate(fd, buffer->written()) != 0)
                return fail(with_reason("write failed", errno));
        } else if (exists && !keep_owner_and_mode(fd, old, error)) {
            return fail(with_reason("cannot give the new file the old one's permissions", error));
        }
        if (::fsync(fd) != 0) return fail(with_reason("write failed", errno));
        if (way != Way::in_place && !put_in_place(error)) {
            if (!is_refusal(error))
                return fail(with_reason("cannot put the new file in place", error));
            if (!copy_in_place(error)) return false;
        }
        // The content is on the disk already, so closing cannot lose it.
        stream.rdbuf(nullptr);
        discard();
        problem.clear();
        return true;
    }
};

ReplacingFile::ReplacingFile(const std::string& path) : m_impl(std::make_unique<Impl>()) {
    m_impl->open(path);
}

ReplacingFile::~ReplacingFile() {
    m_impl->discard();
}

bool ReplacingFile::is_open() const {
    return m_impl->fd >= 0;
}

std::ostream& ReplacingFile::stream() {
    return m_impl->stream;
}

bool ReplacingFile::commit() {
    return m_impl->commit();
}

const std::string& ReplacingFile::problem() const {
    return m_impl->problem;
}

void ReplacingFile::use_unnamed_temporaries(bool use) {
    g_unnamed_temporaries = use;
}
