// rinvwish on any degrees of freedom, factor and variates: three variates in
// one bracket, four doubles written, and both off-diagonal entries equal.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int df = in.integer();
    Fenced chol(4);
    for (int i = 0; i < 4; ++i)
        chol.data()[i] = in.real();
    const std::vector<double> chol0(chol.data(), chol.data() + 4);
    const std::vector<double> variates = in.rest();
    host_reset(variates.data(), static_cast<int>(variates.size()));

    Fenced out(4);
    rinvwish(df, chol.data(), out.data());

    FUZZ_REQUIRE(out.intact() && chol.intact() && unchanged(chol.data(), chol0));
    FUZZ_REQUIRE(out[1] == out[2] || (std::isnan(out[1]) && std::isnan(out[2])));
    FUZZ_REQUIRE(host_log_size() == 5 && host_faults() == 0);
    FUZZ_REQUIRE(host_log_fn(0) == HOST_GET_RNG_STATE && host_log_fn(4) == HOST_PUT_RNG_STATE);
    return 0;
}
