// The two-task entry with the posterior's constants in full, under each of
// the three priors, against the scripted host.
#include <gtest/gtest.h>

#include <climits>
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

// Calls the entry with the constants of case c, passing scalars by address as it requires. The
// prior is a separate argument, not c.prior, so that a test can run one case's constants under
// another prior. prob and effect need room for nsim values.
void posterior(const cases::Posterior &c, int prior, int nsim, double *prob, double *effect)
{
    DiffBayesPosterior_C(&prior, &c.df, &nsim, &c.standardized, c.score, c.centre, c.scale,
                         &c.divisor, prob, effect);
}

std::vector<double> script(const cases::Posterior &c)
{
    return std::vector<double>(c.variates, c.variates + c.count);
}

// The comparison adds 0 or 1. On HOST_UNIF_RAND this counts proposals, because a rejection prior
// asks for one uniform per proposal.
int count(int fn)
{
    int k = 0;
    for (int f : scripted::sequence())
        k += f == fn;
    return k;
}

// The log without its Phi calls. The RNG state calls stay in, so a comparison also checks that the
// variates lie between get and put. Phi is checked apart because its argument is a computed Q,
// which can be NaN and would then never compare equal.
std::vector<Call> variate_calls()
{
    std::vector<Call> v;
    for (const Call &c : scripted::log())
        if (c.fn != HOST_PNORM)
            v.push_back(c);
    return v;
}

// Runs each case for one draw. The expected calls are rebuilt from c.proposals, so a case has to
// state how many proposals its script takes until one is kept. With prior 1 and two proposals that
// is get, four calls, four calls, two normals, put: twelve entries in variate_calls().
TEST(DiffBayesPosterior, WorkedCases)
{
    for (const cases::Posterior &c : cases::posterior) {
        scripted::reset(script(c));
        Guarded prob(1);
        Guarded effect(1);
        posterior(c, c.prior, 1, prob.data(), effect.data());
        EXPECT_TRUE(cases::same(effect[0], c.want_q)) << c.what << ": Q = " << effect[0];
        EXPECT_TRUE(cases::same(prob[0], cases::phi(c.want_q))) << c.what << ": " << prob[0];
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact()) << c.what;
        EXPECT_EQ(host_faults(), 0) << c.what;
        // Each proposal asks for chi2(df), N(0, 1), chi2(df - 1), and under
        // a rejection prior a uniform; then come the mean's two normals.
        std::vector<Call> want = {{HOST_GET_RNG_STATE, {}}};
        for (int k = 0; k < c.proposals; ++k) {
            want.push_back({HOST_RCHISQ, {c.df}});
            want.push_back({HOST_RNORM, {0, 1}});
            want.push_back({HOST_RCHISQ, {c.df - 1}});
            if (c.prior != 0)
                want.push_back({HOST_UNIF_RAND, {}});
        }
        want.push_back({HOST_RNORM, {0, 1}});
        want.push_back({HOST_RNORM, {0, 1}});
        want.push_back({HOST_PUT_RNG_STATE, {}});
        EXPECT_EQ(variate_calls(), want) << c.what;
        // The last entry is the put of the RNG state, so Phi sits one before it. The size is
        // asserted first because size() - 2 would wrap round on a shorter log.
        const std::vector<Call> log = scripted::log();
        ASSERT_GE(log.size(), 2u);
        const Call &pnorm = log[log.size() - 2];
        EXPECT_EQ(pnorm.fn, HOST_PNORM) << c.what << ": Phi comes last, inside the bracket";
        // Compared by bits because NaN == NaN is false. The other four arguments are plain
        // numbers: mean 0, standard deviation 1, lower tail, no log.
        EXPECT_EQ(std::memcmp(&pnorm.args[0], effect.data(), sizeof(double)), 0) << c.what;
        EXPECT_EQ(std::vector<double>(pnorm.args.begin() + 1, pnorm.args.end()),
                  (std::vector<double>{0.0, 1.0, 1.0, 0.0}));
    }
}

// Half-integer degrees of freedom must reach the host unrounded: 2.5 and then 1.5, where a
// conversion to int would give 2 and 1. They come twice because this case's script has its first
// proposal rejected, and the second try must use the same pair.
TEST(DiffBayesPosterior, MatchingPriorProposalsOfNMinusOneAndAHalfAndNMinusTwoAndAHalf)
{
    // n = 4: the R layer passes df = n - 1.5.
    const cases::Posterior &c = cases::posterior[5];
    scripted::reset(script(c));
    double prob;
    double effect;
    posterior(c, 2, 1, &prob, &effect);
    std::vector<double> chisq;
    for (const Call &k : scripted::log())
        if (k.fn == HOST_RCHISQ)
            chisq.push_back(k.args[0]);
    EXPECT_EQ(chisq, (std::vector<double>{2.5, 1.5, 2.5, 1.5}));
}

// The first proposal has rho^2 = 0.8 (see cases.h): the calibrated prior
// keeps it below u = sqrt(0.2) = 0.4472, the matching prior below
// 0.2^(1/4) = 0.6687. A second proposal has rho = 0, kept with probability 1.
TEST(DiffBayesPosterior, TheAcceptanceProbabilityOfEachPrior)
{
    const struct {
        int prior;
        double u;
        int proposals;
    } table[] = {
        {1, 0.44, 1}, {1, 0.45, 2}, {1, 0.6, 2},  {2, 0.44, 1}, {2, 0.6, 1},
        {2, 0.66, 1}, {2, 0.67, 2}, {7, 0.6, 1},  {7, 0.67, 2},
    };
    const cases::Posterior &c = cases::posterior[5];
    for (const auto &t : table) {
        // Proposal (4, 2, 1) with uniform t.u, proposal (4, 0, 1) with 0.5, then the normals 2 and
        // -1. If the first proposal is kept, the next two values, 4 and 0, serve as the normals
        // and the rest stays unread. So u = 0.45 under prior 1 counts two uniforms, and u = 0.6
        // under prior 2 counts one. The rows with prior 7 expect what 2 gives.
        scripted::reset({4, 2, 1, t.u, 4, 0, 1, 0.5, 2, -1});
        double prob;
        double effect;
        posterior(c, t.prior, 1, &prob, &effect);
        EXPECT_EQ(count(HOST_UNIF_RAND), t.proposals) << t.prior << " " << t.u;
        EXPECT_EQ(count(HOST_RCHISQ), 2 * t.proposals) << t.prior << " " << t.u;
    }
}

TEST(DiffBayesPosterior, AUniformEqualToTheAcceptanceProbabilityRejects)
{
    // rho = 0: kept with probability 1 under both priors, so u = 1 rejects
    // and u = 0.999 keeps.
    for (const int prior : {1, 2}) {
        // want_q belongs to the case, so the case changes with the prior while the script does
        // not: the kept proposal (4, 0, 1) with the normals 2 and -1 must lead to that Q.
        const cases::Posterior &c = cases::posterior[prior == 1 ? 3 : 5];
        scripted::reset({4, 0, 1, 1.0, 4, 0, 1, 0.999, 2, -1});
        double prob;
        double effect;
        posterior(c, prior, 1, &prob, &effect);
        EXPECT_EQ(count(HOST_UNIF_RAND), 2) << prior;
        EXPECT_TRUE(cases::same(effect, c.want_q)) << prior;
    }
}

// Together with the test for equality this fixes the form of the comparison: a proposal is
// rejected when u >= p, which is false for NaN. Turned round to "keep when u < p" it would agree
// for ordinary numbers, but with a NaN p no proposal would ever be kept.
TEST(DiffBayesPosterior, ANaNAcceptanceProbabilityKeepsEachFirstProposal)
{
    // A singular S makes L, Sigma and rho NaN: even u = 1 keeps the proposal.
    const cases::Posterior &c = cases::posterior[8];
    for (const int prior : {1, 2}) {
        // Six values are exactly one draw with one uniform, so three draws go through the script
        // three times.
        scripted::reset({4, 0, 1, 1.0, 2, -1});
        Guarded prob(3);
        Guarded effect(3);
        posterior(c, prior, 3, prob.data(), effect.data());
        EXPECT_EQ(count(HOST_UNIF_RAND), 3) << prior;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isnan(prob[i]) && std::isnan(effect[i])) << prior << " " << i;
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
    }
}

// The run under prior 2 supplies the reference, and each other code must give the same log and the
// same bits. Narrowing the code to a byte would fail here: INT_MIN has a zero low byte and would
// turn into prior 0, which asks for no uniforms.
TEST(DiffBayesPosterior, PriorsOtherThanZeroAndOneAreTheMatchingPrior)
{
    const std::vector<double> v = {4, 2, 1, 0.6, 3.5, -0.2, 0.7, 0.3, 2, -1, 5, 1.2, 0.4, 0.68};
    const cases::Posterior &c = cases::posterior[6];
    const int nsim = 6;
    scripted::reset(v);
    host_limit_uniforms(64);
    std::vector<double> want_prob(nsim);
    std::vector<double> want_effect(nsim);
    posterior(c, 2, nsim, want_prob.data(), want_effect.data());
    const std::vector<Call> want_log = scripted::log();
    for (const int prior : {3, -1, 255, INT_MIN, INT_MAX}) {
        scripted::reset(v);
        host_limit_uniforms(64);
        std::vector<double> prob(nsim);
        std::vector<double> effect(nsim);
        posterior(c, prior, nsim, prob.data(), effect.data());
        EXPECT_EQ(scripted::log(), want_log) << prior;
        EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), nsim * sizeof(double)), 0) << prior;
        EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), nsim * sizeof(double)), 0)
            << prior;
    }
}

// Zero and negative nsim must return before the RNG state is fetched, as the empty log shows.
// INT_MIN also covers arithmetic on nsim, since nsim - 1 or -nsim would overflow. The buffers have
// no entries at all, so a single write lands in a guard.
TEST(DiffBayesPosterior, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    for (const int nsim : {0, -1, INT_MIN}) {
        for (const int prior : {0, 1, 2}) {
            scripted::reset(script(cases::posterior[5]));
            Guarded prob(0);
            Guarded effect(0);
            posterior(cases::posterior[5], prior, nsim, prob.data(), effect.data());
            EXPECT_TRUE(scripted::log().empty()) << nsim << " " << prior;
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
        }
    }
}

// The entry holds each Q back: it asks for the variates of draw i + 1 before it takes Phi of draw
// i. For three draws the order is get, D0, D1, Phi0, D2, Phi1, Phi2, put. Taking Phi straight
// after each draw would give the same numbers but fail on this order.
TEST(DiffBayesPosterior, OneBracketPerCallAndPhiAfterTheNextDrawsVariates)
{
    const int nsim = 3;
    for (const int prior : {0, 1, 2}) {
        // rho = 0: every proposal is kept.
        if (prior == 0)
            scripted::reset({4, 0, 1, 2, -1});
        else
            scripted::reset({4, 0, 1, 0.5, 2, -1});
        double prob[nsim];
        double effect[nsim];
        posterior(cases::posterior[0], prior, nsim, prob, effect);
        std::vector<int> draw = {HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ};
        if (prior != 0)
            draw.push_back(HOST_UNIF_RAND);
        draw.push_back(HOST_RNORM);
        draw.push_back(HOST_RNORM);
        std::vector<int> want = {HOST_GET_RNG_STATE};
        for (int i = 0; i < nsim; ++i) {
            want.insert(want.end(), draw.begin(), draw.end());
            if (i > 0)
                want.push_back(HOST_PNORM); // Phi of the draw before
        }
        want.push_back(HOST_PNORM);
        want.push_back(HOST_PUT_RNG_STATE);
        EXPECT_EQ(scripted::sequence(), want) << prior;
        EXPECT_EQ(host_faults(), 0) << prior;
    }
}

// Asks for five draws with room for eight. The guards watch only the ends of the buffer, so
// entries 5 to 7 hold 7.5 to show a write past nsim inside it. Matching the logged Phi arguments
// with the stored Q by index also ties the order of the Phi calls to the order of the draws.
TEST(DiffBayesPosterior, WritesExactlyNsimEntriesAndQIsPhisArgument)
{
    const double untouched = 7.5;
    for (const int prior : {0, 1, 2}) {
        // Twelve values do not divide into whole draws, so their roles shift: under prior 0 the
        // first draw takes 31.2 to 1.3 and the second starts with -0.6 as its chi-square. Results
        // need not be ordinary numbers, which is one more reason to compare by bits.
        scripted::reset({31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41, 30.1, -1.7, 0.2});
        host_limit_uniforms(64);
        Guarded prob(8, untouched);
        Guarded effect(8, untouched);
        const cases::Posterior &c = cases::posterior[2];
        posterior(c, prior, 5, prob.data(), effect.data());
        std::vector<double> phi_args;
        for (const Call &k : scripted::log())
            if (k.fn == HOST_PNORM)
                phi_args.push_back(k.args[0]);
        ASSERT_EQ(phi_args.size(), 5u) << prior;
        EXPECT_EQ(std::memcmp(phi_args.data(), effect.data(), 5 * sizeof(double)), 0) << prior;
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_TRUE(cases::same(prob[i], cases::phi(effect[i]))) << prior << " " << i;
        for (std::size_t i = 5; i < 8; ++i)
            EXPECT_TRUE(prob[i] == untouched && effect[i] == untouched) << prior << " " << i;
        EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
    }
}

// With df = n (standard) or n - 1 (calibrated), the sample means as centre
// and divisor sqrt(n), the entry is DiffBayesDraws_C: the same host calls
// with the same arguments, and the same probabilities and statistics, bit
// for bit.
TEST(DiffBayesPosterior, WithTheSampleConstantsItIsDiffBayesDraws)
{
    const std::vector<double> script = {31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3, 0.62, 0.77};
    const double score[2] = {1.5, -0.75};
    const double mean[2] = {0.2, 0.1};
    const double scale[4] = {29.0, 11.6, 11.6, 27.5};
    const int n = 30;
    const int nsim = 25;
    const double divisor = std::sqrt(30.0);
    for (const int standardized : {0, 1}) {
        for (const int prior : {0, 1}) {
            scripted::reset(script);
            std::vector<double> want_prob(nsim);
            std::vector<double> want_effect(nsim);
            DiffBayesDraws_C(&n, &nsim, &standardized, score, mean, scale, &prior,
                             want_prob.data(), want_effect.data());
            const std::vector<Call> want_log = scripted::log();

            scripted::reset(script);
            Guarded prob(nsim);
            Guarded effect(nsim);
            // DiffBayesDraws_C takes n and finds the degrees of freedom itself; here they must be
            // given. The logs hold the arguments too, so 30 in place of 29 under prior 1 would
            // fail even though the scripted variates are the same.
            const double df = prior == 0 ? 30.0 : 29.0;
            DiffBayesPosterior_C(&prior, &df, &nsim, &standardized, score, mean, scale,
                                 &divisor, prob.data(), effect.data());
            EXPECT_EQ(scripted::log(), want_log) << standardized << " " << prior;
            EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), nsim * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), nsim * sizeof(double)), 0);
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
        }
    }
}

// Both tails: the draws, Q and Phi(Q) of DiffBayesPosterior_C, the host
// calls the same but Rf_pnorm_both(Q, 2, 0) in the place of each
// Rf_pnorm5(Q, 0, 1, 1, 0), and upper[i] the host's upper tail at Q; no
// draws, no calls.
TEST(DiffBayesPosteriorTails, ThePosteriorsDrawsWithBothTailsFromOneCall)
{
    const std::vector<double> script = {31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3, 0.62, 0.77};
    const int nsim = 9;
    for (const int prior : {0, 1, 2}) {
        for (const cases::Posterior &c : {cases::posterior[0], cases::posterior[2]}) {
            scripted::reset(script);
            host_limit_uniforms(64);
            std::vector<double> want_prob(nsim);
            std::vector<double> want_effect(nsim);
            posterior(c, prior, nsim, want_prob.data(), want_effect.data());
            std::vector<Call> want_log = scripted::log();
            // Turns the single-tail log into the expected one: each Phi call keeps its place and
            // its Q, and takes the arguments 2 (both tails) and 0 (no log).
            for (Call &k : want_log)
                if (k.fn == HOST_PNORM)
                    k = Call{HOST_PNORM_BOTH, {k.args[0], 2.0, 0.0}};

            scripted::reset(script);
            host_limit_uniforms(64);
            Guarded prob(nsim);
            Guarded upper(nsim);
            Guarded effect(nsim);
            DiffBayesPosteriorTails_C(&prior, &c.df, &nsim, &c.standardized, c.score, c.centre,
                                      c.scale, &c.divisor, prob.data(), upper.data(),
                                      effect.data());
            EXPECT_EQ(scripted::log(), want_log) << c.what << " " << prior;
            EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), nsim * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), nsim * sizeof(double)), 0);
            // The upper tail must not be taken as 1 - prob: at Q = 9 the lower tail rounds to 1
            // and the difference is 0, where erfc still gives about 1e-19.
            for (int i = 0; i < nsim; ++i)
                EXPECT_TRUE(cases::same(upper[i], 0.5 * std::erfc(effect[i] / std::sqrt(2.0))))
                    << c.what << " " << prior << " " << i;
            EXPECT_TRUE(prob.guards_intact() && upper.guards_intact() && effect.guards_intact());
        }
        scripted::reset(script);
        const int none = 0;
        Guarded prob(0);
        Guarded upper(0);
        Guarded effect(0);
        const cases::Posterior &c = cases::posterior[0];
        DiffBayesPosteriorTails_C(&prior, &c.df, &none, &c.standardized, c.score, c.centre,
                                  c.scale, &c.divisor, prob.data(), upper.data(), effect.data());
        EXPECT_TRUE(scripted::log().empty());
        EXPECT_TRUE(prob.guards_intact() && upper.guards_intact() && effect.guards_intact());
    }
}

// The sums entry: without both tails the draws and host calls of
// DiffBayesPosterior_C, upper and sums[1] untouched; with them those of
// DiffBayesPosteriorTails_C; sums[0] (and sums[1]) the long-double sums of
// the probabilities (and upper tails) in index order, rounded to double
// (R's sum()); no draws, nothing written.
TEST(DiffBayesPosteriorSums, ThePosteriorsDrawsAndTheSumsOfTheirTails)
{
    const std::vector<double> script = {31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3, 0.62, 0.77};
    const int nsim = 6;
    // No capture is needed because nsim is a const int with a constant initialiser. Rounding once
    // at the end matters: a sum kept in double can differ in its last bits where long double is
    // wider.
    const auto sum = [](const double *x) {
        long double s = 0.0L;
        for (int i = 0; i < nsim; ++i)
            s += x[i];
        return static_cast<double>(s);
    };
    for (const int prior : {0, 1, 2}) {
        for (const cases::Posterior &c : {cases::posterior[0], cases::posterior[2]}) {
            for (const int tails : {0, 1}) {
                scripted::reset(script);
                host_limit_uniforms(64);
                Guarded want_prob(nsim);
                Guarded want_upper(nsim);
                Guarded want_effect(nsim);
                // The reference is the entry that stores the same tails, so the expected log
                // changes with the setting: HOST_PNORM_BOTH with both tails, HOST_PNORM without.
                if (tails)
                    DiffBayesPosteriorTails_C(&prior, &c.df, &nsim, &c.standardized, c.score,
                                              c.centre, c.scale, &c.divisor, want_prob.data(),
                                              want_upper.data(), want_effect.data());
                else
                    posterior(c, prior, nsim, want_prob.data(), want_effect.data());
                const std::vector<Call> want_log = scripted::log();

                scripted::reset(script);
                host_limit_uniforms(64);
                Guarded prob(nsim);
                // Without tails upper has a single entry whatever nsim is, so the entry must
                // accept a short buffer there and leave it alone. The 2.5 here and in sums[1]
                // shows up any write.
                Guarded upper(tails ? nsim : 1, 2.5);
                Guarded effect(nsim);
                Guarded sums(2, 2.5);
                DiffBayesPosteriorSums_C(&prior, &c.df, &nsim, &c.standardized, c.score,
                                         c.centre, c.scale, &c.divisor, &tails, prob.data(),
                                         upper.data(), effect.data(), sums.data());
                const std::string what = std::string(c.what) + " " + std::to_string(prior) + " " +
                                         std::to_string(tails);
                EXPECT_EQ(scripted::log(), want_log) << what;
                EXPECT_EQ(std::memcmp(prob.data(), want_prob.data(), nsim * sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(effect.data(), want_effect.data(), nsim * sizeof(double)),
                          0);
                EXPECT_TRUE(cases::same(sums[0], sum(want_prob.data()))) << what;
                if (tails) {
                    EXPECT_EQ(std::memcmp(upper.data(), want_upper.data(), nsim * sizeof(double)),
                              0);
                    EXPECT_TRUE(cases::same(sums[1], sum(want_upper.data()))) << what;
                } else {
                    EXPECT_EQ(upper[0], 2.5) << what;
                    EXPECT_EQ(sums[1], 2.5) << what;
                }
                EXPECT_TRUE(prob.guards_intact() && upper.guards_intact() &&
                            effect.guards_intact() && sums.guards_intact());
            }
        }
        scripted::reset(script);
        const int none = 0;
        // With tails on, all four outputs are in play. sums has no entries either: for no draws
        // the entry must not even store a sum of 0.
        const int tails = 1;
        Guarded prob(0);
        Guarded upper(0);
        Guarded effect(0);
        Guarded sums(0);
        const cases::Posterior &c = cases::posterior[0];
        DiffBayesPosteriorSums_C(&prior, &c.df, &none, &c.standardized, c.score, c.centre,
                                 c.scale, &c.divisor, &tails, prob.data(), upper.data(),
                                 effect.data(), sums.data());
        EXPECT_TRUE(scripted::log().empty());
        EXPECT_TRUE(prob.guards_intact() && upper.guards_intact() && effect.guards_intact() &&
                    sums.guards_intact());
    }
}

} // namespace
