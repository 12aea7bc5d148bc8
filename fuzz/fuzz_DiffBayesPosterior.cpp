// DiffBayesPosterior_C on any prior, degrees of freedom, divisor and
// arguments: besides what every entry must do, exactly nsim statistics are
// written, each the argument Phi was asked for, bit for bit; and the host
// calls follow the draw's grammar, in one bracket (fuzz_posterior()).
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_posterior(data, size, false);
}
