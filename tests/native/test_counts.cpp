// A new control's adjusted counts of unusual results: each adjustment's
// rule against the count of p.adjust() worked by hand, the two-sided and
// the ratio statistics, and draws laid out by column or by row.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../src/difftest/counts.h"

namespace {

using kestrium::Adjust;
using kestrium::CountRule;

// Counts of n controls whose k scores are the statistics themselves
// (identity forms, no centre or shift), one control a column.
std::vector<int> identity_counts(const std::vector<double> &scores, int k, Adjust adjust,
                                 const std::vector<double> &thresholds, bool beyond = false)
{
    std::vector<double> forms(static_cast<std::size_t>(k * k), 0.0);
    for (int i = 0; i < k; ++i)
        forms[static_cast<std::size_t>(i * k + i)] = 1.0;
    const std::vector<double> zero(static_cast<std::size_t>(k), 0.0);
    const CountRule rule{k,
                         k,
                         static_cast<int>(thresholds.size()) / k,
                         forms.data(),
                         zero.data(),
                         zero.data(),
                         nullptr,
                         thresholds.data(),
                         beyond,
                         adjust};
    const std::size_t n = scores.size() / static_cast<std::size_t>(k);
    std::vector<int> counts(n, -1);
    std::vector<double> work(static_cast<std::size_t>(k));
    kestrium::adjusted_counts(rule, scores.data(), n, 1, static_cast<std::size_t>(k),
                              counts.data(), work.data());
    return counts;
}

// Three tests whose statistics are their p-values, thresholds the levels:
// at alpha = 0.05, Holm's steps 0.05 / 3, 0.05 / 2, 0.05 and BH's 0.05 / 3,
// 0.1 / 3, 0.05.
TEST(AdjustedCounts, EachRuleCountsAsPAdjustDoes)
{
    const std::vector<double> p = {
        0.01, 0.02, 0.04,   // Holm: 0.03, 0.04, 0.04 -> 3; BH: 0.04 all -> 3
        0.01, 0.03, 0.04,   // Holm: 0.03, 0.06, 0.06 -> 1; BH: 0.03, 0.04, 0.04 -> 3
        0.02, 0.03, 0.2,    // Holm: 0.06 ... -> 0; BH: 0.045, 0.045, 0.2 -> 2
        0.5, 0.01, 0.9,     // Holm: 0.03 -> 1; BH: 0.03 -> 1; none: 1
        0.2, 0.3, 0.4};     // none of them
    const double a = 0.05;
    const std::vector<int> none = identity_counts(p, 3, Adjust::none, {a, a, a});
    const std::vector<int> holm = identity_counts(
        p, 3, Adjust::holm, {a / 3, a / 3, a / 3, a / 2, a / 2, a / 2, a, a, a});
    const std::vector<int> bh = identity_counts(
        p, 3, Adjust::bh, {a / 3, a / 3, a / 3, 2 * a / 3, 2 * a / 3, 2 * a / 3, a, a, a});
    EXPECT_EQ(none, (std::vector<int>{3, 3, 2, 1, 0}));
    EXPECT_EQ(holm, (std::vector<int>{3, 1, 0, 1, 0}));
    EXPECT_EQ(bh, (std::vector<int>{3, 3, 2, 1, 0}));
}

TEST(AdjustedCounts, TwoSidedTestsCountDistancesBeyondTheThreshold)
{
    // |t| > 1 is unusual; t = +-1 exactly is not; a NaN score makes every
    // statistic of its control NaN (0 x NaN in the forms), and none unusual.
    const std::vector<double> t = {1.5, -1.5, 1.0, -1.0, -3.0, NAN};
    EXPECT_EQ(identity_counts(t, 2, Adjust::none, {1, 1}, true), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(identity_counts(t, 2, Adjust::none, {1, 1}), (std::vector<int>{1, 1, 0}));
}

// Two controls of k = 2 scores laid out by row (n x k), centre and shift
// applied, and the ratio t = a / sqrt(b^2 + g) of a's and b's forms.
TEST(AdjustedCounts, RatioStatisticsOfRowLaidDraws)
{
    // forms (2P x k = 2 x 2): a = 2 (s1 - 1) + (s2 - 0), b = (s2 - 0); shifts 0.5 and -1
    const std::vector<double> forms = {2.0, 0.0, 1.0, 1.0};
    const std::vector<double> centre = {1.0, 0.0};
    const std::vector<double> shift = {0.5, -1.0};
    const std::vector<double> g = {3.0};
    const std::vector<double> thresholds = {-0.5};
    const CountRule rule{2,         1, 1, forms.data(), centre.data(), shift.data(), g.data(),
                         thresholds.data(), false, Adjust::none};
    // control 1: s = (0, 1): a = -2 + 1 - 0.5 = -1.5, b = 2, t = -1.5 / sqrt(7) = -0.567
    // control 2: s = (1, 0): a = -0.5, b = 1, t = -0.5 / 2 = -0.25
    const std::vector<double> rows = {0.0, 1.0, 1.0, 0.0};
    std::vector<int> counts(2, -1);
    std::vector<double> work(2);
    kestrium::adjusted_counts(rule, rows.data(), 2, 2, 1, counts.data(), work.data());
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    EXPECT_DOUBLE_EQ(work[0], -0.25);
}

TEST(AdjustedCounts, NoControlsWriteNothing)
{
    const std::vector<double> none;
    EXPECT_TRUE(identity_counts(none, 3, Adjust::holm, std::vector<double>(9, 0.05)).empty());
}

} // namespace
