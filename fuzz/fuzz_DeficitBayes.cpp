// DeficitBayes_C on any degrees of freedom, score, centre, scale, divisor
// and variates: nothing at all when nsim < 1; otherwise exactly nsim
// probabilities and statistics written, the inputs left as they were, and
// the host calls
//
//   GetRNGstate  chi2(df) N  (chi2(df) N Phi)*  Phi  PutRNGstate
//
// where each Phi is asked for at the statistic of the draw before, bit for
// bit.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const double df = in.real();
    const int nsim = in.draw_count();
    Fenced args(4);
    for (int i = 0; i < 4; ++i)
        args.data()[i] = in.real(); // score, centre, scale, divisor
    const std::vector<double> args0(args.data(), args.data() + 4);
    const std::vector<double> variates = in.rest();
    host_reset(variates.data(), static_cast<int>(variates.size()));

    const double untouched = 2.5;
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
    Fenced prob(len, untouched);
    Fenced effect(len, untouched);
    const double *a = args.data();
    DeficitBayes_C(&df, &nsim, a, a + 1, a + 2, a + 3, prob.data(), effect.data());

    FUZZ_REQUIRE(prob.intact() && effect.intact() && args.intact());
    FUZZ_REQUIRE(unchanged(args.data(), args0));
    if (nsim < 1) {
        FUZZ_REQUIRE(host_log_size() == 0);
        return 0;
    }
    FUZZ_REQUIRE(host_faults() == 0);
    FUZZ_REQUIRE(host_log_size() == static_cast<int>(3 * len + 2));
    FUZZ_REQUIRE(host_log_fn(0) == HOST_GET_RNG_STATE);
    int i = 1;
    for (std::size_t k = 0; k < len; ++k) {
        FUZZ_REQUIRE(host_log_fn(i) == HOST_RCHISQ && Fenced::same_bits(host_log_arg(i, 0), df));
        FUZZ_REQUIRE(host_log_fn(i + 1) == HOST_RNORM);
        i += 2;
        if (k > 0) {
            FUZZ_REQUIRE(host_log_fn(i) == HOST_PNORM &&
                         Fenced::same_bits(host_log_arg(i, 0), effect[k - 1]));
            ++i;
        }
    }
    FUZZ_REQUIRE(host_log_fn(i) == HOST_PNORM &&
                 Fenced::same_bits(host_log_arg(i, 0), effect[len - 1]));
    FUZZ_REQUIRE(host_log_fn(i + 1) == HOST_PUT_RNG_STATE);
    for (std::size_t k = 0; k < len; ++k)
        FUZZ_REQUIRE(std::isnan(prob[k]) || (prob[k] >= 0.0 && prob[k] <= 1.0));
    return 0;
}
