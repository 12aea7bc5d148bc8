// The summaries entry against the scripted host: R's long-double sums, the
// order statistics of a sort, the histogram counts, and which host calls
// it makes (only the upper tail's Phi, in index order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../src/difftest/exports.h"
#include "../../src/difftest/summaries.h"
#include "guarded.h"
#include "scripted_host.h"

namespace {

using scripted::Call;

const double inf = std::numeric_limits<double>::infinity();

struct Summary {
    double moments[4] = {0, 0, 0, 0};
    std::vector<double> order;
};

// The moments of prob (what = 1) and of the upper tail (what = 2) of n
// draws, and sort(effect)[ranks]; effect is the caller's, only read.
Summary summarise(const std::vector<double> &prob, std::vector<double> &effect, int what,
                  const std::vector<int> &ranks)
{
    Summary s;
    s.order.assign(std::max<std::size_t>(ranks.size(), 1), 0.0);
    const int n = static_cast<int>(std::max(prob.size(), effect.size()));
    const int nranks = static_cast<int>(ranks.size());
    const int bins = 0;
    const int no_rank = 0;
    double none = 0.0;
    DrawSummaries_C(&n, prob.empty() ? &none : prob.data(), effect.empty() ? &none : effect.data(),
                    &what, s.moments, &nranks, ranks.empty() ? &no_rank : ranks.data(),
                    s.order.data(), &bins, &none, &none, &none);
    return s;
}

double moment_mean(const std::vector<double> &x)
{
    std::vector<double> none;
    return summarise(x, none, 1, {}).moments[0];
}

// sort(x)[ranks], compared by value (so -0 matches 0, as R's == does).
void expect_order_statistics(std::vector<double> x, const std::vector<int> &ranks,
                             const std::string &what)
{
    std::vector<double> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<double> before = x;
    const Summary s = summarise({}, x, 0, ranks);
    for (std::size_t j = 0; j < ranks.size(); ++j) {
        const double want = sorted[static_cast<std::size_t>(ranks[j]) - 1];
        EXPECT_TRUE(s.order[j] == want) << what << ", rank " << ranks[j] << ": " << s.order[j]
                                        << ", want " << want;
    }
    // The caller's values are left where they were.
    EXPECT_TRUE(std::equal(x.begin(), x.end(), before.begin(),
                           [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
        << what;
}

TEST(DrawSummaries, SumsInLongDoubleAsRDoes)
{
    // 1 + 2^10 terms of 2^-60: a double sum stays at 1; R's long double
    // holds every term and gives 1 + 2^-50.
    std::vector<double> x(1, 1.0);
    x.insert(x.end(), 1024, std::ldexp(1.0, -60));
    const double n = static_cast<double>(x.size());
    EXPECT_EQ(moment_mean(x), (1.0 + std::ldexp(1.0, -50)) / n);

    // A long-double sum that passes the largest double on the way but ends
    // below it is finite; one that ends beyond it is an infinity of its sign.
    EXPECT_EQ(moment_mean({DBL_MAX, DBL_MAX, -DBL_MAX}), DBL_MAX / 3.0);
    EXPECT_EQ(moment_mean({DBL_MAX, DBL_MAX}), inf);
    EXPECT_EQ(moment_mean({-DBL_MAX, -DBL_MAX}), -inf);
}

TEST(DrawSummaries, MomentsOfWorkedSamples)
{
    struct Case {
        const char *what;
        std::vector<double> x;
        double mean;
        double deviations;
    };
    const std::vector<Case> cases = {
        {"one value", {0.3}, 0.3, 0.0},
        {"two values", {0.25, 0.75}, 0.5, 0.125},
        {"ties", {0.5, 0.5, 0.5, 0.5}, 0.5, 0.0},
        {"zeros and ones", {0, 1, 0, 1}, 0.5, 1.0},
        // Squares of subnormal deviations underflow to zero, each rounded
        // to double before it is added.
        {"subnormals", {0.0, 5e-324, 1e-323, 0.0}, 5e-324, 0.0},
    };
    for (const Case &c : cases) {
        std::vector<double> none;
        const Summary s = summarise(c.x, none, 1, {});
        EXPECT_EQ(s.moments[0], c.mean) << c.what;
        EXPECT_EQ(s.moments[1], c.deviations) << c.what;
    }
}

TEST(DrawSummaries, UpperTailIsPhiOfMinusQAskedOfTheHostInOrder)
{
    scripted::reset({});
    std::vector<double> effect = {-1.0, 0.5, 2.0};
    const std::vector<double> before = effect;
    const Summary s = summarise({}, effect, 2, {});
    std::vector<Call> want;
    std::vector<double> upper;
    for (const double q : before) {
        want.push_back({HOST_PNORM, {q, 0, 1, 0, 0}});
        upper.push_back(0.5 * std::erfc(q / std::sqrt(2.0)));
    }
    EXPECT_EQ(scripted::log(), want); // no bracket: nothing is drawn
    EXPECT_EQ(host_faults(), 0);
    EXPECT_EQ(s.moments[2], moment_mean(upper));
    EXPECT_TRUE(effect == before); // no ranks asked for: left in place
    EXPECT_EQ(s.moments[0], 0.0);  // nor the lower tail's moments
}

TEST(DrawSummaries, NoDrawsMeansNothingReadOrWritten)
{
    for (const int n : {0, -1, INT_MIN}) {
        scripted::reset({});
        Guarded moments(4, 7.0);
        Guarded order(1, 7.0);
        Guarded counts(2, 7.0);
        Guarded outside(2, 7.0);
        const int what = 3;
        const int nranks = 1;
        const int rank = 1;
        const int bins = 2;
        const double grid[2] = {0.0, 1.0};
        DrawSummaries_C(&n, nullptr, nullptr, &what, moments.data(), &nranks, &rank, order.data(),
                        &bins, grid, counts.data(), outside.data());
        EXPECT_TRUE(scripted::log().empty()) << n;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(moments[i], 7.0) << n;
        EXPECT_EQ(order[0], 7.0) << n;
        EXPECT_EQ(counts[0] + counts[1] + outside[0] + outside[1], 28.0) << n;
    }
}

// The kept draws' summaries of block_moments_and_ranks(), chunk by chunk:
// each block's moments those of tail_moments() on the block alone (the
// moments of x / 8 + 0.5, a stand-in for the probabilities, so that the
// sums are taken in the bracketed pass), the order statistics a sort's.
void expect_block_summaries(const std::vector<double> &x, const std::vector<int> &ranks,
                            const std::string &what)
{
    const std::size_t n = x.size();
    std::vector<double> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = x[i] / 8 + 0.5;
    std::vector<double> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t block : {n, std::size_t{7001}, std::size_t{1}}) {
        if (block == 1 && n > 100)
            continue;
        const std::size_t blocks = (n + block - 1) / block;
        std::vector<double> moments(2 * blocks);
        std::vector<double> order(std::max<std::size_t>(ranks.size(), 1));
        kestrium::block_moments_and_ranks(p.data(), x.data(), n, block, moments.data(),
                                          ranks.data(), ranks.size(), order.data());
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t first = b * block;
            const kestrium::Moments m =
                kestrium::tail_moments(p.data() + first, std::min(block, n - first));
            EXPECT_TRUE(std::memcmp(&moments[2 * b], &m.mean, sizeof m.mean) == 0 &&
                        std::memcmp(&moments[2 * b + 1], &m.deviations, sizeof m.deviations) ==
                            0)
                << what << ", block " << b << " of " << block;
        }
        for (std::size_t j = 0; j < ranks.size(); ++j)
            EXPECT_TRUE(order[j] == sorted[static_cast<std::size_t>(ranks[j]) - 1])
                << what << ", rank " << ranks[j] << ", blocks of " << block;

        // Given each block's sum as the draws return it, the same moments
        // and order statistics, bit for bit, from one pass.
        std::vector<double> sums(blocks);
        for (std::size_t b = 0; b < blocks; ++b)
            sums[b] = kestrium::r_sum(p.data() + b * block, std::min(block, n - b * block));
        std::vector<double> given(2 * blocks);
        std::vector<double> given_order(order.size());
        kestrium::block_moments_and_ranks(p.data(), x.data(), n, block, given.data(),
                                          ranks.data(), ranks.size(), given_order.data(),
                                          sums.data());
        EXPECT_EQ(std::memcmp(given.data(), moments.data(), sizeof(double) * given.size()), 0)
            << what << ", sums given, blocks of " << block;
        for (std::size_t j = 0; j < ranks.size(); ++j)
            EXPECT_TRUE(given_order[j] == order[j])
                << what << ", sums given, rank " << ranks[j] << ", blocks of " << block;
    }
}

TEST(DrawSummaries, OrderStatisticsAreThoseOfASort)
{
    std::mt19937_64 gen(7);
    std::normal_distribution<double> normal(-1.5, 1.0);
    const std::size_t n = 200001; // long enough for the bracketed pass and its cells
    auto sample = [&](std::size_t len, auto value) {
        std::vector<double> x(len);
        for (std::size_t i = 0; i < len; ++i)
            x[i] = value(i);
        return x;
    };
    struct Case {
        std::string what;
        std::vector<double> x;
    };
    std::vector<Case> cases = {
        {"normal", sample(n, [&](std::size_t) { return normal(gen); })},
        {"ties", sample(n, [&](std::size_t) { return std::round(normal(gen) * 4) / 4; })},
        {"constant", sample(n, [](std::size_t) { return 2.5; })},
        {"signed zeros", sample(n, [&](std::size_t i) { return i % 3 == 0 ? -0.0 : i % 3 == 1 ? 0.0 : normal(gen); })},
        {"infinities", sample(n, [&](std::size_t i) { return i == 5 ? inf : i == 9 ? -inf : normal(gen); })},
        {"subnormal spread", sample(n, [](std::size_t i) { return (i * 7919 % 3) * 5e-324; })},
        {"sorted", sample(n, [](std::size_t i) { return static_cast<double>(i); })},
        {"reversed", sample(n, [](std::size_t i) { return -static_cast<double>(i); })},
        {"short", sample(9, [&](std::size_t) { return normal(gen); })},
        {"one", {3.0}},
        {"two", {3.0, -1.0}},
    };
    // The bracketed pass samples the values at i n / 4096: when those are
    // all far above the rest, the brackets miss, and the selection of all
    // the values answers.
    Case unlucky{"unlucky order", sample(n, [&](std::size_t) { return normal(gen); })};
    for (std::size_t i = 0; i < 4096; ++i)
        unlucky.x[i * n / 4096] = 1e6 + normal(gen);
    cases.push_back(unlucky);
    for (const Case &c : cases) {
        const int len = static_cast<int>(c.x.size());
        // The ranks of a 95% interval's limits, of the median and their
        // mirror images, as the R layer asks for them.
        std::vector<int> ranks = {1, 2, len / 40, len / 40 + 1, len / 2, len / 2 + 1,
                                  len - len / 40, len - len / 40 + 1, len - 1, len};
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::remove_if(ranks.begin(), ranks.end(),
                                   [len](int r) { return r < 1 || r > len; }),
                    ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        expect_order_statistics(c.x, ranks, c.what);
        expect_order_statistics(c.x, {(len + 1) / 2}, c.what + ", median alone");
        expect_block_summaries(c.x, ranks, c.what);
        // Without the extremes every bracket has finite edges, and a long
        // sample gathers enough values for their selection by cells.
        std::vector<int> inner;
        for (int r : ranks)
            if (r > 2 && r < len - 1)
                inner.push_back(r);
        if (!inner.empty())
            expect_block_summaries(c.x, inner, c.what + ", inner ranks");
    }
}

// NaN among the statistics has no order: refused, whether or not the sums
// are given, wherever it lies (among the values the brackets sample, or
// not) and however long the run.
TEST(DrawSummaries, KeptSummariesRefuseNaNAmongTheStatistics)
{
    const std::vector<int> ranks = {10, 500, 501, 990};
    for (const std::size_t n : {std::size_t{1000}, std::size_t{40000}}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{7}, n - 1}) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = static_cast<double>((i * 7919) % n) / static_cast<double>(n);
            x[at] = std::nan("");
            std::vector<double> p(n, 0.25);
            const double sums[1] = {0.25 * static_cast<double>(n)};
            for (const double *given : {static_cast<const double *>(nullptr), sums}) {
                double moments[2];
                double order[4] = {7, 7, 7, 7};
                EXPECT_FALSE(kestrium::block_moments_and_ranks(p.data(), x.data(), n, n, moments,
                                                               ranks.data(), ranks.size(), order,
                                                               given))
                    << n << " " << at << " " << (given != nullptr);
                EXPECT_EQ(order[0], 7.0);
            }
        }
    }
}

TEST(DrawSummaries, HistogramCountsEachDrawOnceAndTheOutsideApart)
{
    // Bins of width 1 from 0: [0, 1), [1, 2), [2, 3).
    std::vector<double> effect = {0.5, 1.0, 2.999, -0.1, 3.0, inf, -inf, std::nan(""), 1.5};
    const std::vector<double> before = effect;
    const int n = static_cast<int>(effect.size());
    const int what = 0;
    const int nranks = 0;
    const int bins = 3;
    const double grid[2] = {0.0, 1.0};
    double counts[3] = {1, 0, 0}; // added to
    double outside[2] = {0, 0};
    double moments[4] = {0, 0, 0, 0};
    double order = 0.0;
    DrawSummaries_C(&n, nullptr, effect.data(), &what, moments, &nranks, nullptr, &order, &bins,
                    grid, counts, outside);
    EXPECT_EQ(counts[0], 1 + 3.0); // 0.5, and below: -0.1, -inf
    EXPECT_EQ(counts[1], 2.0);     // 1.0, 1.5
    EXPECT_EQ(counts[2], 3.0);     // 2.999, and above: 3.0, inf
    EXPECT_EQ(outside[0], 2.0);
    EXPECT_EQ(outside[1], 2.0);
    EXPECT_EQ(std::memcmp(effect.data(), before.data(), before.size() * sizeof(double)), 0);
}

} // namespace
