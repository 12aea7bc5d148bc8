// The covariance draw under the calibrated prior.
//
// The prior pi(mu, sigma1, sigma2, rho) = c / (sigma1 sigma2 (1 - rho^2)),
// flat in mu (c an arbitrary constant), is the reference prior for the correlation of a bivariate
// normal. Its posterior for Sigma is drawn exactly by rejection from an
// inverse-Wishart proposal:
//
//   In Sigma's own coordinates, Sigma11 = s1^2, Sigma22 = s2^2,
//   Sigma21 = rho s1 s2 has Jacobian 4 s1^2 s2^2, and |Sigma| =
//   s1^2 s2^2 (1 - rho^2), so
//       |Sigma|^(-3/2) dSigma = 4 ds1 ds2 drho / (s1 s2 (1 - rho^2)^(3/2)),
//   and the prior is |Sigma|^(-3/2) (1 - rho^2)^(1/2) dSigma.
//
//   With n observations, sample mean m and sums of squares and products S,
//   the likelihood integrated over a flat mu is, up to a constant factor,
//   |Sigma|^(-(n-1)/2) exp(-tr(Sigma^-1 S) / 2). Times |Sigma|^(-3/2) this
//   is, up to a constant factor, the inverse-Wishart(nu, S) density
//   |Sigma|^(-(nu + 3)/2) exp(-tr(Sigma^-1 S) / 2) with nu = n - 1.
//
//   So the posterior is inverse-Wishart(n - 1, S) times (1 - rho^2)^(1/2),
//   a factor at most 1: a proposal from inverse-Wishart(n - 1, S), kept with
//   probability sqrt(1 - rho^2), is an exact draw. Given Sigma, mu is
//   N(m, Sigma / n) as under the standard prior.
//
// The expected number of proposals per draw is 1 / E[sqrt(1 - rho^2)] over
// the proposal, about 1 / sqrt(1 - r^2) for a large sample with correlation
// r; the caller keeps r away from +-1.
#ifndef KESTRIUM_DIFFTEST_CALIBRATED_H
#define KESTRIUM_DIFFTEST_CALIBRATED_H

#include <cmath>

#include "../kernel/bartlett.h"
#include "../kernel/host.h"

namespace kestrium {
namespace {

// The proposal's degrees of freedom, n - 1 and n - 2 for its two
// chi-squared variates, formed in double arithmetic (exact for every int).
inline BartlettDf calibrated_df(int n)
{
    const double d = static_cast<double>(n) - 1.0;
    return BartlettDf{d, d - 1.0};
}

// True unless u >= sqrt(1 - rho^2). A NaN acceptance probability (or a NaN
// u) accepts, so that the loop ends and the NaN reaches the result.
inline bool keep_proposal(const double *sigma, double u)
{
    const double rho = sigma[1] / std::sqrt(sigma[0] * sigma[3]);
    return !(u >= std::sqrt(1.0 - rho * rho));
}

// sigma from the calibrated posterior, given chol = choleski(S^-1). Each
// proposal takes chi2(n - 1), N(0, 1), chi2(n - 2) and then one uniform from
// unif_rand(). Must be called inside a GetRNGstate()/PutRNGstate() bracket.
inline void draw_calibrated_sigma(const double *chol, const BartlettDf &df,
                                  double *sigma)
{
    do {
        bartlett_inverse_wishart(chol, draw_bartlett(df), sigma);
    } while (!keep_proposal(sigma, unif_rand()));
}

} // namespace
} // namespace kestrium

#endif
