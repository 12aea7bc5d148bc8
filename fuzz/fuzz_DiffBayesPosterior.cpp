// DiffBayesPosterior_C on any prior, degrees of freedom, divisor and
// arguments: besides what every entry must do, exactly nsim statistics are
// written, each the argument Phi was asked for, bit for bit; and the host
// calls follow the draw's grammar, in one bracket (follows_the_grammar()).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int prior = in.integer();
    const double df = in.real();
    const double divisor = in.real();
    return fuzz_two_tasks(
        [prior, df, divisor](const int *nsim, const int *standardized, const double *score,
                             const double *centre, const double *scale, double *prob,
                             std::size_t len) {
            Fenced effect(len, 2.5);
            DiffBayesPosterior_C(&prior, &df, nsim, standardized, score, centre, scale,
                                 &divisor, prob, effect.data());
            require_effects_are_phi_arguments(effect, len);
            if (len > 0)
                FUZZ_REQUIRE(follows_the_grammar(prior, df, len, HOST_PNORM));
        },
        in);
}
