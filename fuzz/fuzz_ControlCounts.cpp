// The adjusted counts of predictive draws (counts.h) on any statistics:
// with the tests' own values compared with levels (identity forms), each
// count lies within 0..P and, where the levels are ordered, the adjustments
// keep their order, Holm's count at most BH's at most the unadjusted one; with any forms, centre, shift
// and ratio, every count within 0..P, the draws left as they were and
// nothing written beyond the counts and the work space.
//
// Input: k (folded into 1..6), the number of controls (folded into 0..16),
// a flag (bit 0: draws by row; bit 1: ratios; bit 2: two-sided), alpha,
// then the values: the forms, centre, shift, g and the scores, in turn,
// missing values read as zero.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../src/difftest/counts.h"
#include "fuzz_input.h"

namespace {

std::vector<double> take(std::vector<double> &values, std::size_t &at, std::size_t n)
{
    std::vector<double> out(n, 0.0);
    for (std::size_t i = 0; i < n && at < values.size(); ++i)
        out[i] = values[at++];
    return out;
}

// The counts of n controls under `adjust`, the steps' thresholds those of
// its levels at alpha for P tests.
double level_at(kestrium::Adjust adjust, double alpha, int P, int j)
{
    return adjust == kestrium::Adjust::holm ? alpha / (P - j)
           : adjust == kestrium::Adjust::bh ? (j + 1) * alpha / P
                                            : alpha;
}

std::vector<int> counts_under(kestrium::CountRule rule, double alpha, const double *scores,
                              std::size_t n, std::size_t along, std::size_t across)
{
    const int P = rule.tests;
    rule.steps = rule.adjust == kestrium::Adjust::none ? 1 : P;
    std::vector<double> thresholds(static_cast<std::size_t>(rule.steps * P));
    for (int j = 0; j < rule.steps; ++j) {
        const double level = level_at(rule.adjust, alpha, P, j);
        std::fill(thresholds.begin() + j * P, thresholds.begin() + (j + 1) * P, level);
    }
    rule.thresholds = thresholds.data();
    const std::size_t F = rule.g ? 2 * static_cast<std::size_t>(P) : static_cast<std::size_t>(P);
    Fenced work(F);
    std::vector<int> counts(n + 2, -7);
    kestrium::adjusted_counts(rule, scores, n, along, across, counts.data() + 1, work.data());
    FUZZ_REQUIRE(work.intact());
    FUZZ_REQUIRE(counts.front() == -7 && counts.back() == -7);
    for (std::size_t c = 1; c <= n; ++c)
        FUZZ_REQUIRE(counts[c] >= 0 && counts[c] <= P);
    return std::vector<int>(counts.begin() + 1, counts.end() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int k = 1 + static_cast<int>(static_cast<unsigned>(in.integer()) % 6U);
    const std::size_t n = static_cast<unsigned>(in.integer()) % 17U;
    const int flag = in.integer();
    const double alpha = in.real();
    std::vector<double> values = in.rest();

    const bool by_row = (flag & 1) != 0;
    const bool ratio = (flag & 2) != 0;
    const std::size_t K = static_cast<std::size_t>(k);
    const std::size_t F = ratio ? 2 * K : K;
    std::size_t at = 0;
    const std::vector<double> forms = take(values, at, F * K);
    const std::vector<double> centre = take(values, at, K);
    const std::vector<double> shift = take(values, at, F);
    const std::vector<double> g = take(values, at, K);
    const std::vector<double> scores = take(values, at, n * K);
    const std::size_t along = by_row ? n : 1;
    const std::size_t across = by_row ? 1 : K;

    const kestrium::Adjust rules[] = {kestrium::Adjust::none, kestrium::Adjust::holm,
                                      kestrium::Adjust::bh};
    // Any forms: counts in range, the draws untouched.
    for (kestrium::Adjust adjust : rules) {
        const kestrium::CountRule rule{k,       k,       0, forms.data(), centre.data(), shift.data(),
                                       ratio ? g.data() : nullptr, nullptr, (flag & 4) != 0,
                                       adjust};
        const std::vector<double> copy = scores;
        counts_under(rule, alpha, scores.data(), n, along, across);
        FUZZ_REQUIRE(copy.empty() || unchanged(scores.data(), copy));
    }

    // The tests' own values: Holm <= BH <= none, control by control.
    std::vector<double> identity(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i)
        identity[i * K + i] = 1.0;
    const std::vector<double> zero(K, 0.0);
    std::vector<int> by_rule[3];
    for (int r = 0; r < 3; ++r) {
        const kestrium::CountRule rule{k, k, 0, identity.data(), zero.data(), zero.data(),
                                       nullptr, nullptr, false, rules[r]};
        by_rule[r] = counts_under(rule, alpha, scores.data(), n, along, across);
    }
    // (the order holds where the levels are ordered: a positive alpha, and
    // no rounding that puts a BH level below Holm's or above alpha)
    bool ordered = alpha > 0 && std::isfinite(alpha);
    for (int j = 0; j < k; ++j)
        ordered = ordered &&
                  level_at(kestrium::Adjust::holm, alpha, k, j) <=
                      level_at(kestrium::Adjust::bh, alpha, k, j) &&
                  level_at(kestrium::Adjust::bh, alpha, k, j) <= alpha;
    for (std::size_t c = 0; ordered && c < n; ++c)
        FUZZ_REQUIRE(by_rule[1][c] <= by_rule[2][c] && by_rule[2][c] <= by_rule[0][c]);
    return 0;
}
