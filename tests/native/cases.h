// Cases with known answers, shared by the native tests and the Windows
// loader test. Matrices are column-major: {(1,1), (2,1), (1,2), (2,2)}.
#ifndef KESTRIUM_TESTS_CASES_H
#define KESTRIUM_TESTS_CASES_H

#include <cmath>
#include <limits>

namespace cases {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum Op { INVERSE, TRANSPOSE, PRODUCT, CHOLESKI };

struct Kernel {
    const char *what;
    Op op;
    double a[4];
    double b[4]; // second factor of a product
    double want[4];
};

const Kernel kernel[] = {
    {"inverse", INVERSE, {1, 2, 3, 4}, {}, {-2, 1, 1.5, -0.5}},
    {"inverse of a diagonal", INVERSE, {2, 0, 0, 4}, {}, {0.5, 0, 0, 0.25}},
    {"inverse of a singular matrix", INVERSE, {1, 2, 2, 4}, {}, {inf, -inf, -inf, inf}},
    {"transpose", TRANSPOSE, {1, 2, 3, 4}, {}, {1, 3, 2, 4}},
    {"product", PRODUCT, {1, 2, 3, 4}, {5, 6, 7, 8}, {23, 34, 31, 46}},
    {"choleski ignores (1,2)", CHOLESKI, {4, 2, 1e300, 10}, {}, {2, 1, 0, 3}},
    {"choleski ignores a NaN at (1,2)", CHOLESKI, {4, 2, nan, 10}, {}, {2, 1, 0, 3}},
    {"choleski of an indefinite matrix", CHOLESKI, {1, 2, 2, 1}, {}, {1, 2, 0, nan}},
    {"choleski with m0 = 0", CHOLESKI, {0, 1, 1, 1}, {}, {0, inf, 0, nan}},
    {"choleski with m0 = m1 = 0", CHOLESKI, {0, 0, 0, 1}, {}, {0, nan, 0, nan}},
    {"choleski with m0 < 0", CHOLESKI, {-1, 1, 1, 1}, {}, {nan, nan, 0, nan}},
};

// One draw of the entry points with the scripted variates
// chi2(n), N(0,1), chi2(n-1), z1, z2. The want are Phi's argument Q.
struct Entry {
    const char *what;
    int n;
    int standardized;
    double score[2];
    double mean[2];
    double scale[4];
    double variates[5];
    double want_q;
};

// n = 4, S = 4 I, m = 0, variates 4, 0, 1, 2, -1: L = I/2, Sigma = diag(1, 4),
// R = diag(1, 2), mu = (1, -1).
const Entry entry[] = {
    {"raw difference", 4, 0, {4, 1}, {0, 0}, {4, 0, 0, 4}, {4, 0, 1, 2, -1}, 1 / std::sqrt(5.0)},
    {"z-score difference", 4, 1, {4, 1}, {0, 0}, {4, 0, 0, 4}, {4, 0, 1, 2, -1}, std::sqrt(2.0)},
    {"z-score difference, flag 2", 4, 2, {4, 1}, {0, 0}, {4, 0, 0, 4}, {4, 0, 1, 2, -1}, std::sqrt(2.0)},
    {"z-score difference, flag -1", 4, -1, {4, 1}, {0, 0}, {4, 0, 0, 4}, {4, 0, 1, 2, -1}, std::sqrt(2.0)},
    {"equal differences from mu", 4, 0, {2, 0}, {0, 0}, {4, 0, 0, 4}, {4, 0, 1, 2, -1}, 0.0},
    {"singular scale", 4, 0, {4, 1}, {0, 0}, {1, 1, 1, 1}, {4, 0, 1, 2, -1}, nan},
    {"singular scale, z-scores", 4, 1, {4, 1}, {0, 0}, {1, 1, 1, 1}, {4, 0, 1, 2, -1}, nan},
};

// Phi(q), the probability each entry case must give.
inline double phi(double q) { return 0.5 * std::erfc(-q / std::sqrt(2.0)); }

// Equal, with NaN equal to NaN and a few ulps of slack for values that
// a different but equivalent rounding could reach.
inline bool same(double got, double want)
{
    if (std::isnan(want))
        return std::isnan(got);
    if (std::isinf(want) || want == 0)
        return got == want;
    return std::fabs(got - want) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(want);
}

} // namespace cases

#endif
