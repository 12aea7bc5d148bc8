// PosteriorP_C on any task count, alternative, choice of error and tails,
// prior, degrees of freedom, divisor, arguments and variates: the draws,
// sums and host calls of DeficitBayesSums_C (k = 1) or
// DiffBayesPosteriorSums_C (k = 2) on the same variates, bit for bit, then
// Phi of each statistic's upper tail where the p-value's tail is the upper
// and was not stored; the tail's moments those of the values it averages,
// or tail[4] = 1 with the rest untouched where its mean is not a number;
// nothing at all when nsim < 1; nothing written beyond the arrays.
//
// Input: k, alternative, error, tails, prior (ints), df, divisor (doubles),
// nsim, standardized (ints), two scores, two centres, the 2 x 2 scale (the
// deficit reads the first of each), then the variates.
#include "fuzz_entry.h"
#include "fuzz_sums.h"

namespace {

// n, 0 + (s / n) n / n and sum((x - s / n)^2) of x[0..n) with sum s.
void run_moments(const double *x, std::size_t n, double s, bool deviations, double *out)
{
    const double nd = static_cast<double>(n);
    const double mean_b = s / nd;
    long double dev = 0.0L;
    for (std::size_t i = 0; i < n && deviations; ++i) {
        const double d = x[i] - mean_b;
        const double square = d * d;
        dev += square;
    }
    out[0] = nd;
    out[1] = 0.0 + mean_b * nd / nd;
    out[2] = static_cast<double>(dev);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int k = 1 + (in.integer() & 1);
    const int alternative = static_cast<int>(static_cast<unsigned>(in.integer()) % 3U);
    const int error = in.integer() & 1;
    const int tails = in.integer() & 1;
    const int prior = in.integer();
    const double df = in.real();
    const double divisor = in.real();
    const int nsim = in.draw_count();
    const int standardized = in.integer();
    double score[2], centre[2], scale[4];
    for (double &v : score)
        v = in.real();
    for (double &v : centre)
        v = in.real();
    for (double &v : scale)
        v = in.real();
    const std::vector<double> variates = in.rest();
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
    const bool stored = k == 2 && tails != 0;

    host_reset(variates.data(), static_cast<int>(variates.size()));
    host_limit_uniforms(uniform_budget);
    std::vector<double> want_prob(len + 1), want_upper(len + 1), want_effect(len + 1);
    double want_sums[2] = {0.0, 0.0};
    if (k == 1)
        DeficitBayesSums_C(&df, &nsim, score, centre, scale, &divisor, want_prob.data(),
                           want_effect.data(), want_sums);
    else
        DiffBayesPosteriorSums_C(&prior, &df, &nsim, &standardized, score, centre, scale,
                                 &divisor, &tails, want_prob.data(), want_upper.data(),
                                 want_effect.data(), want_sums);
    std::vector<scripted::Call> want = scripted::log();

    host_reset(variates.data(), static_cast<int>(variates.size()));
    host_limit_uniforms(uniform_budget);
    Fenced prob(len, 2.5);
    Fenced upper(stored ? len : 1, 2.5);
    Fenced effect(len, 2.5);
    Fenced sums(k, 0.0);
    Fenced tail(5, 2.5);
    PosteriorP_C(&k, &prior, &df, &nsim, &standardized, score, centre, scale, &divisor, &tails,
                 &alternative, &error, prob.data(), effect.data(), upper.data(), sums.data(),
                 tail.data());
    FUZZ_REQUIRE(prob.intact() && upper.intact() && effect.intact() && sums.intact() &&
                 tail.intact());
    if (nsim < 1) {
        FUZZ_REQUIRE(scripted::log().empty());
        for (std::size_t j = 0; j < 5; ++j)
            FUZZ_REQUIRE(Fenced::same_bits(tail[j], 2.5));
        return 0;
    }
    FUZZ_REQUIRE(same_values(prob.data(), want_prob.data(), len));
    FUZZ_REQUIRE(same_values(effect.data(), want_effect.data(), len));
    FUZZ_REQUIRE(same_values(sums.data(), want_sums, static_cast<std::size_t>(k)));
    if (stored)
        FUZZ_REQUIRE(same_values(upper.data(), want_upper.data(), len));
    else
        FUZZ_REQUIRE(Fenced::same_bits(upper[0], 2.5));

    const double n = static_cast<double>(nsim);
    const double lower_mean = 0.0 + want_sums[0] / n * n / n;
    double moments[3] = {0.0, 0.0, 0.0};
    bool below = true;
    bool number = !std::isnan(lower_mean);
    if (number) {
        below = alternative == 0 || (alternative == 2 && lower_mean <= 0.5);
        if (below) {
            run_moments(want_prob.data(), len, want_sums[0], error != 0, moments);
        } else if (stored) {
            run_moments(want_upper.data(), len, want_sums[1], error != 0, moments);
        } else {
            std::vector<double> up(len);
            for (std::size_t i = 0; i < len; ++i) {
                want.push_back(scripted::Call{HOST_PNORM, {want_effect[i], 0, 1, 0, 0}});
                up[i] = 0.5 * std::erfc(want_effect[i] / std::sqrt(2.0));
            }
            run_moments(up.data(), len, r_sum_of(up.data(), len), true, moments);
        }
        number = !std::isnan(moments[1]);
    }
    FUZZ_REQUIRE(scripted::log() == want);
    if (!number) {
        FUZZ_REQUIRE(Fenced::same_bits(tail[4], 1.0));
        for (std::size_t j = 0; j < 4; ++j)
            FUZZ_REQUIRE(Fenced::same_bits(tail[j], 2.5));
        return 0;
    }
    FUZZ_REQUIRE(Fenced::same_bits(tail[4], 0.0));
    for (std::size_t j = 0; j < 3; ++j)
        FUZZ_REQUIRE(Fenced::same_bits(tail[j], moments[j]) ||
                     (std::isnan(tail[j]) && std::isnan(moments[j])));
    FUZZ_REQUIRE(Fenced::same_bits(tail[3], below ? 1.0 : 0.0));
    return 0;
}
