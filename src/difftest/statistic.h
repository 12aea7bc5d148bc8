// One posterior draw of (mu, Sigma), and the probability statistic it gives.
//
// For a member Y ~ N(mu, Sigma) of the population and an individual with
// scores x = (x1, x2):
//
//   raw difference:  Y1 - Y2 ~ N(mu1 - mu2, Sigma11 + Sigma22 - 2 Sigma21), so
//                    P(Y1 - Y2 < x1 - x2) = Phi(Q) with
//                    Q = ((x1 - mu1) - (x2 - mu2)) / sqrt(Sigma11 + Sigma22 - 2 Sigma21);
//
//   z-scores:        (Y1 - mu1)/sd1 - (Y2 - mu2)/sd2 ~ N(0, 2 - 2 rho), with
//                    sd_j = sqrt(Sigma_jj) and rho = Sigma21 / (sd1 sd2), so
//                    Q = ((x1 - mu1)/sd1 - (x2 - mu2)/sd2) / sqrt(2 - 2 rho).
//
// The off-diagonal of Sigma is always read from index 1.
#ifndef KESTRIUM_DIFFTEST_STATISTIC_H
#define KESTRIUM_DIFFTEST_STATISTIC_H

#include <cmath>

namespace kestrium {
namespace {

// mu = m + R z / divisor, with R the lower Cholesky factor of Sigma: given
// Sigma, mu ~ N(m, Sigma / divisor^2). Without covariates m is the sample
// mean and divisor = sqrt(n); with them m is the regression's prediction for
// the individual and divisor = 1 / sqrt(h), h the prediction's leverage.
inline void posterior_mean(const double *m, const double *r, const double *z,
                           double divisor, double *mu)
{
    mu[0] = m[0] + (r[0] * z[0] + r[2] * z[1]) / divisor;
    mu[1] = m[1] + (r[1] * z[0] + r[3] * z[1]) / divisor;
}

// The population's spread of the difference, which depends on Sigma alone:
// the standard deviations sd1, sd2 and the standard deviation of the
// z-score difference, sqrt(2 - 2 rho), or that of the raw difference.
struct DifferenceScale {
    double sd1;
    double sd2;
    double sd_difference;
};

// `r` is the lower Cholesky factor of Sigma, whose r[0] is sqrt(Sigma11).
inline DifferenceScale difference_scale(const double *sigma, const double *r,
                                        bool standardized)
{
    DifferenceScale s;
    if (standardized) {
        const double rho = sigma[1] / std::sqrt(sigma[0] * sigma[3]);
        s.sd1 = r[0];
        s.sd2 = std::sqrt(sigma[3]);
        s.sd_difference = std::sqrt(2.0 - 2.0 * rho);
    } else {
        s.sd1 = 1.0;
        s.sd2 = 1.0;
        s.sd_difference = std::sqrt(sigma[0] + sigma[3] - 2.0 * sigma[1]);
    }
    return s;
}

// Q for the individual's scores x given mu and the spread s.
inline double difference_statistic(const double *x, const double *mu,
                                   const DifferenceScale &s, bool standardized)
{
    if (standardized)
        return ((x[0] - mu[0]) / s.sd1 - (x[1] - mu[1]) / s.sd2) / s.sd_difference;
    return ((x[0] - mu[0]) - (x[1] - mu[1])) / s.sd_difference;
}

} // namespace
} // namespace kestrium

#endif
