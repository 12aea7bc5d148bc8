// The covariance draw under the calibrated and the matching priors: one
// rejection step from an inverse-Wishart proposal serves both.
//
// Both priors are flat in mu. In the standard deviations s1, s2 and the
// correlation rho of Sigma (c an arbitrary constant):
//
//   calibrated:  pi(mu, s1, s2, rho) = c / (s1 s2 (1 - rho^2)), the reference
//                prior for the correlation of a bivariate normal;
//   matching:    pi(mu, s1, s2, rho) = c / (sqrt(s1 s2) (1 - rho^2)).
//
// Their posteriors for Sigma are drawn exactly by rejection:
//
//   In Sigma's own coordinates, Sigma11 = s1^2, Sigma22 = s2^2 and
//   Sigma21 = rho s1 s2 have a triangular Jacobian with diagonal 2 s1, 2 s2
//   and s1 s2, so dSigma = 4 s1^2 s2^2 ds1 ds2 drho; and |Sigma| =
//   s1^2 s2^2 (1 - rho^2). A prior density p(s1, s2, rho) is p / (4 s1^2 s2^2)
//   per unit dSigma; written as |Sigma|^(-a) (1 - rho^2)^b, the powers of
//   s1 s2 give -2a and those of (1 - rho^2) give -a + b:
//
//   calibrated:  1 / (4 s1^3 s2^3 (1 - rho^2)):  2a = 3, a = 3/2, b = a - 1 = 1/2.
//                Check: |Sigma|^(-3/2) dSigma = 4 ds1 ds2 drho /
//                (s1 s2 (1 - rho^2)^(3/2)), times (1 - rho^2)^(1/2) is the prior.
//   matching:    1 / (4 s1^(5/2) s2^(5/2) (1 - rho^2)):  2a = 5/2, a = 5/4,
//                b = a - 1 = 1/4. Check: |Sigma|^(-5/4) dSigma = 4 ds1 ds2 drho /
//                (sqrt(s1 s2) (1 - rho^2)^(5/4)), times (1 - rho^2)^(1/4) is
//                the prior.
//
//   With n observations, sample mean m and sums of squares and products S,
//   the likelihood integrated over a flat mu is, up to a constant factor,
//   |Sigma|^(-(n-1)/2) exp(-tr(Sigma^-1 S) / 2). Times |Sigma|^(-a) this is,
//   up to a constant factor, the inverse-Wishart(nu, S) density
//   |Sigma|^(-(nu + 3)/2) exp(-tr(Sigma^-1 S) / 2) with (nu + 3)/2 =
//   (n - 1)/2 + a, that is nu = n - 4 + 2a:
//
//   calibrated:  nu = n - 1,   posterior = inverse-Wishart(n - 1, S) (1 - rho^2)^(1/2);
//   matching:    nu = n - 1.5, posterior = inverse-Wishart(n - 1.5, S) (1 - rho^2)^(1/4).
//
//   The factor is (1 - rho^2)^(1/2^k), k = 1 and k = 2, at most 1: a
//   proposal from the inverse-Wishart, kept with that probability, is an
//   exact draw. Given Sigma, mu is N(m, Sigma / n) as under the standard
//   prior.
//
// The expected number of proposals per draw is 1 / E[(1 - rho^2)^(1/2^k)]
// over the proposal, about (1 - r^2)^(-1/2^k) for a large sample with
// correlation r; the caller keeps r away from +-1. With covariates the same
// holds for the residual sums of squares and products, with their degrees of
// freedom in place of n - 1.
#ifndef KESTRIUM_DIFFTEST_REJECTION_H
#define KESTRIUM_DIFFTEST_REJECTION_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../kernel/bartlett.h"
#include "../kernel/host.h"

namespace kestrium {
namespace {

struct RejectionStep {
    BartlettDf proposal; // the proposal's degrees of freedom, df and df - 1
    int roots;           // k = 1 or 2: the acceptance probability is (1 - rho^2)^(1/2^k)
};

// (1 - rho^2)^(1/2^k) for the proposal sigma, as k square roots in turn.
inline double acceptance_probability(const double *sigma, int roots)
{
    const double rho = sigma[1] / std::sqrt(sigma[0] * sigma[3]);
    double p = 1.0 - rho * rho;
    for (int j = 0; j < roots; ++j)
        p = std::sqrt(p);
    return p;
}

// True unless u >= the acceptance probability. A NaN acceptance probability
// (or a NaN u) accepts, so that the loop ends and the NaN reaches the result.
inline bool keep_proposal(const double *sigma, int roots, double u)
{
    return !(u >= acceptance_probability(sigma, roots));
}

// The acceptance test decided from the Wishart draw W = Sigma^-1 alone,
// without the inverse, a division or a square root, for most proposals.
// The correlation of W is minus that of Sigma, so rho^2 = w1^2 / (w0 w3)
// and u < (1 - rho^2)^(1/2^k) reads, for u in [0, 1],
//
//   u^(2^k) w0 w3  <  w0 w3 - w1^2.
//
// With w0 and w3 in [2^-250, 2^250] and w0 w3 - w1^2 > 2^-29 w0 w3, no step
// of this test nor of the exact one (inverse2, then acceptance_probability)
// leaves the normal range, and each has relative rounding errors of a few
// units in the last place: the two sides of either test are within 40
// 2^-53 w0 w3 of their exact values. Where they differ by more than
// 2^-30 w0 w3 both tests give the same answer; elsewhere (probability
// about 2^-30 a proposal, or rho^2 near 1, a NaN or extreme entries) the
// exact test decides.
enum class Squeeze { keep, reject, undecided };

// The bit pattern of a double: for doubles of one sign, in their order.
inline std::uint64_t double_bits(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline Squeeze squeeze(const double *w, int roots, double u)
{
    constexpr double margin = 0x1p-30;
    // w0 and w3 in [2^-250, 2^250] and u in [+0, 1], each by one unsigned
    // comparison of bit patterns (negative values and NaN fall outside),
    // and all three by one branch.
    const std::uint64_t low = double_bits(0x1p-250);
    const std::uint64_t span = double_bits(0x1p250) - low;
    const unsigned in_range = static_cast<unsigned>(double_bits(w[0]) - low <= span) &
                              static_cast<unsigned>(double_bits(w[3]) - low <= span) &
                              static_cast<unsigned>(double_bits(u) <= double_bits(1.0));
    if (in_range == 0U)
        return Squeeze::undecided;
    const double d = w[0] * w[3];
    const double e = d - w[1] * w[1];
    const double slack = margin * d;
    const double square = u * u;
    const double power = roots == 1 ? square : square * square;
    const double lhs = power * d;
    if (!(e > 2.0 * slack))
        return Squeeze::undecided;
    if (lhs < e - slack)
        return Squeeze::keep;
    if (lhs > e + slack)
        return Squeeze::reject;
    return Squeeze::undecided;
}

// sigma from the posterior, given chol = choleski(S^-1). Each proposal takes
// chi2(df), N(0, 1), chi2(df - 1) and then one uniform from unif_rand(); a
// rejected proposal is not inverted when squeeze() decides it. The accepted
// proposals, and so every result bit, are those of the exact test alone.
// Must be called inside a GetRNGstate()/PutRNGstate() bracket.
inline void draw_by_rejection(const double *chol, const RejectionStep &step, double *sigma)
{
    for (;;) {
        double w[4];
        bartlett_wishart(chol, draw_bartlett(step.proposal), w);
        const double u = unif_rand();
        const Squeeze s = squeeze(w, step.roots, u);
        if (s == Squeeze::reject)
            continue;
        inverse2(w, sigma);
        if (s == Squeeze::keep || keep_proposal(sigma, step.roots, u))
            return;
    }
}

} // namespace
} // namespace kestrium

#endif
