// A run drawn and summarised in one call (PosteriorP_C) against the scripted
// host: the draws, sums and host calls of the summed entry it stands for,
// and the moments of the tail the p-value averages, as the R layer takes a
// run's moments from its sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

// The moments of one run of the values x[0..n) whose rounded long-double
// sum is s: n, 0 + (s / n) n / n and sum((x - s / n)^2), each square
// rounded to double before it is added in long double; m2 0 without
// deviations.
std::vector<double> run_moments(const double *x, int n, double s, bool deviations)
{
    const double nd = n;
    const double mean_b = s / nd;
    long double dev = 0.0L;
    for (int i = 0; i < n && deviations; ++i) {
        const double d = x[i] - mean_b;
        const double square = d * d;
        dev += square;
    }
    // Keep the arithmetic as written: s / nd * nd / nd can differ from s / nd in the last bit, and
    // adding to 0.0 turns -0.0 into 0.0. The mean is compared with tail[1] by bits, so a shorter
    // form could fail. For the values 0.25 and 0.75, s is 1, the mean 0.5 and each square 0.0625,
    // which gives {2, 0.5, 0.125}.
    return {nd, 0.0 + mean_b * nd / nd, static_cast<double>(dev)};
}

// Adds in index order and rounds once at the end, so the result can serve as the s of run_moments.
double long_sum(const double *x, int n)
{
    long double s = 0.0L;
    for (int i = 0; i < n; ++i)
        s += x[i];
    return static_cast<double>(s);
}

// What one case gives: the summed entry's draws and log, then PosteriorP_C's.
struct Sampler {
    // 1 is the deficit, checked against DeficitBayesSums_C; 2 is the difference, checked against
    // DiffBayesPosteriorSums_C. The reference for 1 takes no prior, standardized or tails.
    int k;
    int prior;
    double df;
    int standardized;
    // Borrowed, like centre and scale: the case they point into must outlive the Sampler. For the
    // deficit each points to a single double.
    const double *score;
    const double *centre;
    const double *scale;
    double divisor;
    int tails;
    std::string what;
};

// Draws once with the summed entry as reference, then repeats the same script through PosteriorP_C
// for each alternative, with and without error. The draws and sums must not depend on either
// setting; only tail and the Phi calls after the draws may. The ASSERT_EQ inside ends this
// function only, so the calling test goes on with its next case.
void expect_draws_and_tail(const Sampler &r, const std::vector<double> &script, int nsim)
{
    scripted::reset(script);
    host_limit_uniforms(64);
    Guarded want_prob(nsim);
    Guarded want_effect(nsim);
    Guarded want_upper(nsim);
    Guarded want_sums(2, 0.0);
    if (r.k == 1)
        DeficitBayesSums_C(&r.df, &nsim, r.score, r.centre, r.scale, &r.divisor,
                           want_prob.data(), want_effect.data(), want_sums.data());
    else
        DiffBayesPosteriorSums_C(&r.prior, &r.df, &nsim, &r.standardized, r.score, r.centre,
                                 r.scale, &r.divisor, &r.tails, want_prob.data(),
                                 want_upper.data(), want_effect.data(), want_sums.data());
    const std::vector<Call> drawn = scripted::log();
    // Only the difference with tails on stores its upper tails. In the other runs upper is one
    // entry of 2.5 that must survive.
    const bool stored = r.k == 2 && r.tails != 0;

    for (const int alternative : {0, 1, 2}) {
        for (const int error : {0, 1}) {
            const std::string what = r.what + ", alternative " + std::to_string(alternative) +
                                     ", error " + std::to_string(error);
            scripted::reset(script);
            host_limit_uniforms(64);
            Guarded prob(nsim);
            Guarded effect(nsim);
            Guarded upper(stored ? nsim : 1, 2.5);
            // One place for the deficit, so a second sum would hit the guard.
            Guarded sums(r.k == 1 ? 1 : 2, 0.0);
            Guarded tail(5, 2.5);
            PosteriorP_C(&r.k, &r.prior, &r.df, &nsim, &r.standardized, r.score, r.centre,
                         r.scale, &r.divisor, &r.tails, &alternative, &error, prob.data(),
                         effect.data(), upper.data(), sums.data(), tail.data());
            EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), nsim * sizeof(double)), 0)
                << what;
            EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), nsim * sizeof(double)), 0)
                << what;
            EXPECT_TRUE(cases::same(sums[0], want_sums[0])) << what;
            if (stored) {
                EXPECT_EQ(std::memcmp(upper.data(), want_upper.data(), nsim * sizeof(double)), 0)
                    << what;
                EXPECT_TRUE(cases::same(sums[1], want_sums[1])) << what;
            } else {
                EXPECT_EQ(upper[0], 2.5) << what;
            }
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() &&
                        upper.guards_intact() && sums.guards_intact() && tail.guards_intact())
                << what;

            const double n = nsim;
            const double lower_mean = 0.0 + want_sums[0] / n * n / n;
            // This has to come before a side is chosen: NaN <= 0.5 is false, so a NaN mean would
            // otherwise pass for the upper side. No further Phi call may follow, even for
            // alternative 1.
            if (std::isnan(lower_mean)) {
                EXPECT_EQ(tail[4], 1.0) << what;
                EXPECT_EQ(scripted::log(), drawn) << what;
                continue;
            }
            // Alternative 0 takes the lower tail, 1 the upper, and 2 the side the mean points to:
            // 0.3 gives the lower tail, 0.7 the upper, and exactly 0.5 the lower.
            const bool below = alternative == 0 || (alternative == 2 && lower_mean <= 0.5);
            std::vector<Call> want_log = drawn;
            std::vector<double> want;
            if (below) {
                want = run_moments(want_prob.data(), nsim, want_sums[0], error != 0);
            } else if (stored) {
                want = run_moments(want_upper.data(), nsim, want_sums[1], error != 0);
            } else {
                // The upper tails from the statistics, Phi once a draw after
                // the draws, their deviations taken whatever `error` asks.
                std::vector<double> up(static_cast<std::size_t>(nsim));
                for (int i = 0; i < nsim; ++i) {
                    // Appended to the whole of drawn, so these calls lie after the put of the RNG
                    // state. The fourth argument, 0, asks for the upper tail itself.
                    want_log.push_back(Call{HOST_PNORM, {want_effect[i], 0, 1, 0, 0}});
                    up[i] = 0.5 * std::erfc(want_effect[i] / std::sqrt(2.0));
                }
                want = run_moments(up.data(), nsim, long_sum(up.data(), nsim), true);
            }
            EXPECT_EQ(scripted::log(), want_log) << what;
            EXPECT_EQ(host_faults(), 0) << what;
            if (std::isnan(want[1])) {
                EXPECT_EQ(tail[4], 1.0) << what;
                continue;
            }
            // 0 says that the other four are filled: the count, the mean, the sum of squared
            // deviations, and 1 for the lower or 0 for the upper tail.
            ASSERT_EQ(tail[4], 0.0) << what;
            EXPECT_EQ(tail[0], want[0]) << what;
            EXPECT_EQ(std::memcmp(tail.data() + 1, &want[1], sizeof(double)), 0) << what;
            EXPECT_EQ(std::memcmp(tail.data() + 2, &want[2], sizeof(double)), 0) << what;
            EXPECT_EQ(tail[3], below ? 1.0 : 0.0) << what;
        }
    }
}

TEST(PosteriorP, TheDeficitsDrawsAndTheMomentsOfEachTail)
{
    const std::vector<double> script = {14.2, -0.3, 9.8, 1.4, 21.5, 0.2, 12.9, -2.2, 17.1, 0.7};
    for (const cases::Deficit &c : cases::deficit) {
        // A single draw is its own mean, so its sum of squared deviations is 0 even with error on.
        for (const int nsim : {1, 5}) {
            const Sampler r{1, 0, c.df, 0, &c.score, &c.centre, &c.scale, c.divisor, 0,
                        std::string(c.what) + ", " + std::to_string(nsim) + " draws"};
            expect_draws_and_tail(r, script, nsim);
        }
    }
}

TEST(PosteriorP, TheDifferencesDrawsUnderEachPriorAndTheMomentsOfEachTail)
{
    const std::vector<double> script = {31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3, 0.62, 0.77};
    for (const int prior : {0, 1, 2}) {
        for (const cases::Posterior &c : {cases::posterior[0], cases::posterior[2]}) {
            // Both settings are needed to reach both sources of the upper tails: with 0 they are
            // computed from the statistics, with 1 the stored ones are read.
            for (const int tails : {0, 1}) {
                const Sampler r{2, prior, c.df, c.standardized, c.score, c.centre, c.scale,
                            c.divisor, tails,
                            std::string(c.what) + ", prior " + std::to_string(prior) +
                                ", tails " + std::to_string(tails)};
                expect_draws_and_tail(r, script, 6);
            }
        }
    }
}

// A score that is not a number gives probabilities that are not: the sums
// are NaN, the draws are the caller's to summarise (tail[4] = 1, nothing
// else of the tail written); no draws, nothing written at all.
TEST(PosteriorP, DrawsHoldingNaNAreLeftToTheCallerAndNoDrawsWriteNothing)
{
    const std::vector<double> script = {14.2, -0.3, 9.8, 1.4};
    const double score = std::nan("");
    const double centre = 10;
    const double scale = 16;
    const int k = 1;
    // Stands in for four arguments below: prior, standardized, tails and error.
    const int zero = 0;
    const double df = 4;
    const double divisor = 2;
    for (const int alternative : {0, 1, 2}) {
        scripted::reset(script);
        const int nsim = 2;
        Guarded prob(nsim);
        Guarded effect(nsim);
        Guarded upper(1);
        Guarded sums(1);
        Guarded tail(5, 2.5);
        PosteriorP_C(&k, &zero, &df, &nsim, &zero, &score, &centre, &scale, &divisor, &zero,
                     &alternative, &zero, prob.data(), effect.data(), upper.data(), sums.data(),
                     tail.data());
        EXPECT_TRUE(std::isnan(sums[0]));
        EXPECT_EQ(tail[4], 1.0);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(tail[j], 2.5);
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && upper.guards_intact() &&
                    sums.guards_intact() && tail.guards_intact());
    }
    scripted::reset(script);
    const int none = 0;
    const int two = 2;
    Guarded prob(0);
    Guarded effect(0);
    Guarded upper(0);
    Guarded sums(0);
    // No entry even for the status: with no draws tail[4] is not set, so a caller has to deal with
    // that case itself.
    Guarded tail(0);
    PosteriorP_C(&k, &zero, &df, &none, &zero, &score, &centre, &scale, &divisor, &zero, &two,
                 &zero, prob.data(), effect.data(), upper.data(), sums.data(), tail.data());
    EXPECT_TRUE(scripted::log().empty());
    EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && upper.guards_intact() &&
                sums.guards_intact() && tail.guards_intact());
}

} // namespace
