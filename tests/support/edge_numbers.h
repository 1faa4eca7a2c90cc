#pragma once

#include <optional>
#include <vector>

// Numbers at the ends of the ranges of double and float, and what every
// reader of the program makes of them: a number too small for its type reads
// as the nearest value of the type (0 with the number's sign, or a
// subnormal); one whose nearest value would be infinite is refused.
struct EdgeNumber {
    const char* token;                // the number as a file writes it
    std::optional<double> as_double;  // read as a double; nothing: refused
    std::optional<float> as_float;    // read as a float; nothing: refused
};

// The table: zeros and subnormals from numbers too small, the largest values
// and numbers beyond them, each with both signs somewhere.
const std::vector<EdgeNumber>& edge_numbers();

// True when a and b are the same value with the same sign, so 0 and -0 differ.
bool same_bits(double a, double b);
