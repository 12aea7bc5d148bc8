// DiffBayesPosteriorTails_C on any prior, degrees of freedom, divisor and
// arguments: what DiffBayesPosterior_C must do (its harness), with both
// tails of each draw from one call, Rf_pnorm_both in the place of Phi's;
// exactly nsim upper tails written, each NaN or within [0, 1]
// (fuzz_posterior()).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_posterior(data, size, true);
}
