// The k-task profile entry against the scripted host, and the k x k
// triangular algebra beneath it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../src/difftest/exports.h"
#include "../../src/kernel/triangular.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

// A call's arguments. Matrices column-major.
struct Profile {
    const char *what;
    int k;
    double df;
    std::vector<double> score;
    std::vector<double> centre;
    std::vector<double> scale;
    double divisor;
    std::vector<double> variates; // A column by column, z, then w
    double want_delta2;
    std::vector<double> want_predicted;
};

Profile from(const cases::Profile &c)
{
    const std::size_t k = static_cast<std::size_t>(c.k);
    return Profile{c.what,
                   c.k,
                   c.df,
                   std::vector<double>(c.score, c.score + k),
                   std::vector<double>(c.centre, c.centre + k),
                   std::vector<double>(c.scale, c.scale + k * k),
                   c.divisor,
                   std::vector<double>(c.variates, c.variates + c.count),
                   c.want_delta2,
                   std::vector<double>(c.want_predicted, c.want_predicted + k)};
}

const std::vector<Profile> profiles = {from(cases::profile[0]), from(cases::profile[1]),
                                       from(cases::profile[2])};

void profile(const Profile &c, int nsim, int predictive, double *prob, double *effect,
             double *predicted)
{
    ProfileBayes_C(&c.k, &c.df, &nsim, &predictive, c.score.data(), c.centre.data(),
                   c.scale.data(), &c.divisor, prob, effect, predicted);
}

// The variate calls of one draw: chi2(df - j) and the normals below the
// diagonal of column j, for each column; then k normals for mu, and k more
// for the new control.
std::vector<Call> draw_calls(int k, double df, bool predictive)
{
    std::vector<Call> calls;
    for (int j = 0; j < k; ++j) {
        calls.push_back({HOST_RCHISQ, {df - j}});
        for (int i = j + 1; i < k; ++i)
            calls.push_back({HOST_RNORM, {0, 1}});
    }
    for (int j = 0; j < (predictive ? 2 * k : k); ++j)
        calls.push_back({HOST_RNORM, {0, 1}});
    return calls;
}

TEST(ProfileBayes, WorkedCases)
{
    for (const Profile &c : profiles) {
        for (const int predictive : {0, 1}) {
            scripted::reset(c.variates);
            const std::size_t k = static_cast<std::size_t>(c.k);
            Guarded prob(1);
            Guarded effect(1);
            Guarded predicted(predictive ? k : 1, 7.5);
            profile(c, 1, predictive, prob.data(), effect.data(), predicted.data());
            EXPECT_TRUE(cases::same(effect[0], c.want_delta2)) << c.what << ": " << effect[0];
            EXPECT_TRUE(cases::close_to(prob[0], cases::chisq_upper(c.want_delta2, c.k)))
                << c.what << ": " << prob[0];
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() &&
                        predicted.guards_intact())
                << c.what;
            EXPECT_EQ(host_faults(), 0) << c.what;
            if (predictive) {
                for (std::size_t j = 0; j < k; ++j)
                    EXPECT_TRUE(cases::same(predicted[j], c.want_predicted[j]))
                        << c.what << ": score " << j << " = " << predicted[j];
            } else {
                EXPECT_EQ(predicted[0], 7.5) << c.what << ": written without predictive draws";
            }
            // One bracket: the draw's variates, then the chi-squared(k) upper
            // tail at delta^2, not log.
            std::vector<Call> want = {{HOST_GET_RNG_STATE, {}}};
            for (const Call &call : draw_calls(c.k, c.df, predictive != 0))
                want.push_back(call);
            want.push_back({HOST_PCHISQ, {effect[0], static_cast<double>(c.k), 0, 0}});
            want.push_back({HOST_PUT_RNG_STATE, {}});
            EXPECT_EQ(scripted::log(), want) << c.what << ", predictive " << predictive;
        }
    }
}

// With one task the draw is the one-task deficit's: the same two variates
// chi2(df) and N(0, 1) give delta^2 = Q^2 and, with a third normal w, the new
// control's score mu + sigma w for that draw's mu and sigma.
TEST(ProfileBayes, OneTaskIsTheDeficitDraw)
{
    for (const cases::Deficit &d : cases::deficit) {
        if (!std::isfinite(d.want_q))
            continue;
        const double w = -0.75;
        Profile c{d.what, 1, d.df, {d.score}, {d.centre}, {d.scale}, d.divisor,
                  {d.variates[0], d.variates[1], w}, 0, {}};
        scripted::reset(c.variates);
        double prob;
        double delta2;
        double predicted;
        profile(c, 1, 1, &prob, &delta2, &predicted);
        EXPECT_TRUE(cases::same(delta2, d.want_q * d.want_q)) << d.what << ": " << delta2;
        // The two-sided normal tail of |Q|: chi2(1) is the square of a normal.
        EXPECT_NEAR(prob, 2 * cases::phi(-std::fabs(d.want_q)), 1e-15) << d.what;
        const double sigma = std::sqrt(d.scale / d.variates[0]);
        const double mu = d.centre + sigma * d.variates[1] / d.divisor;
        EXPECT_TRUE(cases::same(predicted, mu + sigma * w)) << d.what << ": " << predicted;
        EXPECT_TRUE(cases::same((d.score - mu) / sigma, d.want_q)) << d.what;
    }
}

// For two tasks the variates are those of the two-task entry under the
// standard prior with the same degrees of freedom: chi2(df), N, chi2(df - 1),
// z1, z2.
TEST(ProfileBayes, TwoTasksTakeTheTwoTaskStandardVariates)
{
    const Profile &c = profiles[1];
    scripted::reset(c.variates);
    double prob;
    double effect;
    double predicted;
    profile(c, 1, 0, &prob, &effect, &predicted);
    std::vector<Call> profile_variates;
    for (const Call &call : scripted::log())
        if (call.fn == HOST_RCHISQ || call.fn == HOST_RNORM)
            profile_variates.push_back(call);

    scripted::reset(c.variates);
    const int prior = 0;
    const int nsim = 1;
    const int standardized = 0;
    DiffBayesPosterior_C(&prior, &c.df, &nsim, &standardized, c.score.data(), c.centre.data(),
                         c.scale.data(), &c.divisor, &prob, &effect);
    std::vector<Call> two_task_variates;
    for (const Call &call : scripted::log())
        if (call.fn == HOST_RCHISQ || call.fn == HOST_RNORM)
            two_task_variates.push_back(call);
    EXPECT_EQ(profile_variates, two_task_variates);
}

TEST(ProfileBayes, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    for (const int nsim : {0, -1, INT_MIN}) {
        for (const int predictive : {0, 1}) {
            scripted::reset({4, 2});
            Guarded prob(0);
            Guarded effect(0);
            Guarded predicted(0);
            profile(profiles[2], nsim, predictive, prob.data(), effect.data(), predicted.data());
            EXPECT_TRUE(scripted::log().empty()) << nsim;
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() &&
                        predicted.guards_intact())
                << nsim;
        }
    }
}

TEST(ProfileBayes, OneBracketPerCallAndEachTailAfterTheNextDrawsVariates)
{
    const Profile &c = profiles[2];
    const int nsim = 4;
    for (const int predictive : {0, 1}) {
        scripted::reset(c.variates);
        double prob[nsim];
        double effect[nsim];
        double predicted[3 * nsim];
        profile(c, nsim, predictive, prob, effect, predicted);
        std::vector<Call> want = {{HOST_GET_RNG_STATE, {}}};
        for (int i = 0; i < nsim; ++i) {
            for (const Call &call : draw_calls(c.k, c.df, predictive != 0))
                want.push_back(call);
            if (i > 0)
                want.push_back({HOST_PCHISQ, {effect[i - 1], 3, 0, 0}}); // the draw before
        }
        want.push_back({HOST_PCHISQ, {effect[nsim - 1], 3, 0, 0}});
        want.push_back({HOST_PUT_RNG_STATE, {}});
        EXPECT_EQ(scripted::log(), want) << "predictive " << predictive;
        EXPECT_EQ(host_faults(), 0);
    }
}

// Draw i takes its own stretch of the stream, whatever came before: nsim
// draws in one call are nsim single draws, bit for bit, the new controls
// included, each at predicted[i k].
TEST(ProfileBayes, EachDrawIsTheSingleDrawOfItsOwnVariates)
{
    const Profile &c = profiles[2];
    const int nsim = 5;
    for (const int predictive : {0, 1}) {
        const std::size_t per_draw = predictive ? 12 : 9;
        std::vector<double> v;
        for (std::size_t i = 0; i < nsim * per_draw; ++i) {
            const bool chisq = i % per_draw == 0 || i % per_draw == 3 || i % per_draw == 5;
            v.push_back(chisq ? 1.5 + 0.37 * static_cast<double>(i)
                              : std::sin(1.3 * static_cast<double>(i)));
        }
        scripted::reset(v);
        Guarded prob(nsim);
        Guarded effect(nsim);
        Guarded predicted(predictive ? 3 * nsim : 1);
        profile(c, nsim, predictive, prob.data(), effect.data(), predicted.data());
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && predicted.guards_intact());
        for (std::size_t i = 0; i < nsim; ++i) {
            scripted::reset(std::vector<double>(v.begin() + static_cast<long>(i * per_draw),
                                                v.begin() + static_cast<long>((i + 1) * per_draw)));
            double p;
            double q;
            double one[3];
            profile(c, 1, predictive, &p, &q, one);
            EXPECT_EQ(std::memcmp(&q, effect.data() + i, sizeof q), 0) << i;
            EXPECT_EQ(std::memcmp(&p, prob.data() + i, sizeof p), 0) << i;
            EXPECT_TRUE(p >= 0 && p <= 1 && q >= 0) << i;
            if (predictive)
                EXPECT_EQ(std::memcmp(one, predicted.data() + 3 * i, sizeof one), 0) << i;
        }
    }
}

// Only the lower triangle of S is read: NaN above the diagonal changes no bit.
TEST(ProfileBayes, ReadsOnlyTheLowerTriangleOfTheScale)
{
    Profile c = profiles[2];
    double want[5];
    scripted::reset(c.variates);
    profile(c, 1, 1, want, want + 1, want + 2);
    for (const int at : {3, 6, 7})
        c.scale[at] = cases::nan;
    double got[5];
    scripted::reset(c.variates);
    profile(c, 1, 1, got, got + 1, got + 2);
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
}

// Thirty tasks, the most the arrays hold: 465 chi-squared and normal
// variates for Sigma, 30 for mu, 30 for the new control; S = I and a case at
// the centre with every variate 1 make A = I + the strictly lower ones, so
// the new control is centre + (A^T)^-1 (2, ..., 2) and delta^2 = 30.
TEST(ProfileBayes, ThirtyTasks)
{
    const int k = 30;
    Profile c{"thirty tasks", k, 58, std::vector<double>(k, 0.5), std::vector<double>(k, 0.5),
              std::vector<double>(k * k, 0.0), 1, {1}, 30, {}};
    for (int j = 0; j < k; ++j)
        c.scale[static_cast<std::size_t>(j * (k + 1))] = 1;
    scripted::reset(c.variates);
    Guarded prob(2);
    Guarded effect(2);
    Guarded predicted(2 * k);
    profile(c, 2, 1, prob.data(), effect.data(), predicted.data());
    EXPECT_TRUE(prob.guards_intact() && effect.guards_intact() && predicted.guards_intact());
    EXPECT_EQ(host_log_size(), 2 + 2 * (465 + 60 + 1));
    EXPECT_EQ(effect[0], 30);
    EXPECT_EQ(effect[1], 30);
    // A^T p = (2, ..., 2) for A^T upper with ones: p_29 = 2 and p_j = 2 -
    // (p_j+1 + ... + p_29) = 0 for j < 29.
    for (int j = 0; j < k; ++j)
        EXPECT_EQ(predicted[static_cast<std::size_t>(k + j)], j == k - 1 ? 2.5 : 0.5) << j;
    EXPECT_EQ(host_faults(), 0);
}

// The triangular algebra on a 4 x 4 case: L L^T reproduces S; the solves
// invert the products.
TEST(Triangular, CholeskiAndSolvesInvertEachOther)
{
    const int k = 4;
    const double l0[16] = {2, 1, -1, 0.5, 0, 3, 2, -1, 0, 0, 1, 0.25, 0, 0, 0, 1.5};
    double s[16];
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            double e = 0;
            for (int p = 0; p < k; ++p)
                e += (i >= p ? l0[i + p * k] : 0) * (j >= p ? l0[j + p * k] : 0);
            s[i + j * k] = e;
        }
    double l[16] = {};
    kestrium::choleski_lower(k, s, l);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(l[i], l0[i], 1e-15) << i;

    const double b[4] = {1, -2, 0.5, 3};
    double x[4];
    double back[4];
    kestrium::forward_solve(k, l0, b, x);
    kestrium::lower_product(k, l0, x, back);
    for (int i = 0; i < k; ++i)
        EXPECT_NEAR(back[i], b[i], 1e-14) << i;
    const double zero[4] = {};
    kestrium::back_solve_transposed(k, l0, b, x);
    kestrium::shifted_transposed_product(k, l0, x, zero, back);
    for (int i = 0; i < k; ++i)
        EXPECT_NEAR(back[i], b[i], 1e-14) << i;
}

TEST(Triangular, AnIndefiniteMatrixGivesNaN)
{
    const double s[4] = {1, 2, 2, 1};
    double l[4] = {};
    kestrium::choleski_lower(2, s, l);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], 2);
    EXPECT_TRUE(std::isnan(l[3]));
}

} // namespace
