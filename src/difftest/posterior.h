// The Monte Carlo loop shared by the entry points.
//
// Draw i takes Sigma from its posterior, by Bartlett's construction with the
// factor L = chol(S^-1), then mu | Sigma ~ N(m, Sigma / n), and stores
// prob[i] = Phi(Q) for the statistic Q of statistic.h (and Q itself in
// effect[i], when the caller asks for it).
//
// Where the variates come from is the caller's: a `Stream` supplies
//
//   void covariance(const double *chol, double *sigma);  // Sigma
//   void normals(double *z);                             // z1, z2 ~ N(0,1)
//   static constexpr bool defer_phi;                     // see posterior_draws()
//
// and decides where the GetRNGstate()/PutRNGstate() brackets go. The
// arithmetic, and so every result bit, is the same whichever stream is used.
#ifndef KESTRIUM_DIFFTEST_POSTERIOR_H
#define KESTRIUM_DIFFTEST_POSTERIOR_H

#include <cmath>

#include "../kernel/host.h"
#include "../kernel/matrix2.h"
#include "statistic.h"

namespace kestrium {
namespace {

// What is fixed for a call: read once, before any draw.
struct PosteriorCall {
    double chol[4]; // L = choleski(inverse(S))
    double score[2];
    double mean[2];
    double sqrt_n;
    bool standardized;
};

inline PosteriorCall posterior_call(const int *n, const int *standardized,
                                    const double *score, const double *mean,
                                    const double *scale)
{
    PosteriorCall c;
    double scale_inv[4];
    inverse2(scale, scale_inv);
    choleski2(scale_inv, c.chol);
    c.score[0] = score[0];
    c.score[1] = score[1];
    c.mean[0] = mean[0];
    c.mean[1] = mean[1];
    c.sqrt_n = std::sqrt(static_cast<double>(*n));
    c.standardized = *standardized != 0;
    return c;
}

// z1, z2 ~ N(0, 1), in that order, for the mean. Inside a bracket.
inline void draw_normals(double *z)
{
    z[0] = Rf_rnorm(0.0, 1.0);
    z[1] = Rf_rnorm(0.0, 1.0);
}

inline double phi(double q) { return Rf_pnorm5(q, 0.0, 1.0, 1, 0); }

// With Stream::defer_phi, Phi of draw i is taken once draw i + 1 has its
// variates and its Sigma-only arithmetic is under way: the chain of
// divisions and square roots of one draw then runs while R computes the
// variates and Phi around it, instead of each waiting for the other. Phi
// takes nothing from the random stream: the variates, their order and every
// result bit are the same either way; only the place of the Phi calls among
// the host calls differs.
// `effect` may be null; otherwise effect[i] = Q of draw i.
template <class Stream>
inline void posterior_draws(const PosteriorCall &c, const Stream &stream,
                            int nsim, double *prob, double *effect)
{
    double q = 0.0;
    for (int i = 0; i < nsim; ++i) {
        double sigma[4];
        double r[4];
        double z[2];
        double mu[2];
        stream.covariance(c.chol, sigma);
        stream.normals(z);
        choleski2(sigma, r);
        const DifferenceScale scale = difference_scale(sigma, r, c.standardized);
        if (Stream::defer_phi && i > 0)
            prob[i - 1] = phi(q);
        posterior_mean(c.mean, r, z, c.sqrt_n, mu);
        q = difference_statistic(c.score, mu, scale, c.standardized);
        if (effect)
            effect[i] = q;
        if (!Stream::defer_phi)
            prob[i] = phi(q);
    }
    if (Stream::defer_phi && nsim > 0)
        prob[nsim - 1] = phi(q);
}

} // namespace
} // namespace kestrium

#endif
