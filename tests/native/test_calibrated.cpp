// The calibrated-prior entry and the entry that also returns each draw's Q,
// against the scripted host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

// n = 4 (proposals of chi2(3), N(0,1), chi2(2)), S = 4 I, m = 0, x = (4, 1).
// The first proposal, variates 4, 2, 1, gives Sigma = (5, -4, -4, 4), rho =
// -4/sqrt(20), kept with probability sqrt(0.2) = 0.447: u = 0.9 rejects it.
// The second, 4, 0, 1, gives Sigma = diag(1, 4), rho = 0, kept for u = 0.5.
// Then z = (2, -1): mu = (1, -1), as in the standard prior's worked case.
const cases::Entry &raw = cases::entry[0];
const cases::Entry &zscores = cases::entry[1];
// One draw uses up these ten values exactly: two proposals of chi-squared, normal, chi-squared and
// uniform, then the two normals of z. A further draw would start again at the first value.
const std::vector<double> rejected_then_kept = {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1};

// Only Phi calls are dropped, so the bracket calls stay in the list. Phi's argument is a computed
// Q, which a literal list can't hold bit for bit; the tests check it through the probability
// instead.
std::vector<Call> variate_calls()
{
    std::vector<Call> v;
    for (const Call &c : scripted::log())
        if (c.fn != HOST_PNORM)
            v.push_back(c);
    return v;
}

int count(int fn)
{
    int k = 0;
    for (int f : scripted::sequence())
        k += f == fn;
    return k;
}

TEST(DiffBayesCalibrated, WorkedCaseWithARejectedProposal)
{
    // Both cases run on the same script and must make the same variate calls; only the expected Q
    // is looked up for each case.
    for (const cases::Entry *c : {&raw, &zscores}) {
        scripted::reset(rejected_then_kept);
        Guarded prob(1);
        const int nsim = 1;
        DiffBayesCalibrated_C(&c->n, &nsim, &c->standardized, c->score, c->mean, c->scale,
                              prob.data());
        EXPECT_TRUE(cases::same(prob[0], cases::phi(c->want_q))) << c->what << ": " << prob[0];
        EXPECT_TRUE(prob.guards_intact());
        EXPECT_EQ(host_faults(), 0);
        // With n = 4 each proposal asks for chi2(3) and chi2(2), that is n - 1 and n - 2 degrees
        // of freedom. The rejected proposal is drawn afresh in full, its first chi-squared
        // included, and the two normals of z are drawn only once a proposal is kept.
        const std::vector<Call> want = {
            {HOST_GET_RNG_STATE, {}}, {HOST_RCHISQ, {3}}, {HOST_RNORM, {0, 1}},
            {HOST_RCHISQ, {2}},       {HOST_UNIF_RAND, {}}, {HOST_RCHISQ, {3}},
            {HOST_RNORM, {0, 1}},     {HOST_RCHISQ, {2}},   {HOST_UNIF_RAND, {}},
            {HOST_RNORM, {0, 1}},     {HOST_RNORM, {0, 1}}, {HOST_PUT_RNG_STATE, {}}};
        EXPECT_EQ(variate_calls(), want) << c->what;
        const std::vector<int> seq = scripted::sequence();
        // This has to stop the test, since size() - 2 is unsigned and would wrap round on a
        // shorter log. The filtered list above can't tell where Phi stood, so its place just
        // before PutRNGstate() is checked on the whole sequence.
        ASSERT_GE(seq.size(), 2u);
        EXPECT_EQ(seq[seq.size() - 2], HOST_PNORM) << "Phi comes last, inside the bracket";
    }
}

TEST(DiffBayesCalibrated, AUniformEqualToTheAcceptanceProbabilityRejects)
{
    // rho = 0: kept with probability 1, so u = 1 rejects and u = 0.999 keeps.
    scripted::reset({4, 0, 1, 1.0, 4, 0, 1, 0.999, 2, -1});
    // A start value outside [0, 1] can't be mistaken for a probability if the entry writes
    // nothing.
    double prob = -1;
    const int nsim = 1;
    DiffBayesCalibrated_C(&raw.n, &nsim, &raw.standardized, raw.score, raw.mean, raw.scale, &prob);
    // One uniform goes with each proposal, so two of them mean one rejection. Had u = 1 kept the
    // first proposal, the count would be 1 and z would have been read as (4, 0) instead of (2,
    // -1).
    EXPECT_EQ(count(HOST_UNIF_RAND), 2);
    EXPECT_TRUE(cases::same(prob, cases::phi(raw.want_q)));
}

TEST(DiffBayesCalibrated, ANaNAcceptanceProbabilityKeepsTheFirstProposal)
{
    // A singular S makes L, Sigma and rho NaN: even u = 1 keeps the proposal.
    const cases::Entry &singular = cases::entry[6];
    // The six values are one draw without a rejection, so each of the three draws reads the same
    // ones and meets u = 1.
    scripted::reset({4, 0, 1, 1.0, 2, -1});
    Guarded prob(3);
    const int nsim = 3;
    DiffBayesCalibrated_C(&singular.n, &nsim, &singular.standardized, singular.score,
                          singular.mean, singular.scale, prob.data());
    // Three uniforms for three draws show that nothing was rejected. A rule that rejected on NaN
    // would go on proposing, as each new proposal from the same S is NaN too; so the comparison
    // with u has to be one that NaN fails on the rejecting side.
    EXPECT_EQ(count(HOST_UNIF_RAND), 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isnan(prob[i])) << i;
    EXPECT_TRUE(prob.guards_intact());
}

TEST(DiffBayesCalibrated, OneBracketPerCallAndPhiAfterTheNextDrawsVariates)
{
    // rho is 0 here and u = 0.5 is below 1, so no draw is repeated and each takes exactly six
    // variate calls. For three draws the log has 1 + 18 + 3 + 1 = 23 entries.
    scripted::reset({4, 0, 1, 0.5, 2, -1});
    const int nsim = 3;
    double prob[3];
    DiffBayesCalibrated_C(&raw.n, &nsim, &raw.standardized, raw.score, raw.mean, raw.scale, prob);
    const std::vector<int> draw = {HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ, HOST_UNIF_RAND,
                                   HOST_RNORM, HOST_RNORM};
    std::vector<int> want = {HOST_GET_RNG_STATE};
    for (int i = 0; i < nsim; ++i) {
        want.insert(want.end(), draw.begin(), draw.end());
        // Phi of draw i - 1 follows the variates of draw i, so the first draw adds none here and
        // the last draw's Phi is added after the loop.
        if (i > 0)
            want.push_back(HOST_PNORM);
    }
    want.push_back(HOST_PNORM);
    want.push_back(HOST_PUT_RNG_STATE);
    EXPECT_EQ(scripted::sequence(), want);
    EXPECT_EQ(host_faults(), 0);
}

void draws(int prior, int nsim, const cases::Entry &c, double *prob, double *effect)
{
    DiffBayesDraws_C(&c.n, &nsim, &c.standardized, c.score, c.mean, c.scale, &prior, prob, effect);
}

TEST(DiffBayesDraws, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    // The last value is INT_MIN, written as a subtraction because 2147483648 doesn't fit an int.
    // An empty log also rules out a bracket opened and closed around nothing.
    for (const int nsim : {0, -1, -2147483647 - 1}) {
        for (const int prior : {0, 1}) {
            scripted::reset(rejected_then_kept);
            Guarded prob(0);
            Guarded effect(0);
            draws(prior, nsim, raw, prob.data(), effect.data());
            EXPECT_TRUE(scripted::log().empty()) << nsim << " " << prior;
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());
        }
        scripted::reset(rejected_then_kept);
        Guarded prob(0);
        DiffBayesCalibrated_C(&raw.n, &nsim, &raw.standardized, raw.score, raw.mean, raw.scale,
                              prob.data());
        EXPECT_TRUE(scripted::log().empty()) << nsim;
        EXPECT_TRUE(prob.guards_intact());
    }
}

// Prior 0 is DiffBayesBatch_C and any other prior DiffBayesCalibrated_C: the
// same host calls with the same arguments and the same probabilities, bit for
// bit; and each Q is the argument Phi was called with.
TEST(DiffBayesDraws, SameDrawsAsTheSevenArgumentEntriesAndQBeside)
{
    // A draw takes six values, or four more for each rejection, against a script of seventeen, so
    // draws can start at different places and a negative value can be handed out as a chi-squared.
    // Results may then be NaN, which is why the comparisons below work on bytes.
    const std::vector<double> script = {31.2, -0.4, 27.9, 0.93, 1.3, -0.6, 25.0, 0.8, 0.41,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3, 0.62, 0.77};
    const double score[2] = {1.5, -0.75};
    const double mean[2] = {0.2, 0.1};
    const double scale[4] = {29.0, 11.6, 11.6, 27.5};
    const int n = 30;
    const int nsim = 25;
    for (const int standardized : {0, 1}) {
        // The values 2 and -1 pin down that the choice is between zero and nonzero, not between 0
        // and 1.
        for (const int prior : {0, 1, 2, -1}) {
            scripted::reset(script);
            std::vector<double> want(nsim);
            (prior == 0 ? DiffBayesBatch_C : DiffBayesCalibrated_C)(&n, &nsim, &standardized, score,
                                                                    mean, scale, want.data());
            const std::vector<Call> want_log = scripted::log();

            // The second run needs its own reset: it rewinds the script and clears the log,
            // without which the two runs would see different variates.
            scripted::reset(script);
            Guarded prob(nsim);
            Guarded effect(nsim);
            DiffBayesDraws_C(&n, &nsim, &standardized, score, mean, scale, &prior, prob.data(),
                             effect.data());
            const std::vector<Call> log = scripted::log();
            EXPECT_EQ(log, want_log) << standardized << " " << prior;
            EXPECT_EQ(std::memcmp(prob.data(), want.data(), nsim * sizeof(double)), 0);
            EXPECT_TRUE(prob.guards_intact() && effect.guards_intact());

            // Phi runs one draw late but still in draw order, so the k-th Phi argument belongs to
            // the k-th entry of effect.
            std::vector<double> phi_args;
            for (const Call &c : log)
                if (c.fn == HOST_PNORM)
                    phi_args.push_back(c.args[0]);
            // The size is asserted first because the memcmp below reads nsim doubles from
            // phi_args.
            ASSERT_EQ(phi_args.size(), static_cast<std::size_t>(nsim));
            EXPECT_EQ(std::memcmp(phi_args.data(), effect.data(), nsim * sizeof(double)), 0);
        }
    }
}

} // namespace
