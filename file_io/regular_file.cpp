/*
 * Reads only the file's status, following links, and turns any kind other than a regular file into
 * a short message naming that kind.
 */
#include "file_io/regular_file.h"

#include <sys/stat.h>

bool is_non_regular_file(const std::string& path, std::string& problem) {
    struct stat st;
    // A status that cannot be read returns false, so the later open reports that error.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    const char* kind = "a special file";
    if (S_ISDIR(st.st_mode)) {
        kind = "a directory";
    } else if (S_ISCHR(st.st_mode)) {
        kind = "a character device";
    } else if (S_ISBLK(st.st_mode)) {
        kind = "a block device";
    } else if (S_ISFIFO(st.st_mode)) {
        kind = "a FIFO";
    } else if (S_ISSOCK(st.st_mode)) {
        kind = "a socket";
    }
    problem = std::string("not a regular file (") + kind + ")";
    return true;
}
