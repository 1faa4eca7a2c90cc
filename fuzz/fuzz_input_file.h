#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The readers under test take a path, so every fuzz input is written to one
// file per process first. Standard output and standard error of the C++
// streams are silenced (the readers' messages would flood the log), while the
// sanitizers keep reporting on the raw error descriptor.

// Writes data to this process's input file, whose name ends in extension
// (for example ".off"), and returns its path. Aborts when the file cannot be
// written: a fuzz run without its input file tests nothing.
//   data       input bytes
//   size       number of bytes
//   extension  suffix of the file name, possibly empty
std::string write_fuzz_input(const uint8_t* data, size_t size, const std::string& extension);

// Aborts with a message on the raw error descriptor when ok is false; a broken
// invariant is reported by the fuzzer as a crash with this input.
//   ok    the invariant
//   what  what it states
void fuzz_check(bool ok, const char* what);
