#include "tests/support/edge_numbers.h"

#include <cstring>
#include <limits>

const std::vector<EdgeNumber>& edge_numbers() {
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    constexpr float kTinyFloat = std::numeric_limits<float>::denorm_min();
    static const std::vector<EdgeNumber> numbers = {
        {"1e-400", 0.0, 0.0f},
        {"-1e-400", -0.0, -0.0f},
        {"4.9e-324", kTiny, 0.0f},
        // Half the smallest subnormal is about 2.47e-324: above it the
        // nearest value is that subnormal, below it 0.
        {"2.5e-324", kTiny, 0.0f},
        {"2e-324", 0.0, 0.0f},
        {"-2.5e-320", -2.5e-320, -0.0f},
        {"1e-45", 1e-45, kTinyFloat},
        {"-1e-50", -1e-50, -0.0f},
        // The largest float written with eight digits, which rounds to it.
        {"3.4028235e38", 3.4028235e38, std::numeric_limits<float>::max()},
        {"3.5e38", 3.5e38, std::nullopt},
        {"-1e39", -1e39, std::nullopt},
        {"1.7976931348623158e308", std::numeric_limits<double>::max(), std::nullopt},
        {"1.8e308", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"-1e400", std::nullopt, std::nullopt},
    };
    return numbers;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
