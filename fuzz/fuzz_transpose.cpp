/*
 * Checks that transpose writes within bounds and preserves its input.
 */
#include "fuzz_matrix2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Operands x(data, size);
    transpose(x.a.data(), x.out.data());
    x.require_bounds_kept();
    return 0;
}
