// The kept draws' summaries of one test, timed on their own: the moments of
// 200,000 probabilities and the order statistics the intervals and the
// median read (type 7's two ranks for each limit of a 95% interval and the
// middle two, then the same counted from the top), by the library's own
// pass (src/difftest/summaries.h, block_moments_and_ranks()); and beside it
// the two chains of long-double additions alone (the sum, then the squared
// deviations), the floor of any pass that keeps R's sums bit for bit; then
// the same given the sum, as the draw entries that add up their
// probabilities return it, against its one chain alone.
// Best of 200 calls each, in microseconds. Built and run by
// bench/summaries.R.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "summaries.h"

// The summaries ask nothing of R here; the header names Phi for the
// upper tail's moments, which this timing does not take.
extern "C" double Rf_pnorm5(double, double, double, int, int) { return 0.0; }

namespace {

template <class F> double best_us(F f)
{
    double best = 1e300;
    for (int r = 0; r < 200; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best * 1e6;
}

volatile double sink;
volatile std::size_t draws = 200000; // read at run time, as a test's length is

} // namespace

int main()
{
    const std::size_t n = draws;
    std::vector<double> prob(n), effect(n);
    std::mt19937_64 gen(1);
    std::normal_distribution<double> normal;
    for (std::size_t i = 0; i < n; ++i) {
        effect[i] = normal(gen) - 1.5;
        prob[i] = 0.5 * std::erfc(-effect[i] / std::sqrt(2.0));
    }
    std::vector<int> ranks;
    for (const double p : {0.025, 0.975}) {
        const double index = 1.0 + static_cast<double>(n - 1) * p;
        ranks.push_back(static_cast<int>(std::floor(index)));
        ranks.push_back(static_cast<int>(std::ceil(index)));
    }
    ranks.push_back(static_cast<int>(n / 2));
    ranks.push_back(static_cast<int>(n / 2 + 1));
    for (std::size_t j = 0; j < 6; ++j)
        ranks.push_back(static_cast<int>(n + 1) - ranks[j]);
    std::sort(ranks.begin(), ranks.end());

    double moments[2];
    double order[12];
    const double kept = best_us([&] {
        kestrium::block_moments_and_ranks(prob.data(), effect.data(), n, n, moments,
                                          ranks.data(), ranks.size(), order);
    });
    const double chains = best_us([&] { sink = kestrium::tail_moments(prob.data(), n).deviations; });
    const double sum = kestrium::r_sum(prob.data(), n);
    const double given = best_us([&] {
        kestrium::block_moments_and_ranks(prob.data(), effect.data(), n, n, moments,
                                          ranks.data(), ranks.size(), order, &sum);
    });
    const double mean = sum / static_cast<double>(n);
    const double chain = best_us([&] { sink = kestrium::deviations(prob.data(), n, mean); });
    std::printf("kept summaries of %zu draws (moments and %zu order statistics): %.0f us; "
                "the two chains of additions alone: %.0f us\n",
                n, ranks.size(), kept, chains);
    std::printf("the same given the sum of the probabilities (the draw entries'): %.0f us; "
                "the chain of squared deviations alone: %.0f us\n",
                given, chain);
    return 0;
}
