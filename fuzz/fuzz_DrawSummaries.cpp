// DrawSummaries_C on any draws, within its contract (ranks sorted, distinct
// and within 1..n; no NaN among the statistics when order statistics are
// asked for; a finite histogram grid of positive width): nothing at all
// when n < 1; otherwise the order statistics those of a sort, the
// statistics and the probabilities untouched, the
// histogram counting each non-NaN draw once, and no host call but Phi of
// the upper tail, once a draw, at the draw's statistic.
//
// Input: n, what, the number of ranks, a flag, bins, the grid, 16 ranks,
// then the draws' values. n is folded into 1..64, or when the flag's low
// three bits are 001 into 32768..40959 with the values repeated, so that the
// bracketed selection of long draws runs too (on one input in eight: they
// take long).
#include <algorithm>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int raw_n = in.integer();
    const int what = in.integer();
    const int raw_ranks = in.integer();
    const int flag = in.integer();
    const int raw_bins = in.integer();
    double grid[2] = {in.real(), in.real()};
    int raw[16];
    for (int &r : raw)
        r = in.integer();
    std::vector<double> values = in.rest();
    if (values.empty())
        values.push_back(0.0);

    const bool long_draws = (flag & 7) == 1;
    const int n = raw_n < 1 ? raw_n : long_draws ? 32768 + raw_n % 8192 : 1 + raw_n % 64;
    const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
    int nranks = n > 0 ? static_cast<int>(static_cast<unsigned>(raw_ranks) % 17U) : 0;
    std::vector<int> ranks;
    for (int j = 0; j < nranks; ++j)
        ranks.push_back(1 + static_cast<int>(static_cast<unsigned>(raw[j]) % len));
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    nranks = static_cast<int>(ranks.size());
    const bool grid_ok = std::isfinite(grid[0]) && std::isfinite(grid[1]) && grid[1] > 0;
    const int bins = grid_ok && raw_bins > 0 ? 1 + raw_bins % 64 : 0;

    Fenced prob(len);
    Fenced effect(len);
    for (std::size_t i = 0; i < len; ++i) {
        prob.data()[i] = values[(i + 1) % values.size()];
        double q = values[i % values.size()];
        if (nranks > 0 && std::isnan(q))
            q = 0.0;
        effect.data()[i] = q;
    }
    const std::vector<double> prob0(prob.data(), prob.data() + len);
    std::vector<double> sorted(effect.data(), effect.data() + len);
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return a < b; });
    const std::vector<double> effect0(effect.data(), effect.data() + len);

    const double no_variate = 0.0;
    host_reset(&no_variate, 0);
    const double untouched = 2.5;
    Fenced moments(4, untouched);
    Fenced order(ranks.empty() ? 1 : ranks.size(), untouched);
    Fenced counts(bins > 0 ? static_cast<std::size_t>(bins) : 1, 0.0);
    Fenced outside(2, 0.0);
    const int no_rank = 0;
    DrawSummaries_C(&n, prob.data(), effect.data(), &what, moments.data(), &nranks,
                    ranks.empty() ? &no_rank : ranks.data(), order.data(), &bins, grid,
                    counts.data(), outside.data());

    FUZZ_REQUIRE(prob.intact() && effect.intact() && moments.intact() && order.intact() &&
                 counts.intact() && outside.intact());
    FUZZ_REQUIRE(host_faults() == 0);
    if (n < 1) {
        FUZZ_REQUIRE(host_log_size() == 0);
        FUZZ_REQUIRE(Fenced::same_bits(moments[0], untouched) && Fenced::same_bits(order[0], untouched));
        return 0;
    }
    FUZZ_REQUIRE(unchanged(prob.data(), prob0));
    // Phi of the upper tail at each statistic in index order, and nothing else.
    if ((what & 2) != 0) {
        FUZZ_REQUIRE(host_log_size() == n);
        for (std::size_t i = 0; i < len; ++i)
            FUZZ_REQUIRE(host_log_fn(static_cast<int>(i)) == HOST_PNORM &&
                         Fenced::same_bits(host_log_arg(static_cast<int>(i), 0), effect0[i]) &&
                         host_log_arg(static_cast<int>(i), 3) == 0.0);
    } else {
        FUZZ_REQUIRE(host_log_size() == 0);
    }
    if ((what & 1) == 0)
        FUZZ_REQUIRE(Fenced::same_bits(moments[0], untouched));
    FUZZ_REQUIRE(unchanged(effect.data(), effect0));
    if (nranks > 0) {
        for (int j = 0; j < nranks; ++j)
            FUZZ_REQUIRE(order[static_cast<std::size_t>(j)] ==
                         sorted[static_cast<std::size_t>(ranks[static_cast<std::size_t>(j)]) - 1]);
    }
    if (bins > 0) {
        double total = 0.0;
        for (int b = 0; b < bins; ++b)
            total += counts[static_cast<std::size_t>(b)];
        const auto counted = static_cast<double>(
            std::count_if(effect0.begin(), effect0.end(), [](double q) { return !std::isnan(q); }));
        FUZZ_REQUIRE(total == counted);
        FUZZ_REQUIRE(outside[0] + outside[1] <= counted);
    }
    return 0;
}
