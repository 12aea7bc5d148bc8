// The functions the library exports, with C linkage under their plain names.
//
// All arguments are pointers to caller-owned storage (a 2x2 matrix is four
// doubles in column-major order), except the degrees of freedom of
// `rinvwish`, which is passed by value and so is for native callers only.
// The rest are reachable from R through .C().
#ifndef KESTRIUM_DIFFTEST_EXPORTS_H
#define KESTRIUM_DIFFTEST_EXPORTS_H

#if defined(_WIN32)
#define KESTRIUM_EXPORT __declspec(dllexport)
#else
#define KESTRIUM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

KESTRIUM_EXPORT void inverse(const double *m, double *out);
KESTRIUM_EXPORT void transpose(const double *m, double *out);
KESTRIUM_EXPORT void product(const double *a, const double *b, double *out);
KESTRIUM_EXPORT void choleski(const double *m, double *out);

KESTRIUM_EXPORT void rinvwish(int df, const double *chol, double *out);

KESTRIUM_EXPORT void DiffBayes_C(const int *n, const int *nsim,
                                 const int *standardized, const double *score,
                                 const double *mean, const double *scale,
                                 double *prob);

// DiffBayes_C with one random-number bracket for the whole call.
KESTRIUM_EXPORT void DiffBayesBatch_C(const int *n, const int *nsim,
                                      const int *standardized,
                                      const double *score, const double *mean,
                                      const double *scale, double *prob);

// The same draws under the calibrated prior, in one bracket.
KESTRIUM_EXPORT void DiffBayesCalibrated_C(const int *n, const int *nsim,
                                           const int *standardized,
                                           const double *score,
                                           const double *mean,
                                           const double *scale, double *prob);

// The draws of DiffBayesBatch_C (prior 0) or DiffBayesCalibrated_C (prior
// != 0) together with each draw's statistic Q.
KESTRIUM_EXPORT void DiffBayesDraws_C(const int *n, const int *nsim,
                                      const int *standardized,
                                      const double *score, const double *mean,
                                      const double *scale, const int *prior,
                                      double *prob, double *effect);

// The two-task draws with the posterior's constants in full (degrees of
// freedom, centre and divisor of mu), under the standard (prior 0),
// calibrated (1) or matching (any other value) prior, with each draw's Q.
KESTRIUM_EXPORT void DiffBayesPosterior_C(const int *prior, const double *df,
                                          const int *nsim, const int *standardized,
                                          const double *score, const double *centre,
                                          const double *scale, const double *divisor,
                                          double *prob, double *effect);

// The same draws with both tails of each: Phi(Q) in prob and 1 - Phi(Q), as
// R's upper tail gives it, in upper.
KESTRIUM_EXPORT void DiffBayesPosteriorTails_C(const int *prior, const double *df,
                                               const int *nsim, const int *standardized,
                                               const double *score, const double *centre,
                                               const double *scale, const double *divisor,
                                               double *prob, double *upper, double *effect);

KESTRIUM_EXPORT void DiffBayesPosteriorSums_C(const int *prior, const double *df,
                                              const int *nsim, const int *standardized,
                                              const double *score, const double *centre,
                                              const double *scale, const double *divisor,
                                              const int *tails, double *prob, double *upper,
                                              double *effect, double *sums);

// The one-task deficit: sigma^2 = scale / chi2(df), mu = centre + sigma z /
// divisor, and each draw's Phi(Q) and Q = (score - mu) / sigma.
KESTRIUM_EXPORT void DeficitBayes_C(const double *df, const int *nsim, const double *score,
                                    const double *centre, const double *scale,
                                    const double *divisor, double *prob, double *effect);

KESTRIUM_EXPORT void DeficitBayesSums_C(const double *df, const int *nsim, const double *score,
                                        const double *centre, const double *scale,
                                        const double *divisor, double *prob, double *effect,
                                        double *sums);

// The profile of k tasks (1 <= k <= 30): Sigma ~ inverse-Wishart(df, S) by
// Bartlett's construction, mu = centre + R z / divisor with R R^T = Sigma,
// and each draw's squared Mahalanobis distance delta^2 of score from mu, its
// chi-squared(k) upper tail, and with predictive != 0 a new control's k
// scores.
KESTRIUM_EXPORT void ProfileBayes_C(const int *k, const double *df, const int *nsim,
                                    const int *predictive, const double *score,
                                    const double *centre, const double *scale,
                                    const double *divisor, double *prob, double *effect,
                                    double *predicted);

// The deviation of each of k scores from their own mean (2 <= k <= 30), on
// the profile's posterior draws: per draw and task the deviation t_j in SDs
// of a healthy person's deviation, and Phi(t_j) (or Phi(-t_j)); task j of
// draw i at [j nsim + i].
KESTRIUM_EXPORT void ContrastBayes_C(const int *k, const double *df, const int *nsim,
                                     const int *standardized, const int *lower,
                                     const double *score, const double *centre,
                                     const double *scale, const double *divisor,
                                     const double *unit, double *prob, double *statistic);

// The summaries of n draws the R layer takes: the moments of Phi(Q) and of
// Phi(-Q), order statistics of Q and histogram counts
// of Q; see DrawSummaries.cpp.
KESTRIUM_EXPORT void DrawSummaries_C(const int *n, const double *prob, const double *effect,
                                     const int *what, double *moments, const int *nranks,
                                     const int *ranks, double *order, const int *bins,
                                     const double *grid, double *counts, double *outside);

// One run of the deficit's or the difference's draws with the moments of
// the tail its p-value averages, for a test of which only the p-value is
// wanted; see PosteriorP.cpp.
KESTRIUM_EXPORT void PosteriorP_C(const int *k, const int *prior, const double *df,
                                  const int *nsim, const int *standardized,
                                  const double *score, const double *centre,
                                  const double *scale, const double *divisor,
                                  const int *tails, const int *alternative, const int *error,
                                  double *prob, double *effect, double *upper, double *sums,
                                  double *tail);

#ifdef __cplusplus
}
#endif

#endif
