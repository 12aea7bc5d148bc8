// DiffBayesDraws_C: the draws of DiffBayesBatch_C (prior 0) or of
// DiffBayesCalibrated_C (any other prior), bit for bit, together with each
// draw's statistic Q, so that prob[i] = Phi(effect[i]).
//
// Q is the effect size of the individual in draw i's population. It is kept
// because Phi(Q) rounds to 1 above Q of about 8.3, and because the upper
// tail 1 - Phi(Q) is best taken from Q itself.
//
//   n, nsim, standardized, score, mean, scale   as for DiffBayes_C
//   prior    0: standard; any other value: calibrated
//   prob     out: nsim probabilities Phi(Q)
//   effect   out: nsim statistics Q
#include "exports.h"
#include "streams.h"

void DiffBayesDraws_C(const int *n, const int *nsim, const int *standardized,
                      const double *score, const double *mean,
                      const double *scale, const int *prior, double *prob,
                      double *effect)
{
    const kestrium::DifferenceCall call = kestrium::difference_call(
        standardized, score, mean, scale, kestrium::sample_divisor(n));
    if (*prior == 0)
        kestrium::difference_draws(call, kestrium::standard_prior(*n), *nsim, prob, effect);
    else
        kestrium::difference_draws(call, kestrium::calibrated_prior(*n), *nsim, prob, effect);
}
