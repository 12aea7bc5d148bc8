/*
 * Checks choleski on arbitrary 2x2 bit patterns.
 */
#include "fuzz_matrix2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Operands x(data, size);
    choleski(x.a.data(), x.out.data());
    x.require_bounds_kept();
    // Compared bitwise, so -0.0 fails too.
    FUZZ_REQUIRE(Fenced::same_bits(x.out[2], 0.0));
    return 0;
}
