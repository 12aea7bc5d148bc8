// DiffBayesPosterior_C on any prior, degrees of freedom, divisor and
// arguments: besides what every entry must do, exactly nsim statistics are
// written, each the argument Phi was asked for, bit for bit; and the host
// calls follow the draw's grammar, in one bracket:
//
//   GetRNGstate  draw (draw Phi)*  Phi  PutRNGstate
//   draw      = proposal+ N N
//   proposal  = chi2(df) N chi2(df - 1), with a uniform after it unless the
//               prior is 0 (the standard prior draws no uniform and one proposal)
#include "fuzz_entry.h"

namespace {

bool same_arg(int i, double want) { return Fenced::same_bits(host_log_arg(i, 0), want); }

// The host calls of `len` draws, checked against the grammar above.
bool follows_the_grammar(int prior, double df, std::size_t len)
{
    const int size = host_log_size();
    int i = 0;
    auto next_is = [&](int fn) { return i < size && host_log_fn(i) == fn; };
    if (!next_is(HOST_GET_RNG_STATE))
        return false;
    ++i;
    for (std::size_t draw = 0; draw < len; ++draw) {
        do {
            if (!next_is(HOST_RCHISQ) || !same_arg(i, df))
                return false;
            ++i;
            if (!next_is(HOST_RNORM))
                return false;
            ++i;
            if (!next_is(HOST_RCHISQ) || !same_arg(i, df - 1.0))
                return false;
            ++i;
            if (prior != 0) {
                if (!next_is(HOST_UNIF_RAND))
                    return false;
                ++i;
            }
        } while (prior != 0 && next_is(HOST_RCHISQ));
        for (int k = 0; k < 2; ++k) {
            if (!next_is(HOST_RNORM))
                return false;
            ++i;
        }
        if (draw > 0) {
            if (!next_is(HOST_PNORM))
                return false;
            ++i;
        }
    }
    if (!next_is(HOST_PNORM))
        return false;
    ++i;
    return next_is(HOST_PUT_RNG_STATE) && i + 1 == size;
}

} // namespace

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
                FUZZ_REQUIRE(follows_the_grammar(prior, df, len));
        },
        in);
}
