#pragma once

#include <cstdlib>

// True when an X display is named; window tests skip without one.
inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}
