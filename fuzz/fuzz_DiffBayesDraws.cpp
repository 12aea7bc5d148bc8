// DiffBayesDraws_C on any arguments and either prior: besides what every
// entry must do, exactly nsim statistics are written, and each is the
// argument Phi was asked for, bit for bit.
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int prior = in.integer();
    return fuzz_entry_with(
        [prior](const int *n, const int *nsim, const int *standardized, const double *score,
                const double *mean, const double *scale, double *prob, std::size_t len) {
            Fenced effect(len, 2.5);
            DiffBayesDraws_C(n, nsim, standardized, score, mean, scale, &prior, prob,
                             effect.data());
            require_effects_are_phi_arguments(effect, len);
        },
        in);
}
