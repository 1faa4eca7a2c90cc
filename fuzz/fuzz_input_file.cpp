#include "fuzz/fuzz_input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

namespace {

// Input files written by this process, removed at exit.
std::set<std::string>& written_paths() {
    static std::set<std::string> paths;
    return paths;
}

void remove_written_paths() {
    for (const std::string& path : written_paths()) std::remove(path.c_str());
}

void silence_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    // A null buffer puts the stream in a failed state: every later write is
    // dropped.
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    // The set must exist before the handler is registered, so that it is
    // destroyed only after the handler ran.
    written_paths();
    std::atexit(remove_written_paths);
}

}  // namespace

std::string write_fuzz_input(const uint8_t* data, size_t size, const std::string& extension) {
    silence_streams();
    const char* base = std::getenv("TMPDIR");
    const std::string path = std::string(base && *base ? base : "/tmp") + "/dg_fuzz_" +
                             std::to_string(static_cast<long>(getpid())) + extension;
    written_paths().insert(path);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && (size == 0 || std::fwrite(data, 1, size, file) == size);
    const bool closed = file != nullptr && std::fclose(file) == 0;
    fuzz_check(ok && closed, "the fuzz input file can be written");
    return path;
}

void fuzz_check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
