/*
 * Checks one 2 x 2 inverse-Wishart draw against a host that replays fixed variates. Each test
 * loads chi-squared, normal, chi-squared in that order, calls rinvwish, then examines the matrix
 * or the log of host calls. The reset must come before the draw, since it supplies the variates.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../src/difftest/exports.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

const double identity[4] = {1, 0, 0, 1};

TEST(Rinvwish, BartlettDrawWithUnitFactor)
{
    // A = (2, 1, 0, 3), W = A A^T = (4, 2, 2, 10), det W = 36.
    scripted::reset({4, 1, 9});
    Guarded out(4);
    rinvwish(7, identity, out.data());
    // The inverse of a 2 x 2 W swaps the diagonal and negates the off-diagonal: (10, -2, -2, 4) /
    // 36.
    EXPECT_DOUBLE_EQ(out[0], 10.0 / 36);
    EXPECT_DOUBLE_EQ(out[1], -2.0 / 36);
    EXPECT_DOUBLE_EQ(out[2], -2.0 / 36);
    EXPECT_DOUBLE_EQ(out[3], 4.0 / 36);
    EXPECT_TRUE(out.guards_intact());
}

TEST(Rinvwish, DrawsThreeVariatesInOneBracket)
{
    scripted::reset({4, 1, 9});
    double out[4];
    rinvwish(5, identity, out);
    const std::vector<Call> want = {
        {HOST_GET_RNG_STATE, {}}, {HOST_RCHISQ, {5.0}}, {HOST_RNORM, {0.0, 1.0}},
        {HOST_RCHISQ, {4.0}},     {HOST_PUT_RNG_STATE, {}},
    };
    EXPECT_EQ(scripted::log(), want);
    EXPECT_EQ(host_faults(), 0);
}

TEST(Rinvwish, DegreesOfFreedomPassUnchangedEvenAtTheIntegerExtremes)
{
    // df - 1 is formed without integer overflow.
    for (const int df : {1, 0, -3, INT_MIN, INT_MAX}) {
        // The scripted variates do not depend on df, so even zero or negative degrees of freedom
        // reach the log.
        scripted::reset({4, 1, 9});
        double out[4];
        rinvwish(df, identity, out);
        const std::vector<Call> log = scripted::log();
        // Fatal on failure, because the lines below index the log.
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[1].args[0], static_cast<double>(df));
        EXPECT_EQ(log[3].args[0], static_cast<double>(df) - 1.0);
    }
}

TEST(Rinvwish, ZeroNormalWithDiagonalFactorGivesDiagonalDraw)
{
    const double c[4] = {2, 0, 0, 0.5};
    scripted::reset({3, 0, 8});
    double out[4];
    rinvwish(9, c, out);
    // W = diag(4 * 3, 0.25 * 8) = diag(12, 2), so the draw is diag(1/12, 1/2).
    EXPECT_DOUBLE_EQ(out[0], 1 / (4.0 * 3));
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_DOUBLE_EQ(out[3], 1 / (0.25 * 8));
}

TEST(Rinvwish, OffDiagonalEntriesAreIdenticalForAnyFactor)
{
    // A full (not triangular) factor, and variates with no special values.
    const double c[4] = {1.7, -0.3, 0.9, 2.2};
    for (const double z : {-1.3, 0.1, 2.7}) {
        scripted::reset({5.5, z, 3.25});
        double out[4];
        rinvwish(6, c, out);
        // Compares bits, so even a one-ulp asymmetry fails.
        EXPECT_EQ(std::memcmp(&out[1], &out[2], sizeof(double)), 0) << z;
    }
}

TEST(Rinvwish, NonFiniteVariatesFlowIntoTheResult)
{
    scripted::reset({-1, 0, 1}); // sqrt of a negative variate
    double out[4];
    rinvwish(3, identity, out);
    for (double v : out)
        EXPECT_TRUE(std::isnan(v));
}

} // namespace
