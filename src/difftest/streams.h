// Where the variates of a two-task draw come from, for the entry points that
// hold one GetRNGstate()/PutRNGstate() bracket for the whole call (see
// difference.h for what a stream supplies).
//
//   StandardPrior   Sigma ~ inverse-Wishart(df, S): chi2(df), N(0, 1), chi2(df - 1)
//   RejectionPrior  Sigma from the calibrated or the matching posterior
//                   (rejection.h): proposals of chi2(df), N(0, 1), chi2(df - 1)
//                   and a uniform each
//
// Both then draw z1, z2 ~ N(0, 1) for the mean. Without covariates the
// degrees of freedom are n (standard), n - 1 (calibrated) and n - 1.5
// (matching).
#ifndef KESTRIUM_DIFFTEST_STREAMS_H
#define KESTRIUM_DIFFTEST_STREAMS_H

#include "../kernel/bartlett.h"
#include "difference.h"
#include "rejection.h"

namespace kestrium {
namespace {

// The degrees of freedom df and df - 1 of Bartlett's two chi-squared variates.
inline BartlettDf wishart_df(double df) { return BartlettDf{df, df - 1.0}; }

struct StandardPrior {
    static constexpr bool defer_phi = true;
    BartlettDf df;

    void covariance(const double *chol, double *sigma) const
    {
        bartlett_inverse_wishart(chol, draw_bartlett(df), sigma);
    }

    static void normals(double *z) { draw_normals(z); }
};

struct RejectionPrior {
    static constexpr bool defer_phi = true;
    RejectionStep step;

    void covariance(const double *chol, double *sigma) const
    {
        draw_by_rejection(chol, step, sigma);
    }

    static void normals(double *z) { draw_normals(z); }
};

// The number k of square roots in each prior's acceptance probability
// (1 - rho^2)^(1/2^k).
constexpr int calibrated_roots = 1;
constexpr int matching_roots = 2;

// The priors of a sample of n without covariates: Sigma ~ inverse-Wishart(n,
// S), and the calibrated posterior, with proposals of n - 1 and n - 2
// degrees of freedom. Both formed in double arithmetic, exact for every int.
inline StandardPrior standard_prior(int n) { return StandardPrior{bartlett_df(n)}; }

inline RejectionPrior rejection_prior(const BartlettDf &proposal, int roots)
{
    return RejectionPrior{RejectionStep{proposal, roots}};
}

inline RejectionPrior calibrated_prior(int n)
{
    return rejection_prior(wishart_df(static_cast<double>(n) - 1.0), calibrated_roots);
}

} // namespace
} // namespace kestrium

#endif
