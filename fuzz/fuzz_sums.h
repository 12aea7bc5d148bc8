// Shared by the harnesses of the sums entries: each must make the draws of
// the entry it stands for, bit for bit, with the same host calls (the
// scripted host's log, compared bit for bit), and add up what it stores as
// R's sum() does.
#ifndef KESTRIUM_FUZZ_SUMS_H
#define KESTRIUM_FUZZ_SUMS_H

#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.h"

// Whether x[0..n) and y[0..n) hold the same bits.
inline bool same_values(const double *x, const double *y, std::size_t n)
{
    return n == 0 || std::memcmp(x, y, n * sizeof(double)) == 0;
}

// sum(x) as R takes it: long double in index order, rounded to double
// (the sums here, of at most 64 values within [0, 1] or NaN, are finite or
// NaN, never beyond the largest double).
inline double r_sum_of(const double *x, std::size_t n)
{
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i];
    return static_cast<double>(s);
}

#endif
