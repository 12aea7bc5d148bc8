// The deviations of k scores from their own mean, as a model of the k-task
// posterior of profile.h.
//
// For task j of k, c_j = e_j - 1 / k is the contrast of the score with the
// mean of the k scores; with weights g (g_j = 1 / sigma_j for z-scores, the
// task's unit for raw scores) a healthy person's weighted deviation
// c_j' G (Y - mu), Y ~ N_k(mu, Sigma), is N(0, c_j' G Sigma G c_j). The
// individual's deviation on that scale is
//
//   t_j = c_j' G (x - mu) / sqrt(c_j' G Sigma G c_j),
//
// and Phi(t_j) (Phi(-t_j) for a higher deficit) the share of healthy people
// whose deviation is lower (higher). The contrast with the mean of the other
// k - 1 tasks is k / (k - 1) times c_j, so t_j is the same for both.
//
// A draw is the profile's (profile.h): Bartlett's factor A, then z; with
// C = choleski_lower(S), R = C A^-T has R R^T = Sigma and mu = centre +
// R z / divisor. So x - mu = C (v - u) with v = C^-1 (x - centre) and
// A^T u = z / divisor; sigma_j is the norm of row j of R; and with
// q = R^T g,
//
//   c_j' G Sigma G c_j = |R^T G c_j|^2 = sum_l (g_j R_jl - q_l / k)^2,
//
// a sum of squares, so never negative by rounding. R takes O(k^3) a draw
// (the columns of A^-T by back substitution, then C times them); the rest
// O(k^2).
//
// The variates of a draw, in order: A's (k chi-squared and k (k - 1) / 2
// normal variates, column by column, see bartlett_factor.h), then z_0, ...,
// z_k-1; then, for each task in order, one normal distribution function.
#ifndef KESTRIUM_DIFFTEST_CONTRAST_H
#define KESTRIUM_DIFFTEST_CONTRAST_H

#include <cmath>
#include <cstddef>

#include "../kernel/bartlett_factor.h"
#include "../kernel/host.h"
#include "../kernel/triangular.h"
#include "profile.h"

namespace kestrium {
namespace {

struct ContrastCall {
    ProfileCall profile;        // k, df, divisor, C, v = C^-1 (x - centre)
    bool standardized;          // g_j = 1 / sigma_j of the draw, else unit_j
    double unit[max_tasks];
    int lower[max_tasks];       // nonzero: Phi(t_j), else Phi(-t_j)
};

// The deviations of one draw: t_j, and the probability on task j's side.
struct ContrastDraw {
    double t[max_tasks];
    double prob[max_tasks];
};

inline ContrastDraw contrast_draw(const ContrastCall &c)
{
    const ProfileCall &p = c.profile;
    const int k = p.k;
    // Zeroed so that no path the analyser can imagine reads an unset value.
    double a[max_tasks * max_tasks] = {};
    double shift[max_tasks] = {};
    draw_bartlett_factor(k, p.df, a);
    for (int j = 0; j < k; ++j)
        shift[j] = Rf_rnorm(0.0, 1.0) / p.divisor;

    // x - mu = C (v - u), A^T u = z / divisor.
    double u[max_tasks] = {};
    double e[max_tasks] = {};
    double d[max_tasks] = {};
    back_solve_transposed(k, a, shift, u);
    for (int j = 0; j < k; ++j)
        e[j] = p.v[j] - u[j];
    lower_product(k, p.chol, e, d);

    // R = C W, W = A^-T (upper triangular): column l of W solves A^T w = e_l.
    double w[max_tasks * max_tasks];
    double unitv[max_tasks];
    double col[max_tasks];
    for (int l = 0; l < k; ++l) {
        for (int i = 0; i < k; ++i)
            unitv[i] = i == l ? 1.0 : 0.0;
        back_solve_transposed(k, a, unitv, col);
        for (int i = 0; i < k; ++i)
            w[at(i, l, k)] = col[i];
    }
    double r[max_tasks * max_tasks];
    for (int l = 0; l < k; ++l) {
        for (int i = 0; i < k; ++i) {
            double s = 0.0;
            const int top = i < l ? i : l;
            for (int q = 0; q <= top; ++q)
                s += p.chol[at(i, q, k)] * w[at(q, l, k)];
            r[at(i, l, k)] = s;
        }
    }

    double g[max_tasks];
    for (int i = 0; i < k; ++i) {
        if (c.standardized) {
            double s = 0.0;
            for (int l = 0; l < k; ++l)
                s += r[at(i, l, k)] * r[at(i, l, k)];
            g[i] = 1.0 / std::sqrt(s);
        } else {
            g[i] = c.unit[i];
        }
    }
    // y = G (x - mu), its mean, and q = R^T g.
    double y[max_tasks];
    double mean = 0.0;
    for (int i = 0; i < k; ++i) {
        y[i] = g[i] * d[i];
        mean += y[i];
    }
    mean /= k;
    double q[max_tasks];
    for (int l = 0; l < k; ++l) {
        double s = 0.0;
        for (int i = 0; i < k; ++i)
            s += r[at(i, l, k)] * g[i];
        q[l] = s / k;
    }
    ContrastDraw out{};
    for (int j = 0; j < k; ++j) {
        double var = 0.0;
        for (int l = 0; l < k; ++l) {
            const double f = g[j] * r[at(j, l, k)] - q[l];
            var += f * f;
        }
        out.t[j] = (y[j] - mean) / std::sqrt(var);
    }
    for (int j = 0; j < k; ++j)
        out.prob[j] = Rf_pnorm5(out.t[j], 0.0, 1.0, c.lower[j] != 0 ? 1 : 0, 0);
    return out;
}

} // namespace
} // namespace kestrium

#endif
