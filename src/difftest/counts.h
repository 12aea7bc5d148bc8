// The number of unusual results a new control shows among P tests, judged
// as the patient's are, for each of a run's predictive draws of a control.
//
// Test i's statistic is a linear form of the control's k scores about a
// centre, less a shift,
//   t_i = a_i = sum_l M[i, l] (s_l - c_l) - d_i,
// the sum taken from 0 in l's order (as a matrix product's reference
// order is), or, for a t whose spread grows with the scores (a regression
// t at a new control's own leverage), the ratio of two such forms
//   t_i = a_i / sqrt(a_{P+i}^2 + g_i),
// M then 2P x k. At step j the test is unusual when t_i lies below the
// threshold T[i, j] (one-sided), or when |t_i| lies beyond it
// (two-sided). With N_j the number of tests unusual at step j, each step's
// thresholds those of the level the adjustment asks there, the count is
//   none:  N_1 (one step, at alpha);
//   Holm:  the longest run j = 1, 2, ... with N_j >= j (step j at
//          alpha / (P - j + 1));
//   BH:    the largest j with N_j >= j (step j at j alpha / P).
// A NaN score makes each of its control's statistics NaN (0 x NaN in the
// forms), and a statistic that is NaN is never unusual. Nothing is
// checked: the steps are 1 for none and P otherwise.
#ifndef KESTRIUM_DIFFTEST_COUNTS_H
#define KESTRIUM_DIFFTEST_COUNTS_H

#include <cmath>
#include <cstddef>

namespace kestrium {
namespace {

enum class Adjust { none = 0, holm = 1, bh = 2 };

// The tests, their thresholds and the adjustment. forms: F x k,
// column-major, and shift: F, with F = P, or F = 2P for the ratios; g: P
// for the ratios, nullptr otherwise; centre: k; thresholds: P x steps,
// column-major.
struct CountRule {
    int k;
    int tests;
    int steps;
    const double *forms;
    const double *centre;
    const double *shift;
    const double *g;
    const double *thresholds;
    bool beyond;
    Adjust adjust;
};

// N_j: the tests of statistics t[0..P) unusual at step j (0-based).
inline int unusual_at(const CountRule &rule, const double *t, int j)
{
    const double *limit = rule.thresholds + static_cast<std::size_t>(j) * rule.tests;
    int count = 0;
    if (rule.beyond) {
        for (int i = 0; i < rule.tests; ++i)
            count += static_cast<int>(std::fabs(t[i]) > limit[i]);
    } else {
        for (int i = 0; i < rule.tests; ++i)
            count += static_cast<int>(t[i] < limit[i]);
    }
    return count;
}

// The adjusted count of one control from its statistics t[0..P).
inline int adjusted_count(const CountRule &rule, const double *t)
{
    switch (rule.adjust) {
    case Adjust::holm: {
        int count = 0;
        while (count < rule.steps && unusual_at(rule, t, count) >= count + 1)
            ++count;
        return count;
    }
    case Adjust::bh:
        for (int j = rule.steps; j >= 1; --j)
            if (unusual_at(rule, t, j - 1) >= j)
                return j;
        return 0;
    case Adjust::none:
    default:
        return unusual_at(rule, t, 0);
    }
}

// counts[c] for each of n controls, control c's score l at
// scores[l * along + c * across] (along = 1, across = k for one control a
// column; along = n, across = 1 for one a row); t: room for F values.
inline void adjusted_counts(const CountRule &rule, const double *scores, std::size_t n,
                            std::size_t along, std::size_t across, int *counts, double *t)
{
    const std::size_t P = static_cast<std::size_t>(rule.tests);
    const std::size_t F = rule.g != nullptr ? 2 * P : P;
    for (std::size_t c = 0; c < n; ++c) {
        const double *s = scores + c * across;
        for (std::size_t i = 0; i < F; ++i)
            t[i] = 0.0;
        for (int l = 0; l < rule.k; ++l) {
            const double u = s[static_cast<std::size_t>(l) * along] - rule.centre[l];
            const double *column = rule.forms + static_cast<std::size_t>(l) * F;
            for (std::size_t i = 0; i < F; ++i)
                t[i] += column[i] * u;
        }
        for (std::size_t i = 0; i < F; ++i)
            t[i] -= rule.shift[i];
        if (rule.g != nullptr) {
            for (std::size_t i = 0; i < P; ++i) {
                const double v = t[P + i];
                const double square = v * v;
                t[i] /= std::sqrt(square + rule.g[i]);
            }
        }
        counts[c] = adjusted_count(rule, t);
    }
}

} // namespace
} // namespace kestrium

#endif
