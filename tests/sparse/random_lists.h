#pragma once

// Random sparse matrices as column lists, for the tests of the sparse products.

#include <algorithm>
#include <cmath>
#include <random>

#include "sparse/ccs_ops.h"

// How random_lists draws a stored value: (u - 0.5) * 2^e with u uniform in
// [0, 1) and e uniform in [-max_exponent, max_exponent]. With `zeros`, one
// more number is drawn per value and about one value in ten becomes a zero,
// half of them +0 and half -0.
struct RandomValues {
    int max_exponent;
    bool zeros;
};

// Random column lists: `columns` lists over `rows` rows, each row stored with
// probability `fill`, in shuffled order, without a row twice in a column
// unless `repeats` (then every non-empty column gets one more entry on a
// random row). Values of widely varied magnitude, so that any other order of
// the sums changes the rounding of some of them. The numbers drawn from rng
// depend only on the arguments, so a seed gives the same lists every run.
inline CcsColumnLists random_lists(std::mt19937& rng, int rows, int columns, double fill,
                                   bool repeats, RandomValues values) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-values.max_exponent, values.max_exponent);
    std::uniform_int_distribution<int> any_row(0, rows - 1);
    CcsColumnLists lists(columns);
    for (auto& list : lists) {
        for (int r = 0; r < rows; ++r) {
            if (unit(rng) >= fill) continue;
            double v = (unit(rng) - 0.5) * std::ldexp(1.0, exponent(rng));
            if (values.zeros) {
                const double kind = unit(rng);
                if (kind < 0.05) v = 0.0;
                if (kind > 0.95) v = -0.0;
            }
            list.push_back({r, v});
        }
        std::shuffle(list.begin(), list.end(), rng);
        if (repeats && !list.empty()) list.push_back({any_row(rng), unit(rng)});
    }
    return lists;
}
