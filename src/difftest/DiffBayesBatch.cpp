// DiffBayesBatch_C: DiffBayes_C with one bracket for the whole call.
//
// Same arguments, same variates in the same order, and the same arithmetic,
// so the same probabilities and the same generator state afterwards, bit for
// bit. Only the GetRNGstate()/PutRNGstate() pairs differ, one pair here
// (none when nsim < 1) instead of two per draw, and Phi of each draw is
// taken after the next draw's variates (see posterior_draws()).
#include "../kernel/bartlett.h"
#include "exports.h"
#include "posterior.h"

namespace {

// Draws inside a bracket the caller holds.
struct HeldBracket {
    static constexpr bool defer_phi = true;
    kestrium::BartlettDf df;

    void covariance(const double *chol, double *sigma) const
    {
        kestrium::bartlett_inverse_wishart(chol, kestrium::draw_bartlett(df),
                                           sigma);
    }

    static void normals(double *z) { kestrium::draw_normals(z); }
};

} // namespace

void DiffBayesBatch_C(const int *n, const int *nsim, const int *standardized,
                      const double *score, const double *mean,
                      const double *scale, double *prob)
{
    const kestrium::PosteriorCall call =
        kestrium::posterior_call(n, standardized, score, mean, scale);
    if (*nsim < 1)
        return;

    HeldBracket stream{kestrium::bartlett_df(*n)};
    GetRNGstate();
    kestrium::posterior_draws(call, stream, *nsim, prob);
    PutRNGstate();
}
