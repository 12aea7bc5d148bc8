// DiffBayesCalibrated_C: the posterior probabilities of DiffBayes_C under the
// calibrated prior, proportional to 1 / (sigma1 sigma2 (1 - rho^2)) (see
// rejection.h), in one bracket for the whole call.
//
// Same seven arguments as DiffBayes_C, in the same order and meaning. Each
// draw takes proposals of chi2(n - 1), N(0, 1), chi2(n - 2) and a uniform
// until one is kept, then z1, z2 ~ N(0, 1), and stores Phi(Q) for the same
// statistic Q. nsim < 1 draws nothing and writes nothing.
#include "exports.h"
#include "streams.h"

void DiffBayesCalibrated_C(const int *n, const int *nsim,
                           const int *standardized, const double *score,
                           const double *mean, const double *scale,
                           double *prob)
{
    const kestrium::DifferenceCall call = kestrium::difference_call(
        standardized, score, mean, scale, kestrium::sample_divisor(n));
    kestrium::difference_draws(call, kestrium::calibrated_prior(*n), *nsim, prob, nullptr);
}
