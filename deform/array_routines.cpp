/*
 * Single-pass loops over plain double arrays that read exactly count (or n) entries to form
 * maxima, sums and the gain-ratio denominator.
 */
#include "deform/array_routines.h"

#include <cmath>

double max_abs(const double* values, int count) {
    double m = 0.0;
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(values[i]);
        if (a > m) m = a;
    }
    return m;
}

double sum_squares(const double* values, int count) {
    double s = 0.0;
    for (int i = 0; i < count; ++i) s += values[i] * values[i];
    return s;
}

void add_arrays(double* out, const double* a, const double* b, int count) {
    for (int i = 0; i < count; ++i) out[i] = a[i] + b[i];
}

double max_entry(const std::vector<double>& a) {
    // An empty vector, or one whose entries are all below -1e9, returns -1e9.
    double m = -1e9;
    for (double v : a) {
        if (v > m) m = v;
    }
    return m;
}

double gain_denominator(const double* dp, double mu, const double* g, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (mu * dp[i] + g[i]) * dp[i];
    return s;
}
