// A 2x2 operation on arbitrary bit patterns writes four doubles to `out` and
// nothing else, and leaves its inputs as they were.
#ifndef KESTRIUM_FUZZ_MATRIX2_H
#define KESTRIUM_FUZZ_MATRIX2_H

#include "fuzz_input.h"

struct Operands {
    Fenced a{4};
    Fenced b{4};
    Fenced out{4};
    std::vector<double> a0;
    std::vector<double> b0;

    Operands(const std::uint8_t *data, std::size_t size)
    {
        FuzzInput in(data, size);
        for (int i = 0; i < 4; ++i)
            a.data()[i] = in.real();
        for (int i = 0; i < 4; ++i)
            b.data()[i] = in.real();
        a0.assign(a.data(), a.data() + 4);
        b0.assign(b.data(), b.data() + 4);
    }

    void require_bounds_kept()
    {
        FUZZ_REQUIRE(out.intact() && a.intact() && b.intact());
        FUZZ_REQUIRE(unchanged(a.data(), a0) && unchanged(b.data(), b0));
    }
};

#endif
