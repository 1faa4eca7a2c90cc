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

namespace {

// Unbuffered-by-the-C-library output to a file descriptor, remembering the
// first failed write so that the caller can report it.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : m_fd(fd), m_buffer(1 << 16) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    // 0 while every write has succeeded, else the errno of the first failure.
    int error() const { return m_error; }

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
        while (n > 0) {
            const ssize_t written = ::write(m_fd, s, n);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : ENOSPC;
                return false;
            }
            s += written;
            n -= static_cast<size_t>(written);
        }
        return true;
    }

    int m_fd;
    std::vector<char> m_buffer;
    int m_error = 0;
};

// The file that writing to path reaches: links followed one by one (the last
// one may point to a file that does not exist yet). False when the links do
// not end.
bool link_target(std::string path, std::string& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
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
    return false;
}

std::string with_reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

struct ReplacingFile::Impl {
    std::string target;     // the file to replace
    std::string temporary;  // beside it; empty when not created
    int fd = -1;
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
        if (!temporary.empty()) ::unlink(temporary.c_str());
        temporary.clear();
    }

    bool open(const std::string& path) {
        if (path.empty()) return fail("no file name");
        if (!link_target(path, target)) return fail(with_reason("cannot follow its links", ELOOP));
        if (is_non_regular_file(target, problem)) return false;
        struct stat st;
        const bool exists = ::stat(target.c_str(), &st) == 0;
        // The old file is replaced, not written to, so its own permission
        // is checked here as opening it for writing would have done.
        if (exists && ::access(target.c_str(), W_OK) != 0)
            return fail(with_reason("cannot write", errno));
        // A name no other writer uses: this process's id and a running count.
        static unsigned counter = 0;
        for (;;) {
            temporary =
                target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            temporary.clear();
            return fail(with_reason("cannot create a temporary file beside it", error));
        }
        if (exists && ::fchmod(fd, st.st_mode & 0777) != 0)
            return fail(with_reason("cannot give the new file the old one's permissions", errno));
        buffer = std::make_unique<DescriptorBuffer>(fd);
        stream.rdbuf(buffer.get());
        return true;
    }

    bool commit() {
        if (fd < 0) return false;
        stream.flush();
        if (buffer->error() != 0) return fail(with_reason("write failed", buffer->error()));
        if (!stream) return fail("write failed");
        if (::fsync(fd) != 0) return fail(with_reason("write failed", errno));
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) return fail(with_reason("write failed", errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return fail(with_reason("cannot put the new file in place", errno));
        temporary.clear();
        stream.rdbuf(nullptr);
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
