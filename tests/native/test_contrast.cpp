// The own-mean deviations entry against the scripted host.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

// The worked case of cases.h: the three-task profile case, one draw.
const cases::Profile &base = cases::profile[2];
const int k = 3;
const double df = base.df;
const double *const score = base.score;
const double *const centre = base.centre;
const double *const scale = base.scale;
const double divisor = base.divisor;
const double *const unit = cases::contrast_unit;
const int *const lower = cases::contrast_lower;
// One draw of k = 3 tasks takes nine values: three chi-squared, three normals below the diagonal
// and three normals for the mean.
const std::vector<double> variates(base.variates, base.variates + 9);
using cases::agrees;

TEST(ContrastBayes, WorkedCase)
{
    // Each case has its own standardized flag and expected deviations, while the scores, scale and
    // variates are shared.
    for (const cases::Contrast &c : cases::contrast) {
        scripted::reset(variates);
        const int nsim = 1;
        Guarded prob(3);
        Guarded stat(3);
        ContrastBayes_C(&k, &df, &nsim, &c.standardized, lower, score, centre, scale, &divisor,
                        unit, prob.data(), stat.data());
        EXPECT_TRUE(prob.guards_intact() && stat.guards_intact()) << c.what;
        EXPECT_EQ(host_faults(), 0) << c.what;
        for (int j = 0; j < k; ++j) {
            EXPECT_TRUE(agrees(stat[j], c.want[j])) << c.what << ", task " << j << ": " << stat[j];
            // lower[j] picks the tail: the lower one is Phi(t), and the upper one equals Phi(-t)
            // by symmetry. The two ways to the upper tail may round differently, hence close_to.
            const double p = cases::phi(lower[j] ? stat[j] : -stat[j]);
            EXPECT_TRUE(cases::close_to(prob[j], p)) << c.what << ", task " << j;
        }
        // One bracket: the profile's variates, then Phi of each task on its side.
        std::vector<Call> want = {{HOST_GET_RNG_STATE, {}}};
        // The triangular factor is drawn column by column: chi2(df - j) for the diagonal, then k -
        // 1 - j normals below it. For k = 3 that is chi2(df) and two normals, chi2(df - 1) and one
        // normal, then chi2(df - 2) alone.
        for (int j = 0; j < k; ++j) {
            want.push_back({HOST_RCHISQ, {df - j}});
            for (int i = j + 1; i < k; ++i)
                want.push_back({HOST_RNORM, {0, 1}});
        }
        for (int j = 0; j < k; ++j)
            want.push_back({HOST_RNORM, {0, 1}});
        // The side goes to Phi as its lower-tail argument, with the sign of stat[j] left as it is.
        // The value wanted is the one written to stat, so the two must match bit for bit.
        for (int j = 0; j < k; ++j)
            want.push_back({HOST_PNORM, {stat[j], 0, 1, lower[j] ? 1.0 : 0.0, 0}});
        want.push_back({HOST_PUT_RNG_STATE, {}});
        EXPECT_EQ(scripted::log(), want) << c.what;
    }
}

// Two draws from the same variates repeated: each task's two values lie
// nsim apart, task-major.
TEST(ContrastBayes, TaskMajorLayout)
{
    // Each draw gets the same nine values, so a task's two results must be exactly equal.
    std::vector<double> twice = variates;
    twice.insert(twice.end(), variates.begin(), variates.end());
    scripted::reset(twice);
    const int nsim = 2;
    const int standardized = 1;
    Guarded prob(6);
    Guarded stat(6);
    ContrastBayes_C(&k, &df, &nsim, &standardized, lower, score, centre, scale, &divisor, unit,
                    prob.data(), stat.data());
    EXPECT_TRUE(prob.guards_intact() && stat.guards_intact());
    for (int j = 0; j < k; ++j) {
        // With two draws, task j has entries 2j and 2j + 1: task 1 is at 2 and 3. The expected
        // values come from the first contrast case while standardized is fixed at 1, so that case
        // has to stay a z-score one.
        EXPECT_TRUE(agrees(stat[2 * j], cases::contrast[0].want[j])) << j;
        EXPECT_EQ(stat[2 * j], stat[2 * j + 1]) << j;
        EXPECT_EQ(prob[2 * j], prob[2 * j + 1]) << j;
    }
}

TEST(ContrastBayes, NoDrawsMeansNoHostCallsAndNothingWritten)
{
    for (const int nsim : {0, -1}) {
        scripted::reset(variates);
        const int standardized = 1;
        // One filled entry lets the test see a write to the first element as well as one outside
        // the buffer.
        Guarded prob(1, 7.5);
        Guarded stat(1, 7.5);
        ContrastBayes_C(&k, &df, &nsim, &standardized, lower, score, centre, scale, &divisor,
                        unit, prob.data(), stat.data());
        EXPECT_EQ(host_log_size(), 0) << nsim;
        EXPECT_EQ(prob[0], 7.5);
        EXPECT_EQ(stat[0], 7.5);
        EXPECT_TRUE(prob.guards_intact() && stat.guards_intact());
    }
}

// Z-scores do not depend on each task's origin and unit: the scores,
// centre and scale of task 1 rescaled by 10 give the same deviations.
TEST(ContrastBayes, ZScoresIgnoreEachTasksUnit)
{
    // Task 1 is the middle one, counted from 0. Its covariances grow by f and its variance by f *
    // f, so 5 becomes 50 and 10 becomes 1000.
    const double f = 10;
    // These literals repeat the base case's numbers and must change with it. The same centre goes
    // to both calls, which fits the rescaling only while its entry for task 1 is 0.
    const double score2[] = {2, -2 * f, -1};
    const double scale2[] = {4, 2 * f, -2, 2 * f, 10 * f * f, 5 * f, -2, 5 * f, 6};
    const int nsim = 1;
    const int standardized = 1;
    Guarded stat(3);
    Guarded stat2(3);
    Guarded prob(3);
    scripted::reset(variates);
    ContrastBayes_C(&k, &df, &nsim, &standardized, lower, score, centre, scale, &divisor, unit,
                    prob.data(), stat.data());
    scripted::reset(variates);
    ContrastBayes_C(&k, &df, &nsim, &standardized, lower, score2, centre, scale2, &divisor, unit,
                    prob.data(), stat2.data());
    // A factor of 10 isn't a power of two, so the two runs may round differently and are compared
    // with a tolerance.
    for (int j = 0; j < k; ++j)
        EXPECT_TRUE(agrees(stat2[j], stat[j])) << j;
}

} // namespace
