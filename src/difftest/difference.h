// The two-task difference as a model of the loop in posterior.h.
//
// Each draw takes Sigma from its posterior, by Bartlett's construction with
// the factor L = chol(S^-1), then z1, z2 ~ N(0, 1) and mu = centre + R z /
// divisor (R the lower Cholesky factor of Sigma), and gives the statistic Q
// of statistic.h.
//
// Where the variates come from is a `Stream`'s:
//
//   void covariance(const double *chol, double *sigma) const;  // Sigma
//   void normals(double *z) const;                             // z1, z2 ~ N(0,1)
//   static constexpr bool defer_phi;                           // see posterior.h
//
// and the stream decides where the GetRNGstate()/PutRNGstate() brackets go
// (streams.h holds those of the entries with one bracket per call).
#ifndef KESTRIUM_DIFFTEST_DIFFERENCE_H
#define KESTRIUM_DIFFTEST_DIFFERENCE_H

#include <cmath>

#include "../kernel/host.h"
#include "../kernel/matrix2.h"
#include "posterior.h"
#include "statistic.h"

namespace kestrium {
namespace {

// What is fixed for a call: read once, before any draw.
struct DifferenceCall {
    double chol[4]; // L = choleski(inverse(S))
    double score[2];
    double centre[2];
    double divisor;
    bool standardized;
};

inline DifferenceCall difference_call(const int *standardized, const double *score,
                                      const double *centre, const double *scale,
                                      double divisor)
{
    DifferenceCall c;
    double scale_inv[4];
    inverse2(scale, scale_inv);
    choleski2(scale_inv, c.chol);
    c.score[0] = score[0];
    c.score[1] = score[1];
    c.centre[0] = centre[0];
    c.centre[1] = centre[1];
    c.divisor = divisor;
    c.standardized = *standardized != 0;
    return c;
}

// The divisor without covariates, sqrt(n): mu | Sigma ~ N(m, Sigma / n).
inline double sample_divisor(const int *n) { return std::sqrt(static_cast<double>(*n)); }

// z1, z2 ~ N(0, 1), in that order, for the mean. Inside a bracket.
inline void draw_normals(double *z)
{
    z[0] = Rf_rnorm(0.0, 1.0);
    z[1] = Rf_rnorm(0.0, 1.0);
}

template <class Stream> struct DifferenceModel {
    static constexpr bool defer_phi = Stream::defer_phi;
    static constexpr bool normal_tails = true;

    struct Draw {
        double r[4]; // R = choleski(Sigma)
        double z[2];
        DifferenceScale scale;
    };

    DifferenceCall call;
    Stream stream;

    Draw draw() const
    {
        double sigma[4];
        Draw d;
        stream.covariance(call.chol, sigma);
        stream.normals(d.z);
        choleski2(sigma, d.r);
        d.scale = difference_scale(sigma, d.r, call.standardized);
        return d;
    }

    double statistic(const Draw &d) const
    {
        double mu[2];
        posterior_mean(call.centre, d.r, d.z, call.divisor, mu);
        return difference_statistic(call.score, mu, d.scale, call.standardized);
    }

    static double probability(double q) { return phi(q); }
    static void keep(int, const Draw &) {}
};

// nsim draws of the difference from `stream`, in one bracket for the call
// (none when nsim < 1); with `upper`, both tails of each draw; with `sums`,
// their sums.
template <class Stream, class Sums = NoSums>
inline void difference_draws(const DifferenceCall &call, const Stream &stream, int nsim,
                             double *prob, double *effect, double *upper = nullptr,
                             Sums *sums = nullptr)
{
    held_bracket_draws(DifferenceModel<Stream>{call, stream}, nsim, prob, effect, upper, sums);
}

} // namespace
} // namespace kestrium

#endif
