// DiffBayesPosteriorSums_C on any prior, degrees of freedom, divisor,
// two-task arguments, choice of tails and variates: the draws and host
// calls of DiffBayesPosterior_C (one tail) or DiffBayesPosteriorTails_C
// (both) on the same variates, bit for bit, and the sums of what it stores
// as R's sum() takes them; with one tail, upper and sums[1] untouched;
// nothing at all, sums included, when nsim < 1; nothing written beyond the
// arrays.
#include "fuzz_entry.h"
#include "fuzz_sums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int prior = in.integer();
    const double df = in.real();
    const double divisor = in.real();
    const int tails = in.integer() & 1;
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

    host_reset(variates.data(), static_cast<int>(variates.size()));
    host_limit_uniforms(uniform_budget);
    std::vector<double> want_prob(len + 1), want_upper(len + 1), want_effect(len + 1);
    if (tails)
        DiffBayesPosteriorTails_C(&prior, &df, &nsim, &standardized, score, centre, scale,
                                  &divisor, want_prob.data(), want_upper.data(),
                                  want_effect.data());
    else
        DiffBayesPosterior_C(&prior, &df, &nsim, &standardized, score, centre, scale, &divisor,
                             want_prob.data(), want_effect.data());
    const std::vector<scripted::Call> want = scripted::log();

    host_reset(variates.data(), static_cast<int>(variates.size()));
    host_limit_uniforms(uniform_budget);
    Fenced prob(len, 2.5);
    Fenced upper(tails ? len : 1, 2.5);
    Fenced effect(len, 2.5);
    Fenced sums(2, 2.5);
    DiffBayesPosteriorSums_C(&prior, &df, &nsim, &standardized, score, centre, scale, &divisor,
                             &tails, prob.data(), upper.data(), effect.data(), sums.data());
    FUZZ_REQUIRE(prob.intact() && upper.intact() && effect.intact() && sums.intact());
    FUZZ_REQUIRE(scripted::log() == want);
    if (nsim < 1) {
        FUZZ_REQUIRE(Fenced::same_bits(sums[0], 2.5) && Fenced::same_bits(sums[1], 2.5));
        return 0;
    }
    FUZZ_REQUIRE(same_values(prob.data(), want_prob.data(), len));
    FUZZ_REQUIRE(same_values(effect.data(), want_effect.data(), len));
    const auto same_sum = [](double got, double want_sum) {
        return Fenced::same_bits(got, want_sum) || (std::isnan(got) && std::isnan(want_sum));
    };
    FUZZ_REQUIRE(same_sum(sums[0], r_sum_of(prob.data(), len)));
    if (tails) {
        FUZZ_REQUIRE(same_values(upper.data(), want_upper.data(), len));
        FUZZ_REQUIRE(same_sum(sums[1], r_sum_of(upper.data(), len)));
    } else {
        FUZZ_REQUIRE(Fenced::same_bits(upper[0], 2.5) && Fenced::same_bits(sums[1], 2.5));
    }
    return 0;
}
