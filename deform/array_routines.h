#pragma once

// Small routines over plain arrays of doubles used by the solver loops.

#include <vector>

// Largest absolute value of values[0..count-1], starting from 0 (0 for count 0).
double max_abs(const double* values, int count);

// Sum of the squares of values[0..count-1].
double sum_squares(const double* values, int count);

// out[i] = a[i] + b[i] for i = 0..count-1.
//   out  count doubles (out), a, b  count doubles each (in)
void add_arrays(double* out, const double* a, const double* b, int count);

// Largest entry of a, the search starting from -1e9.
double max_entry(const std::vector<double>& a);

// Predicted decrease of the energy for a damped step: the sum over i of
// (mu * dp[i] + g[i]) * dp[i], the denominator of the gain ratio.
//   dp  n step values (in), mu  damping, g  n values of minus the gradient (in)
double gain_denominator(const double* dp, double mu, const double* g, int n);
