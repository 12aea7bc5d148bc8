// DiffBayesPosteriorTails_C on any prior, degrees of freedom, divisor and
// arguments: what DiffBayesPosterior_C must do (its harness), with both
// tails of each draw from one call, Rf_pnorm_both in the place of Phi's;
// exactly nsim upper tails written, each NaN or within [0, 1].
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
            Fenced upper(len, 2.5);
            DiffBayesPosteriorTails_C(&prior, &df, nsim, standardized, score, centre, scale,
                                      &divisor, prob, upper.data(), effect.data());
            require_effects_are_phi_arguments(effect, len, HOST_PNORM_BOTH);
            FUZZ_REQUIRE(upper.intact());
            for (std::size_t i = 0; i < len; ++i)
                FUZZ_REQUIRE(std::isnan(upper[i]) || (upper[i] >= 0.0 && upper[i] <= 1.0));
            if (len > 0)
                FUZZ_REQUIRE(follows_the_grammar(prior, df, len, HOST_PNORM_BOTH));
        },
        in);
}
