// The one-task deficit entry against the scripted host.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

// The entry takes its scalars by pointer, so nsim is passed as the address of this function's own
// copy.
void deficit(const cases::Deficit &c, int nsim, double *prob, double *effect)
{
    DeficitBayes_C(&c.df, &nsim, &c.score, &c.centre, &c.scale, &c.divisor, prob, effect);
}

TEST(DeficitBayes, WorkedCases)
{
    for (const cases::Deficit &c : cases::deficit) {
        // One draw takes two values, the chi-squared first and the normal second.
        scripted::reset({c.variates[0], c.variates[1]});
        Guarded prob(1);
        Guarded effect(1);
        deficit(c, 1, prob.data(), effect.data());
        EXPECT_TRUE(cases::same(effect[0], c.want_q)) << c.what << ": Q = " << effect[0];
        EXPECT_TRUE(cases::same(prob[0], cases::phi(c.want_q))) << c.what << ": " << prob[0];
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact()) << c.what;
        EXPECT_EQ(host_faults(), 0) << c.what;
        // chi2(df), then N(0, 1), then Phi at Q with mean 0, sd 1, lower
        // tail, not log, all in one bracket.
        std::vector<Call> want = {{HOST_GET_RNG_STATE, {}},
                                  {HOST_RCHISQ, {c.df}},
                                  {HOST_RNORM, {0, 1}},
                                  {HOST_PNORM, {effect[0], 0, 1, 1, 0}},
                                  {HOST_PUT_RNG_STATE, {}}};
        // The whole log is compared, so an extra call, a second bracket or a Phi outside the
        // bracket would fail here. Phi's expected argument is the Q just written, which ties the
        // effect output to the probability.
        EXPECT_EQ(scripted::log(), want) << c.what;
    }
}

TEST(DeficitBayes, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    // INT_MIN is included because a count that is negated or turned into an unsigned size before
    // the check for no draws would go wrong there first.
    for (const int nsim : {0, -1, INT_MIN}) {
        scripted::reset({4, 2});
        Guarded prob(0);
        Guarded effect(0);
        deficit(cases::deficit[0], nsim, prob.data(), effect.data());
        EXPECT_TRUE(scripted::log().empty()) << nsim;
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact()) << nsim;
    }
}

TEST(DeficitBayes, OneBracketPerCallAndPhiAfterTheNextDrawsVariates)
{
    const int nsim = 4;
    const cases::Deficit &c = cases::deficit[2]; // df = 17.5
    // The script holds one pair, so the four draws are identical and their Q values equal. What
    // this test fixes is the order of calls; the next one, with a different pair for each draw,
    // ties results to draws.
    scripted::reset({9, -1.5});
    double prob[nsim];
    double effect[nsim];
    deficit(c, nsim, prob, effect);
    std::vector<Call> want = {{HOST_GET_RNG_STATE, {}}};
    // For four draws the log runs: open, the first pair, then three times a pair followed by Phi
    // of the draw before, then the last Phi and the close, 14 calls in all.
    for (int i = 0; i < nsim; ++i) {
        want.push_back({HOST_RCHISQ, {17.5}});
        want.push_back({HOST_RNORM, {0, 1}});
        if (i > 0)
            want.push_back({HOST_PNORM, {effect[i - 1], 0, 1, 1, 0}}); // the draw before
    }
    want.push_back({HOST_PNORM, {effect[nsim - 1], 0, 1, 1, 0}});
    want.push_back({HOST_PUT_RNG_STATE, {}});
    EXPECT_EQ(scripted::log(), want);
    EXPECT_EQ(host_faults(), 0);
}

// Draw i takes the (2i+1)-th and (2i+2)-th variates, whatever came before:
// nsim draws in one call are nsim single draws, bit for bit.
TEST(DeficitBayes, EachDrawIsTheSingleDrawOfItsOwnVariates)
{
    const std::vector<double> v = {9, -1.5, 16.25, 0.3, 4.5, 2.2, 30.0, -0.05, 1e-3, 1.7};
    const int nsim = 5;
    const cases::Deficit &c = cases::deficit[2];
    scripted::reset(v);
    Guarded prob(nsim);
    Guarded effect(nsim);
    deficit(c, nsim, prob.data(), effect.data());
    EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
    // Draw i = 2, for example, is replayed with v[4] = 4.5 and v[5] = 2.2 alone. A match in each
    // bit shows that neither the delayed Phi nor an earlier draw leaks into a later result.
    for (std::size_t i = 0; i < nsim; ++i) {
        scripted::reset({v[2 * i], v[2 * i + 1]});
        double p;
        double q;
        deficit(c, 1, &p, &q);
        EXPECT_EQ(std::memcmp(&q, effect.data() + i, sizeof q), 0) << i;
        EXPECT_EQ(std::memcmp(&p, prob.data() + i, sizeof p), 0) << i;
        // A NaN would pass the byte comparisons above if both runs gave it, but it fails this
        // range check.
        EXPECT_TRUE(p >= 0 && p <= 1) << i;
    }
}

TEST(DeficitBayes, WritesExactlyNsimEntries)
{
    const double untouched = 7.5;
    // Three pairs serve four draws, so the fourth reads the first pair again.
    scripted::reset({4, 2, 9, -1.5, 1, 0});
    Guarded prob(7, untouched);
    Guarded effect(7, untouched);
    deficit(cases::deficit[0], 4, prob.data(), effect.data());
    // No probability can be 7.5, but Q has no such bound: a changed script or case must still give
    // Q values other than 7.5.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(prob[i] != untouched && effect[i] != untouched) << i;
    // The three spare entries catch a loop that runs past nsim inside the buffer, where the guards
    // can't see it.
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_TRUE(prob[i] == untouched && effect[i] == untouched) << i;
    EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
}

} // namespace

// The sums entry: the draws, statistics, probabilities and host calls of
// DeficitBayes_C, and sums[0] the long-double sum of the probabilities in
// index order, rounded to double (R's sum()); no draws, nothing written.
TEST(DeficitBayesSums, TheDeficitsDrawsAndTheSumOfTheirProbabilities)
{
    // Ten values give five draws a pair each, with no value used twice within a call.
    const std::vector<double> script = {14.2, -0.3, 9.8, 1.4, 21.5, 0.2, 12.9, -2.2, 17.1, 0.7};
    for (const cases::Deficit &c : cases::deficit) {
        for (const int nsim : {1, 5}) {
            // The plain entry runs first as the reference. Its log and both outputs are copied
            // before the host is reset for the sums entry, since the reset clears the log and
            // rewinds the script.
            scripted::reset(script);
            std::vector<double> want_prob(static_cast<std::size_t>(nsim));
            std::vector<double> want_effect(static_cast<std::size_t>(nsim));
            deficit(c, nsim, want_prob.data(), want_effect.data());
            const std::vector<Call> want_log = scripted::log();

            scripted::reset(script);
            Guarded prob(nsim);
            Guarded effect(nsim);
            Guarded sums(1);
            DeficitBayesSums_C(&c.df, &nsim, &c.score, &c.centre, &c.scale, &c.divisor,
                               prob.data(), effect.data(), sums.data());
            EXPECT_EQ(scripted::log(), want_log) << c.what;
            EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), sizeof(double) * nsim), 0);
            EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), sizeof(double) * nsim), 0);
            // The order and the accumulator's type matter: where long double is wider than double,
            // adding in double would round at each step and could end on a different last bit.
            // Here the sum is rounded once, by the cast.
            long double s = 0.0L;
            for (const double p : want_prob)
                s += p;
            EXPECT_TRUE(cases::same(sums[0], static_cast<double>(s))) << c.what << " " << nsim;
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && sums.guards_intact());
        }
    }
    // With no draws not even a sum of 0 is written, so a caller can't count on sums[0] being set.
    // The zero-length buffer leaves no room for such a write.
    scripted::reset(script);
    const int none = 0;
    Guarded prob(0);
    Guarded effect(0);
    Guarded sums(0);
    const cases::Deficit &c = cases::deficit[0];
    DeficitBayesSums_C(&c.df, &none, &c.score, &c.centre, &c.scale, &c.divisor, prob.data(),
                       effect.data(), sums.data());
    EXPECT_TRUE(scripted::log().empty());
    EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && sums.guards_intact());
}
