// Shared by the harnesses of the sums entries: each must make the draws of
// the entry it stands for, bit for bit, with the same host calls, and add
// up what it stores as R's sum() does.
#ifndef KESTRIUM_FUZZ_SUMS_H
#define KESTRIUM_FUZZ_SUMS_H

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.h"

// The host calls made since the last reset, each function and its
// arguments' bits.
struct LoggedCall {
    int fn;
    std::vector<double> args;
};

inline std::vector<LoggedCall> host_calls()
{
    std::vector<LoggedCall> calls;
    for (int i = 0; i < host_log_size(); ++i) {
        LoggedCall c{host_log_fn(i), {}};
        for (int j = 0; j < host_log_argc(i); ++j)
            c.args.push_back(host_log_arg(i, j));
        calls.push_back(c);
    }
    return calls;
}

inline bool same_calls(const std::vector<LoggedCall> &a, const std::vector<LoggedCall> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].fn != b[i].fn || a[i].args.size() != b[i].args.size())
            return false;
        for (std::size_t j = 0; j < a[i].args.size(); ++j)
            if (!Fenced::same_bits(a[i].args[j], b[i].args[j]))
                return false;
    }
    return true;
}

// Whether x[0..n) and y[0..n) hold the same bits.
inline bool same_values(const double *x, const double *y, std::size_t n)
{
    return n == 0 || std::memcmp(x, y, n * sizeof(double)) == 0;
}

// sum(x) as R takes it: long double in index order, rounded to double (an
// infinity beyond the largest double).
inline double r_sum_of(const double *x, std::size_t n)
{
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i];
    if (s > DBL_MAX)
        return HUGE_VAL;
    if (s < -DBL_MAX)
        return -HUGE_VAL;
    return static_cast<double>(s);
}

#endif
