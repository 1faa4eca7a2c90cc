#pragma once

#include <iostream>
#include <sstream>

// While it exists, standard output goes nowhere: the progress lines of what a
// benchmark times would swamp its table.
struct QuietCout {
    QuietCout() : old(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietCout() { std::cout.rdbuf(old); }
    QuietCout(const QuietCout&) = delete;
    QuietCout& operator=(const QuietCout&) = delete;

    std::ostringstream sink;
    std::streambuf* old;
};
