// The k-task profile as a model of the loop in posterior.h.
//
// A control population Y ~ N_k(mu, Sigma) and an individual with scores x:
// delta^2 = (x - mu)^T Sigma^-1 (x - mu) is the individual's squared
// Mahalanobis distance from the population, and the proportion of the
// population whose profile is more unusual than the individual's is
// P((Y - mu)^T Sigma^-1 (Y - mu) > delta^2) = 1 - F(delta^2), F the
// chi-squared(k) distribution function.
//
// The posterior: Sigma ~ inverse-Wishart(df, S), that is Sigma^-1 ~
// Wishart(df, S^-1), and mu | Sigma ~ N(centre, Sigma / divisor^2). Without
// covariates S is the sample's matrix of sums of squares and products, the
// centre its means, divisor = sqrt(n) and df = n + k - 2; with m covariates
// S holds the regression's residual sums of squares and products, the
// centre the prediction for the individual, divisor = 1 / sqrt(h) (h the
// prediction's leverage) and df = n - m + k - 2. Either way each task's
// marginal is that of the one-task deficit: Sigma_jj = S_jj / chi2(df - k +
// 1), which is chi2(n - 1), or chi2(n - m - 1) with covariates.
//
// A draw. With C = choleski_lower(S), B = C^-T has B B^T = S^-1, so for
// Bartlett's factor A (bartlett_factor.h) Sigma^-1 = T T^T with T = B A.
// Then R = T^-T = C A^-T has R R^T = Sigma, and mu = centre + R z / divisor
// for z ~ N_k(0, I). Since T^T (x - centre) = A^T C^-1 (x - centre) and
// T^T R = I,
//
//   delta^2 = |T^T (x - mu)|^2 = |A^T v - z / divisor|^2,  v = C^-1 (x - centre),
//
// with C and v computed once per call: O(k^2) per draw, and no inverse of a
// matrix anywhere. A new control's scores from the posterior predictive are
// mu + R w = centre + C p with A^T p = z / divisor + w, w ~ N_k(0, I).
//
// The variates of a draw, in order: A's (k chi-squared and k (k - 1) / 2
// normal variates, column by column, see bartlett_factor.h), then z_0, ...,
// z_k-1, then, for the predictive draws only, w_0, ..., w_k-1.
//
// The arithmetic of a draw, in order (each sum running upwards, see
// triangular.h): e = shifted_transposed_product(A, v, z / divisor), that is
// e_j = (A^T v)_j - z_j / divisor;
// delta^2 = 0 + e_0 e_0 + e_1 e_1 + ... + e_k-1 e_k-1; and for the
// predictive draws y_j = z_j / divisor + w_j, p = back_solve_transposed(A, y),
// the new control's score j centre_j + lower_product(C, p)_j.
#ifndef KESTRIUM_DIFFTEST_PROFILE_H
#define KESTRIUM_DIFFTEST_PROFILE_H

#include <cstddef>

#include "../kernel/bartlett_factor.h"
#include "../kernel/host.h"
#include "../kernel/triangular.h"
#include "posterior.h"

namespace kestrium {
namespace {

// The most tasks a profile may have: the arrays of a call and of a draw
// are sized for it, on the stack.
constexpr int max_tasks = 30;

// What is fixed for a call: read once, before any draw.
struct ProfileCall {
    int k;
    double df;
    double divisor;
    double chol[max_tasks * max_tasks]; // C = choleski_lower(S), order k
    double v[max_tasks];                // C^-1 (x - centre)
    double centre[max_tasks];
    double *predicted; // nsim * k scores of new controls, or null for none
};

// Reads the call's constants: k in 1..max_tasks, S of order k (only its
// lower triangle is read), and `predicted` null when no predictive draws
// are asked for.
inline ProfileCall profile_call(int k, double df, const double *score, const double *centre,
                                const double *scale, double divisor, double *predicted)
{
    ProfileCall c;
    c.k = k;
    c.df = df;
    c.divisor = divisor;
    c.predicted = predicted;
    double d[max_tasks];
    for (int j = 0; j < k; ++j) {
        c.centre[j] = centre[j];
        d[j] = score[j] - centre[j];
    }
    choleski_lower(k, scale, c.chol);
    forward_solve(k, c.chol, d, c.v);
    return c;
}

// One bracket for the whole call (held_bracket_draws); the stored
// probability is the chi-squared(k) upper tail at Q = delta^2.
struct ProfileModel {
    static constexpr bool defer_phi = true;
    static constexpr bool normal_tails = false;

    struct Draw {
        double a[max_tasks * max_tasks]; // Bartlett's factor A, lower triangle
        double y[max_tasks];             // z / divisor + w, predictive draws only
        double delta2;
    };

    ProfileCall call;

    Draw draw() const
    {
        const int k = call.k;
        Draw d;
        double shift[max_tasks]; // z / divisor
        double e[max_tasks];     // A^T v - z / divisor
        draw_bartlett_factor(k, call.df, d.a);
        for (int j = 0; j < k; ++j)
            shift[j] = Rf_rnorm(0.0, 1.0) / call.divisor;
        if (call.predicted != nullptr) {
            for (int j = 0; j < k; ++j)
                d.y[j] = shift[j] + Rf_rnorm(0.0, 1.0);
        }
        shifted_transposed_product(k, d.a, call.v, shift, e);
        d.delta2 = 0.0;
        for (int j = 0; j < k; ++j)
            d.delta2 += e[j] * e[j];
        return d;
    }

    static double statistic(const Draw &d) { return d.delta2; }

    double probability(double q) const
    {
        return Rf_pchisq(q, static_cast<double>(call.k), 0, 0);
    }

    // The new control's scores of draw i, at predicted[i k], ..., predicted[i k + k - 1].
    void keep(int i, const Draw &d) const
    {
        if (call.predicted == nullptr)
            return;
        const int k = call.k;
        double p[max_tasks];
        double r[max_tasks];
        back_solve_transposed(k, d.a, d.y, p);
        lower_product(k, call.chol, p, r);
        double *out = call.predicted + static_cast<std::size_t>(i) * static_cast<std::size_t>(k);
        for (int j = 0; j < k; ++j)
            out[j] = call.centre[j] + r[j];
    }
};

} // namespace
} // namespace kestrium

#endif
