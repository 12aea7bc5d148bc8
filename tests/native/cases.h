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

// One draw of DiffBayesPosterior_C. The scripted variates are, for each
// proposal, chi2(df), N(0,1), chi2(df - 1) and (priors 1 and 2) a uniform,
// then z1, z2.
struct Posterior {
    const char *what;
    int prior;
    double df;
    int standardized;
    double score[2];
    double centre[2];
    double scale[4];
    double divisor;
    int count; // of variates
    double variates[10];
    int proposals;
    double want_q;
};

// S = 4 I: L = I/2. The proposal 4, 0, 1 gives Sigma = diag(1, 4), R = diag(1, 2);
// the proposal 4, 2, 1 gives Sigma = (5, -4, -4, 4), rho^2 = 0.8, kept with
// probability sqrt(0.2) = 0.447 (calibrated) or 0.2^(1/4) = 0.669 (matching):
// u = 0.9 rejects it under both. With z = (2, -1) and divisor 2, mu = (1, -1)
// as in the entry cases; with divisor 4 and centre (1, 2), mu = (1.5, 1.5),
// which for x = (4, 1) gives Q = 3 / sqrt(5) (raw) and 2.75 / sqrt(2) (z-scores).
const Posterior posterior[] = {
    {"standard, raw difference", 0, 4, 0, {4, 1}, {0, 0}, {4, 0, 0, 4}, 2,
     5, {4, 0, 1, 2, -1}, 1, 1 / std::sqrt(5.0)},
    {"standard, covariate constants, raw", 0, 17.5, 0, {4, 1}, {1, 2}, {4, 0, 0, 4}, 4,
     5, {4, 0, 1, 2, -1}, 1, 3 / std::sqrt(5.0)},
    {"standard, covariate constants, z-scores", 0, 17.5, 1, {4, 1}, {1, 2}, {4, 0, 0, 4}, 4,
     5, {4, 0, 1, 2, -1}, 1, 2.75 / std::sqrt(2.0)},
    {"calibrated, a rejected proposal, raw", 1, 3, 0, {4, 1}, {0, 0}, {4, 0, 0, 4}, 2,
     10, {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1}, 2, 1 / std::sqrt(5.0)},
    {"calibrated, a rejected proposal, z-scores", 1, 3, 1, {4, 1}, {0, 0}, {4, 0, 0, 4}, 2,
     10, {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1}, 2, std::sqrt(2.0)},
    {"matching, a rejected proposal, raw", 2, 2.5, 0, {4, 1}, {0, 0}, {4, 0, 0, 4}, 2,
     10, {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1}, 2, 1 / std::sqrt(5.0)},
    {"matching, a rejected proposal, z-scores", 2, 2.5, 1, {4, 1}, {0, 0}, {4, 0, 0, 4}, 2,
     10, {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1}, 2, std::sqrt(2.0)},
    {"matching, covariate constants, z-scores", 2, 16, 1, {4, 1}, {1, 2}, {4, 0, 0, 4}, 4,
     6, {4, 0, 1, 0.5, 2, -1}, 1, 2.75 / std::sqrt(2.0)},
    {"matching, singular scale", 2, 2.5, 1, {4, 1}, {0, 0}, {1, 1, 1, 1}, 2,
     6, {4, 0, 1, 1.0, 2, -1}, 1, nan},
};

// One draw of DeficitBayes_C with the scripted variates c ~ chi2(df), z ~ N(0,1):
// sigma = sqrt(scale / c), mu = centre + sigma z / divisor, Q = (score - mu) / sigma.
struct Deficit {
    const char *what;
    double df;
    double score;
    double centre;
    double scale;
    double divisor;
    double variates[2];
    double want_q;
};

const Deficit deficit[] = {
    // sigma = 2, mu = 12
    {"score below mu", 4, 8, 10, 16, 2, {4, 2}, -2},
    {"score at mu", 4, 12, 10, 16, 2, {4, 2}, 0},
    // sigma = 2, mu = 10 - 0.75
    {"covariate constants", 17.5, 13, 10, 36, 4, {9, -1.5}, 1.875},
    // sigma = 3, mu = centre
    {"zero normal", 9, 7, 10, 9, 3, {1, 0}, -1},
    {"negative scale", 4, 8, 10, -16, 2, {4, 2}, nan},
    {"zero chi-squared variate", 4, 8, 10, 16, 2, {0, 2}, nan},
};

// One draw of ProfileBayes_C. The variates: Bartlett's factor A column by
// column (chi2(df - j), then the normals below the diagonal of column j),
// z_0, ..., z_k-1, then w_0, ..., w_k-1 for the new control.
struct Profile {
    const char *what;
    int k;
    double df;
    double score[3];
    double centre[3];
    double scale[9];
    double divisor;
    int count; // of variates, w included
    double variates[12];
    double want_delta2;
    double want_predicted[3];
};

// k = 1: the first deficit case, and w = 0.5: sigma = 2, mu = 12, the new
// control 12 + 2 w.
//
// k = 2: S = (4, 2; 2, 5) = C C^T with C = (2, 0; 1, 2), x - centre = (4, 5),
// v = C^-1 (x - centre) = (2, 1.5). Variates chi2 4, N 1, chi2 9 give
// A = (2, 0; 1, 3); z = (2, -4) and divisor 2 give z / divisor = (1, -2).
// A^T v = (5.5, 4.5), e = (4.5, 6.5), delta^2 = 62.5. With w = (1, 0.5):
// y = (2, -1.5), A^T p = y gives p = (1.25, -0.5), C p = (2.5, 0.25).
//
// k = 3: C = (2, 0, 0; 1, 3, 0; -1, 2, 1), S = C C^T, x - centre = C v for
// v = (1, -1, 2). Variates 1, 2, -1 (column 0: chi2, N, N), 4, 0.5
// (column 1), 9 (column 2) give A = (1, 0, 0; 2, 2, 0; -1, 0.5, 3); A^T v =
// (-3, -1, 6); z / 2 = (0.5, 1, -1.5), e = (-3.5, -2, 7.5), delta^2 = 72.5.
// With w = (0.5, 0, 4.5): y = (1, 1, 3), p = (1.5, 0.25, 1), C p = (3, 2.25, 0).
//
// These were checked against Sigma = (T T^T)^-1, T = C^-T A, mu = centre +
// T^-T z / divisor and (x - mu)^T Sigma^-1 (x - mu) by general inverses.
const Profile profile[] = {
    {"one task", 1, 4, {8}, {10}, {16}, 2, 3, {4, 2, 0.5}, 4, {13}},
    {"two tasks", 2, 7, {5, 4}, {1, -1}, {4, 2, 2, 5}, 2, 7, {4, 1, 9, 2, -4, 1, 0.5}, 62.5,
     {3.5, -0.75}},
    {"three tasks", 3, 11.5, {2, -2, -1}, {0, 0, 0}, {4, 2, -2, 2, 10, 5, -2, 5, 6}, 2, 12,
     {1, 2, -1, 4, 0.5, 9, 1, 2, -3, 0.5, 0, 4.5}, 72.5, {3, 2.25, 0}},
};

// One draw of ContrastBayes_C on the three-task profile case above (C, v,
// A, z and divisor as there; score = C v, centre 0), sides lower, higher,
// lower. The deviations t_j = c_j' G (x - mu) / sqrt(c_j' G Sigma G c_j),
// c_j = e_j - 1/3, were computed in R from Sigma = (T T^T)^-1, T = C^-T A,
// mu = centre + T^-T z / divisor by general inverses; G = diag(1 / sigma_j)
// for z-scores, diag(unit) for raw scores.
struct Contrast {
    const char *what;
    int standardized;
    double want[3];
};

const int contrast_lower[] = {1, 0, 1};
const double contrast_unit[] = {1, 2, 0.5};
const Contrast contrast[] = {
    {"z-scores", 1, {2.3089383958981253, -2.8388145634316713, -0.57234900901228736}},
    {"raw scores, units (1, 2, 0.5)", 0,
     {2.3471470600298043, -3.4538516049608883, -0.36810577112571791}},
};

// Equal to a relative 1e-12: a value computed by other but equivalent algebra.
inline bool agrees(double got, double want)
{
    return std::fabs(got - want) <= 1e-12 * std::fabs(want);
}

// The upper tail of chi-squared(k) at x, for k = 1, 2, 3, with h = x / 2.
inline double chisq_upper(double x, int k)
{
    const double h = x / 2;
    const double pi = std::acos(-1.0);
    switch (k) {
    case 1: return std::erfc(std::sqrt(h));
    case 2: return std::exp(-h);
    default: return std::erfc(std::sqrt(h)) + std::exp(-h) * 2 * std::sqrt(h / pi);
    }
}

// Equal to a relative 1e-13: for a probability a different closed form gives.
inline bool close_to(double got, double want)
{
    return std::fabs(got - want) <= 1e-13 * std::fabs(want);
}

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
