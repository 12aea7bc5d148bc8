/*
 * Runs the two seven-argument entries, DiffBayes_C and DiffBayesBatch_C, on scripted variates and
 * checks both their results and their host calls. What the two share is tested by a parameterised
 * suite that goes through a table of entry points. Separate tests fix where they differ, in their
 * brackets and in when Phi is taken, and a last one shows that this leaves the probabilities
 * unchanged bit for bit. The host keeps one script and one log, so each run starts with a reset
 * and the log is read before the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

using EntryFn = void (*)(const int *, const int *, const int *, const double *,
                         const double *, const double *, double *);

struct EntryPoint {
    const char *name;
    EntryFn fn;
};

// An entry added here is run through each EachEntry test, but the comparison at the end of the
// file uses only the first two.
const EntryPoint entry_points[] = {
    {"DiffBayes_C", DiffBayes_C},
    {"DiffBayesBatch_C", DiffBayesBatch_C},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryPoint. Without it a parameter would be printed as raw bytes.
void PrintTo(const EntryPoint &e, std::ostream *os) { *os << e.name; }

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so the table's names must keep to that.
std::string entry_name(const testing::TestParamInfo<EntryPoint> &info)
{
    return info.param.name;
}

class EachEntry : public testing::TestWithParam<EntryPoint> {
protected:
    void call(const cases::Entry &c, int nsim, double *prob) const
    {
        GetParam().fn(&c.n, &nsim, &c.standardized, c.score, c.mean, c.scale, prob);
    }
};

TEST_P(EachEntry, WorkedCases)
{
    for (const cases::Entry &c : cases::entry) {
        // The five values are read as chi-squared, normal, chi-squared, then the two normals of
        // the mean.
        scripted::reset(std::vector<double>(c.variates, c.variates + 5));
        Guarded prob(1);
        call(c, 1, prob.data());
        EXPECT_TRUE(cases::same(prob[0], cases::phi(c.want_q)))
            << c.what << ": prob = " << prob[0];
        // Phi is asked for at the statistic, with mean 0, sd 1, lower tail, not log.
        const std::vector<Call> log = scripted::log();
        // The search runs from the end because the place of Phi differs: it is the last call of
        // DiffBayes_C but comes before the closing PutRNGstate() in DiffBayesBatch_C. Both
        // iterators must come from the same stored copy of the log.
        const auto pnorm = std::find_if(log.rbegin(), log.rend(),
                                        [](const Call &k) { return k.fn == HOST_PNORM; });
        // The iterator is dereferenced next, so a log without Phi has to end the test here.
        ASSERT_NE(pnorm, log.rend()) << c.what;
        const Call &last_pnorm = *pnorm;
        EXPECT_TRUE(cases::same(last_pnorm.args[0], c.want_q)) << c.what << ": Q = " << last_pnorm.args[0];
        EXPECT_EQ(std::vector<double>(last_pnorm.args.begin() + 1, last_pnorm.args.end()),
                  (std::vector<double>{0.0, 1.0, 1.0, 0.0}));
        EXPECT_TRUE(prob.guards_intact()) << c.what;
        EXPECT_EQ(host_faults(), 0) << c.what;
    }
}

TEST_P(EachEntry, AsksForChiSquaredNThenNMinusOneAndStandardNormals)
{
    const cases::Entry &c = cases::entry[0];
    scripted::reset({4, 0, 1, 2, -1});
    double prob[3];
    call(c, 3, prob);
    std::vector<double> chisq;
    for (const Call &k : scripted::log()) {
        if (k.fn == HOST_RCHISQ)
            chisq.push_back(k.args[0]);
        if (k.fn == HOST_RNORM)
            EXPECT_EQ(k.args, (std::vector<double>{0.0, 1.0}));
    }
    // For n = 4 each draw asks for 4 and then 3 degrees of freedom, one more each than the
    // calibrated entry's proposals.
    EXPECT_EQ(chisq, (std::vector<double>{4, 3, 4, 3, 4, 3}));
}

TEST_P(EachEntry, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    for (const int nsim : {0, -1, -2147483647 - 1}) {
        scripted::reset({4, 0, 1, 2, -1});
        Guarded prob(0);
        call(cases::entry[0], nsim, prob.data());
        EXPECT_TRUE(scripted::log().empty()) << nsim;
        EXPECT_TRUE(prob.guards_intact()) << nsim;
    }
}

TEST_P(EachEntry, WritesExactlyNsimEntries)
{
    const double untouched = 7.5;
    // The ten values are two draws' worth and are reused for the later ones. The first and third
    // of each five are read as chi-squared and must stay positive, because a NaN result would fail
    // the range checks below.
    scripted::reset({4.5, 0.3, 2.5, -0.2, 1.1, 6.0, -0.8, 3.5, 0.4, 0.9});
    Guarded prob(8, untouched);
    call(cases::entry[1], 5, prob.data());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_GE(prob[i], 0.0);
        EXPECT_LE(prob[i], 1.0);
    }
    for (std::size_t i = 5; i < 8; ++i)
        EXPECT_EQ(prob[i], untouched);
    EXPECT_TRUE(prob.guards_intact());
}

TEST_P(EachEntry, SingularScaleGivesNaNEverywhere)
{
    scripted::reset({4.5, 0.3, 2.5, -0.2, 1.1});
    Guarded prob(4);
    call(cases::entry[5], 4, prob.data());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isnan(prob[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Entries, EachEntry, testing::ValuesIn(entry_points), entry_name);

std::vector<int> fns(std::initializer_list<int> l) { return l; }

// The host calls of nsim draws of the worked case, in order.
std::vector<int> call_sequence(EntryFn entry, int nsim)
{
    // Five values make one draw, so the draws are identical and only the order of calls is of
    // interest.
    scripted::reset({4, 0, 1, 2, -1});
    const cases::Entry &c = cases::entry[0];
    std::vector<double> prob(static_cast<std::size_t>(nsim));
    entry(&c.n, &nsim, &c.standardized, c.score, c.mean, c.scale, prob.data());
    EXPECT_EQ(host_faults(), 0);
    return scripted::sequence();
}

TEST(DiffBayes, OpensTwoBracketsPerDraw)
{
    // The first bracket covers the scale matrix's variates and the second the mean's two normals.
    // Phi draws nothing and comes after the second bracket has closed.
    const std::vector<int> draw = fns({HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ,
                                       HOST_PUT_RNG_STATE, HOST_GET_RNG_STATE, HOST_RNORM,
                                       HOST_RNORM, HOST_PUT_RNG_STATE, HOST_PNORM});
    std::vector<int> want = draw;
    want.insert(want.end(), draw.begin(), draw.end());
    EXPECT_EQ(call_sequence(DiffBayes_C, 2), want);
}

TEST(DiffBayesBatch, OpensOneBracketPerCallAndTakesPhiAfterTheNextDrawsVariates)
{
    const int nsim = 3;
    const std::vector<int> variates =
        fns({HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ, HOST_RNORM, HOST_RNORM});
    std::vector<int> want = {HOST_GET_RNG_STATE};
    // Three draws give 1 + 15 + 3 + 1 = 20 calls, with two Phi calls in a row nowhere but never
    // missing: the third draw's variates are followed by Phi of the second draw, then of the
    // third.
    for (int i = 0; i < nsim; ++i) {
        want.insert(want.end(), variates.begin(), variates.end());
        if (i > 0)
            want.push_back(HOST_PNORM); // Phi of the draw before
    }
    want.push_back(HOST_PNORM); // Phi of the last draw
    want.push_back(HOST_PUT_RNG_STATE);
    EXPECT_EQ(call_sequence(DiffBayesBatch_C, nsim), want);
}

// The two entries make the same variate calls in the same order, and the
// same Phi calls in the same order, all with the same arguments bit for bit;
// so they give the same probabilities.
TEST(DiffBayesBatch, SameVariatesAndProbabilitiesAsDiffBayes)
{
    // Thirteen values against five a draw shift the start each time, so the 40 draws cover each
    // starting place. The fourth draw reads 27.9, 1.3, -0.6 and so gets a negative chi-squared;
    // such odd inputs must also give the same bits in both entries.
    const std::vector<double> script = {31.2, -0.4, 27.9, 1.3, -0.6, 25.0, 0.8,
                                        30.1, -1.7, 0.2, 28.4, 0.05, 33.3};
    const double score[2] = {1.5, -0.75};
    const double mean[2] = {0.2, 0.1};
    const double scale[4] = {29.0, 11.6, 11.6, 27.5};
    const int n = 30;
    const int nsim = 40;
    for (const int standardized : {0, 1}) {
        std::vector<Call> variates[2];
        std::vector<Call> phis[2];
        std::vector<double> probs[2];
        for (int k = 0; k < 2; ++k) {
            scripted::reset(script);
            probs[k].assign(nsim, 0.0);
            entry_points[k].fn(&n, &nsim, &standardized, score, mean, scale, probs[k].data());
            // Variates and Phi calls go into separate lists because the entries interleave them
            // differently, and the bracket calls are left out because their number differs.
            for (const Call &c : scripted::log()) {
                if (c.fn == HOST_RCHISQ || c.fn == HOST_RNORM)
                    variates[k].push_back(c);
                if (c.fn == HOST_PNORM)
                    phis[k].push_back(c);
            }
        }
        // The sizes are checked so that two empty lists can't pass as equal.
        EXPECT_EQ(variates[0].size(), 5u * nsim);
        EXPECT_EQ(variates[0], variates[1]) << standardized;
        EXPECT_EQ(phis[0].size(), static_cast<std::size_t>(nsim));
        EXPECT_EQ(phis[0], phis[1]) << standardized;
        EXPECT_EQ(std::memcmp(probs[0].data(), probs[1].data(), nsim * sizeof(double)), 0)
            << standardized;
    }
}

} // namespace
