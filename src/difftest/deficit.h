// The one-task deficit as a model of the loop in posterior.h.
//
// A control population Y ~ N(mu, sigma^2) and an individual with score x:
// P(Y < x) = Phi(Q) with Q = (x - mu) / sigma, the individual's effect size
// in that population.
//
// Under the prior flat in mu and in log sigma, a sample of n with mean m
// and sum of squares about the mean SS = (n - 1) s^2 gives the posterior
//
//   sigma^2 = SS / c,  c ~ chi2(n - 1);  mu | sigma ~ N(m, sigma^2 / n).
//
// With covariates, the same holds for the regression's residual sum of
// squares and degrees of freedom, centred on the prediction for the
// individual with variance sigma^2 h, h the prediction's leverage. A call
// takes the general constants: sigma^2 = scale / c with c ~ chi2(df), and
// mu = centre + sigma z / divisor, z ~ N(0, 1), where divisor = sqrt(n)
// without covariates and 1 / sqrt(h) with them.
#ifndef KESTRIUM_DIFFTEST_DEFICIT_H
#define KESTRIUM_DIFFTEST_DEFICIT_H

#include <cmath>

#include "../kernel/host.h"
#include "posterior.h"

namespace kestrium {
namespace {

// What is fixed for a call.
struct DeficitCall {
    double df;
    double score;
    double centre;
    double scale;
    double divisor;
};

// One bracket for the whole call: the variates of each draw are c ~ chi2(df)
// and then z ~ N(0, 1).
struct DeficitModel {
    static constexpr bool defer_phi = true;
    static constexpr bool normal_tails = true;

    struct Draw {
        double sigma;
        double z;
    };

    DeficitCall call;

    Draw draw() const
    {
        const double c = Rf_rchisq(call.df);
        Draw d;
        d.z = Rf_rnorm(0.0, 1.0);
        d.sigma = std::sqrt(call.scale / c);
        return d;
    }

    double statistic(const Draw &d) const
    {
        const double mu = call.centre + d.sigma * d.z / call.divisor;
        return (call.score - mu) / d.sigma;
    }

    static double probability(double q) { return phi(q); }
    static void keep(int, const Draw &) {}
};

} // namespace
} // namespace kestrium

#endif
