// DiffBayesPosterior_C: the two-task difference under any of the three
// priors, with the posterior's constants given in full, so that the same
// entry serves samples with and without covariates. Writes Phi(Q) and Q.
//
//   prior         0: standard, Sigma ~ inverse-Wishart(df, S), by Bartlett's
//                 chi2(df), N(0, 1), chi2(df - 1);
//                 1: calibrated, proposals of that inverse-Wishart kept with
//                 probability sqrt(1 - rho^2);
//                 any other value: matching, the same proposals kept with
//                 probability (1 - rho^2)^(1/4) (see rejection.h)
//   df            the degrees of freedom: without covariates n (standard),
//                 n - 1 (calibrated), n - 1.5 (matching)
//   nsim          number of draws; nsim < 1 draws nothing and writes nothing
//   standardized  0: raw-score difference; any other value: z-score difference
//   score         the individual's two scores
//   centre        the two means of mu's posterior (the sample means without
//                 covariates)
//   scale         2x2 scale matrix S of the inverse-Wishart
//   divisor       mu = centre + R z / divisor, R = choleski(Sigma) (sqrt(n)
//                 without covariates)
//   prob          out: nsim probabilities Phi(Q)
//   effect        out: nsim statistics Q
//
// One GetRNGstate()/PutRNGstate() bracket for the whole call, none when
// nsim < 1. With the constants of a sample without covariates, the draws,
// results and final generator state are those of DiffBayesDraws_C, bit for
// bit.
//
// DiffBayesPosteriorTails_C: the same draws, for a two-sided test, with
// both tails of each: prob[i] = Phi(Q) and upper[i] = 1 - Phi(Q) (R's
// pnorm(Q, lower.tail = FALSE), not 1 - prob[i]) from one evaluation,
// Rf_pnorm_both in the place of each Rf_pnorm5. The draws, Q, Phi(Q) and
// the generator's state are those of DiffBayesPosterior_C, bit for bit.
//
// DiffBayesPosteriorSums_C: the draws of DiffBayesPosterior_C (`tails`
// 0) or of DiffBayesPosteriorTails_C (any other value, upper[i] written),
// and their sums, each added in index order in long double and rounded as
// R's sum() rounds it: sums[0] = sum(prob) and, with both tails, sums[1] =
// sum(upper); without, upper and sums[1] are not touched. The draws and the
// generator's state are those of the entry it stands for, bit for bit;
// nsim < 1 writes nothing, sums included.
#include "exports.h"
#include "streams.h"
#include "summaries.h"

namespace {

template <class Sums = kestrium::NoSums>
void posterior_difference(const int *prior, const double *df, const int *nsim,
                          const int *standardized, const double *score, const double *centre,
                          const double *scale, const double *divisor, double *prob,
                          double *effect, double *upper, Sums *sums = nullptr)
{
    const kestrium::DifferenceCall call =
        kestrium::difference_call(standardized, score, centre, scale, *divisor);
    const kestrium::BartlettDf wishart = kestrium::wishart_df(*df);
    if (*prior == 0) {
        kestrium::difference_draws(call, kestrium::StandardPrior{wishart}, *nsim, prob, effect,
                                   upper, sums);
        return;
    }
    const int roots = *prior == 1 ? kestrium::calibrated_roots : kestrium::matching_roots;
    kestrium::difference_draws(call, kestrium::rejection_prior(wishart, roots), *nsim, prob,
                               effect, upper, sums);
}

} // namespace

void DiffBayesPosterior_C(const int *prior, const double *df, const int *nsim,
                          const int *standardized, const double *score,
                          const double *centre, const double *scale,
                          const double *divisor, double *prob, double *effect)
{
    posterior_difference(prior, df, nsim, standardized, score, centre, scale, divisor, prob,
                         effect, nullptr);
}

void DiffBayesPosteriorTails_C(const int *prior, const double *df, const int *nsim,
                               const int *standardized, const double *score,
                               const double *centre, const double *scale,
                               const double *divisor, double *prob, double *upper,
                               double *effect)
{
    posterior_difference(prior, df, nsim, standardized, score, centre, scale, divisor, prob,
                         effect, upper);
}

void DiffBayesPosteriorSums_C(const int *prior, const double *df, const int *nsim,
                              const int *standardized, const double *score,
                              const double *centre, const double *scale,
                              const double *divisor, const int *tails, double *prob,
                              double *upper, double *effect, double *sums)
{
    if (*nsim < 1)
        return;
    const bool both = *tails != 0;
    kestrium::TailSums s;
    posterior_difference(prior, df, nsim, standardized, score, centre, scale, divisor, prob,
                         effect, both ? upper : nullptr, &s);
    sums[0] = kestrium::r_round(s.lower);
    if (both)
        sums[1] = kestrium::r_round(s.upper);
}
