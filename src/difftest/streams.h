// Where the variates of a draw come from, for the entry points that hold one
// GetRNGstate()/PutRNGstate() bracket for the whole call (see posterior.h
// for what a stream supplies).
//
//   StandardPrior    Sigma ~ inverse-Wishart(n, S): chi2(n), N(0, 1), chi2(n - 1)
//   CalibratedPrior  Sigma from the calibrated posterior (calibrated.h): proposals
//                    of chi2(n - 1), N(0, 1), chi2(n - 2) and a uniform each
//
// Both then draw z1, z2 ~ N(0, 1) for the mean.
#ifndef KESTRIUM_DIFFTEST_STREAMS_H
#define KESTRIUM_DIFFTEST_STREAMS_H

#include "../kernel/bartlett.h"
#include "calibrated.h"
#include "posterior.h"

namespace kestrium {
namespace {

struct StandardPrior {
    static constexpr bool defer_phi = true;
    BartlettDf df;

    explicit StandardPrior(int n) : df(bartlett_df(n)) {}

    void covariance(const double *chol, double *sigma) const
    {
        bartlett_inverse_wishart(chol, draw_bartlett(df), sigma);
    }

    static void normals(double *z) { draw_normals(z); }
};

struct CalibratedPrior {
    static constexpr bool defer_phi = true;
    BartlettDf df;

    explicit CalibratedPrior(int n) : df(calibrated_df(n)) {}

    void covariance(const double *chol, double *sigma) const
    {
        draw_calibrated_sigma(chol, df, sigma);
    }

    static void normals(double *z) { draw_normals(z); }
};

// nsim draws from `stream` in one bracket; nothing at all when nsim < 1.
template <class Stream>
inline void held_bracket_draws(const PosteriorCall &call, const Stream &stream,
                               int nsim, double *prob, double *effect)
{
    if (nsim < 1)
        return;
    GetRNGstate();
    posterior_draws(call, stream, nsim, prob, effect);
    PutRNGstate();
}

} // namespace
} // namespace kestrium

#endif
