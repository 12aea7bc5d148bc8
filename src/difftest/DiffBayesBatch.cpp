// DiffBayesBatch_C: DiffBayes_C with one bracket for the whole call.
//
// Same arguments, same variates in the same order, and the same arithmetic,
// so the same probabilities and the same generator state afterwards, bit for
// bit. Only the GetRNGstate()/PutRNGstate() pairs differ, one pair here
// (none when nsim < 1) instead of two per draw, and Phi of each draw is
// taken after the next draw's variates (see posterior.h).
#include "exports.h"
#include "streams.h"

void DiffBayesBatch_C(const int *n, const int *nsim, const int *standardized,
                      const double *score, const double *mean,
                      const double *scale, double *prob)
{
    const kestrium::DifferenceCall call = kestrium::difference_call(
        standardized, score, mean, scale, kestrium::sample_divisor(n));
    kestrium::difference_draws(call, kestrium::standard_prior(*n), *nsim, prob, nullptr);
}
