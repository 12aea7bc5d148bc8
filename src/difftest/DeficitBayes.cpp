// DeficitBayes_C: nsim posterior probabilities that a member of the control
// population scores below the individual on one task, and each draw's
// effect size Q, so that prob[i] = Phi(effect[i]) (see deficit.h).
//
//   df       degrees of freedom of the chi-squared variate (n - 1 without
//            covariates)
//   nsim     number of draws; nsim < 1 draws nothing and writes nothing
//   score    the individual's score
//   centre   the centre of mu's posterior (the sample mean without covariates)
//   scale    the sum of squares SS: sigma^2 = SS / chi2(df)
//   divisor  mu = centre + sigma z / divisor (sqrt(n) without covariates)
//   prob     out: nsim probabilities Phi(Q)
//   effect   out: nsim statistics Q
//
// One GetRNGstate()/PutRNGstate() bracket for the whole call, none when
// nsim < 1. Each draw takes chi2(df) and then N(0, 1).
//
// DeficitBayesSums_C: the same draws, and sums[0] = sum(prob), added in
// index order in long double and rounded as R's sum() rounds it, so that
// the mean of the probabilities, sum(prob) / nsim, needs no second pass
// over them. The draws, probabilities, statistics and the generator's state
// are those of DeficitBayes_C, bit for bit; nsim < 1 writes nothing, sums
// included.
#include "deficit.h"
#include "exports.h"
#include "summaries.h"

void DeficitBayes_C(const double *df, const int *nsim, const double *score,
                    const double *centre, const double *scale, const double *divisor,
                    double *prob, double *effect)
{
    const kestrium::DeficitModel model{
        kestrium::DeficitCall{*df, *score, *centre, *scale, *divisor}};
    kestrium::held_bracket_draws(model, *nsim, prob, effect);
}

void DeficitBayesSums_C(const double *df, const int *nsim, const double *score,
                        const double *centre, const double *scale, const double *divisor,
                        double *prob, double *effect, double *sums)
{
    if (*nsim < 1)
        return;
    const kestrium::DeficitModel model{
        kestrium::DeficitCall{*df, *score, *centre, *scale, *divisor}};
    kestrium::TailSums s;
    kestrium::held_bracket_draws(model, *nsim, prob, effect, nullptr, &s);
    sums[0] = kestrium::r_round(s.lower);
}
