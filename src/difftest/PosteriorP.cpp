// PosteriorP_C: one run of posterior draws made and summarised in one call,
// for a test of which only the p-value is wanted: the draws of
// DeficitBayesSums_C (k = 1) or of DiffBayesPosteriorSums_C (k = 2), bit for
// bit and with the same host calls, and the moments of the tail whose mean
// the p-value is, as the R layer takes a run's moments from its sums:
//
//   k             1: the one-task deficit (prior and standardized not read;
//                 score and centre one value each, scale the sum of squares);
//                 2: the two-task difference under `prior`
//   prior .. divisor
//                 the draw entry's arguments, as it reads them
//   tails         k = 2: whether the draws' upper tails are stored (0: no)
//   alternative   0: "less", the lower tail Phi(Q); 1: "greater", the upper
//                 tail Phi(-Q); 2: "two.sided", the lower tail where its mean
//                 is at most 1/2, else the upper
//   error         0: the tail's mean alone (m2 = 0); otherwise also its
//                 squared deviations
//   prob, effect  out: nsim values each, the draw entry's
//   upper         out (k = 2, tails != 0): nsim upper tails; else not touched
//   sums          out: the draw entry's sums (sums[1] k = 2 with tails only)
//   tail          out: tail[0..3] = n, mean, m2 and 1 for the lower tail or
//                 0 for the upper, and tail[4] = 0; or tail[4] = 1, the rest
//                 not written, where a mean is not a number (the draws hold
//                 NaN): their moments are then the caller's to take.
//
// A tail's sum s (the draw entry's, or that of the upper tails Phi(-Q),
// R's pnorm(Q, lower.tail = FALSE), taken by DrawSummaries_C where they were
// not stored) gives its mean s / n and the squared deviations
// sum((p - s / n)^2), each square rounded to double before it is added in
// long double, in index order; the moments are then those of an empty run with this one added,
// mean = 0 + (s / n) n / n, as R's moments of a run of one call are. The
// lower tail is read only for its deviations, the upper only where it is
// the tail; the upper tails not stored cost Phi once a draw, with no other
// host call. nsim < 1 draws and writes nothing.
#include "exports.h"
#include "summaries.h"

namespace {

// The moments of one run of n values, given their sum's quotient mean_b
// and their squared deviations m2_b, added to an empty accumulator.
void single_run_moments(double n, double mean_b, double m2_b, double *tail)
{
    const double delta = mean_b - 0.0;
    tail[0] = 0.0 + n;
    tail[1] = 0.0 + delta * n / tail[0];
    tail[2] = 0.0 + m2_b + delta * delta * 0.0 * n / tail[0];
}

} // namespace

void PosteriorP_C(const int *k, const int *prior, const double *df, const int *nsim,
                  const int *standardized, const double *score, const double *centre,
                  const double *scale, const double *divisor, const int *tails,
                  const int *alternative, const int *error, double *prob, double *effect,
                  double *upper, double *sums, double *tail)
{
    if (*nsim < 1)
        return;
    const bool both = *k != 1 && *tails != 0;
    if (*k == 1)
        DeficitBayesSums_C(df, nsim, score, centre, scale, divisor, prob, effect, sums);
    else
        DiffBayesPosteriorSums_C(prior, df, nsim, standardized, score, centre, scale, divisor,
                                 tails, prob, upper, effect, sums);

    const std::size_t len = static_cast<std::size_t>(*nsim);
    const double n = static_cast<double>(*nsim);
    const bool deviations = *error != 0;
    tail[4] = 1.0;
    const double lower_mean = sums[0] / n;
    if (std::isnan(lower_mean))
        return;
    double lower[3];
    single_run_moments(n, lower_mean, 0.0, lower);
    const bool below = *alternative == 0 || (*alternative == 2 && lower[1] <= 0.5);
    double mean_b = 0.0;
    double m2_b = 0.0;
    if (below) {
        mean_b = lower_mean;
        if (deviations)
            m2_b = kestrium::deviations(prob, len, mean_b);
    } else if (both) {
        mean_b = sums[1] / n;
        if (std::isnan(mean_b))
            return;
        if (deviations)
            m2_b = kestrium::deviations(upper, len, mean_b);
    } else {
        // The summaries entry's moments of Phi(-Q), with the deviations
        // whatever `error` asks, as the R layer takes them.
        const int upper_tail = 2;
        const int none = 0;
        const double no_grid[2] = {0.0, 0.0};
        double moments[4];
        double unused = 0.0;
        DrawSummaries_C(nsim, prob, effect, &upper_tail, moments, &none, nullptr, &unused, &none,
                        no_grid, &unused, &unused);
        if (std::isnan(moments[2]))
            return;
        mean_b = moments[2];
        m2_b = moments[3];
    }
    single_run_moments(n, mean_b, m2_b, tail);
    tail[3] = below ? 1.0 : 0.0;
    tail[4] = 0.0;
}
