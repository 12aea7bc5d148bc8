// DeficitBayesSums_C on any degrees of freedom, score, centre, scale,
// divisor and variates: the probabilities, statistics and host calls of
// DeficitBayes_C on the same variates, bit for bit, and sums[0] their
// probabilities' sum as R's sum() takes it; nothing at all, sums included,
// when nsim < 1; nothing written beyond the arrays.
#include "fuzz_sums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const double df = in.real();
    const int nsim = in.draw_count();
    double args[4];
    for (double &a : args)
        a = in.real(); // score, centre, scale, divisor
    const std::vector<double> variates = in.rest();
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;

    host_reset(variates.data(), static_cast<int>(variates.size()));
    std::vector<double> want_prob(len + 1), want_effect(len + 1);
    DeficitBayes_C(&df, &nsim, args, args + 1, args + 2, args + 3, want_prob.data(),
                   want_effect.data());
    const std::vector<scripted::Call> want = scripted::log();

    host_reset(variates.data(), static_cast<int>(variates.size()));
    Fenced prob(len, 2.5);
    Fenced effect(len, 2.5);
    Fenced sums(1, 2.5);
    DeficitBayesSums_C(&df, &nsim, args, args + 1, args + 2, args + 3, prob.data(),
                       effect.data(), sums.data());
    FUZZ_REQUIRE(prob.intact() && effect.intact() && sums.intact());
    FUZZ_REQUIRE(scripted::log() == want);
    if (nsim < 1) {
        FUZZ_REQUIRE(Fenced::same_bits(sums[0], 2.5));
        return 0;
    }
    FUZZ_REQUIRE(same_values(prob.data(), want_prob.data(), len));
    FUZZ_REQUIRE(same_values(effect.data(), want_effect.data(), len));
    const double s = r_sum_of(prob.data(), len);
    FUZZ_REQUIRE(Fenced::same_bits(sums[0], s) || (std::isnan(sums[0]) && std::isnan(s)));
    return 0;
}
