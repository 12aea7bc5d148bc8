// The entry points on any arguments. `nsim` keeps every value below 1, where
// nothing may happen; positive values are folded into 1..64 draws, so that
// one input runs in microseconds. The rejection step of the calibrated and
// matching priors gets `uniform_budget` scripted uniforms and NaN after them,
// which it keeps: the script cannot make a call run for ever.
#ifndef KESTRIUM_FUZZ_ENTRY_H
#define KESTRIUM_FUZZ_ENTRY_H

#include "fuzz_input.h"

constexpr int uniform_budget = 256;

using entry_fn = void (*)(const int *, const int *, const int *, const double *,
                          const double *, const double *, double *);

// The arguments every two-task entry shares, read after its own leading
// ones: nsim, standardized, score, mean (or centre), scale, and then the
// variates. `run(nsim, standardized, score, mean, scale, prob, len)` calls
// the entry and may check more of what it wrote; the checks every entry
// shares follow.
template <class Run> int fuzz_two_tasks(Run run, FuzzInput &in)
{
    const int nsim = in.draw_count();
    const int standardized = in.integer();
    Fenced score(2);
    Fenced mean(2);
    Fenced scale(4);
    for (int i = 0; i < 2; ++i)
        score.data()[i] = in.real();
    for (int i = 0; i < 2; ++i)
        mean.data()[i] = in.real();
    for (int i = 0; i < 4; ++i)
        scale.data()[i] = in.real();
    const std::vector<double> score0(score.data(), score.data() + 2);
    const std::vector<double> mean0(mean.data(), mean.data() + 2);
    const std::vector<double> scale0(scale.data(), scale.data() + 4);
    const std::vector<double> variates = in.rest();
    host_reset(variates.data(), static_cast<int>(variates.size()));
    host_limit_uniforms(uniform_budget);

    const double untouched = 2.5;
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
    Fenced prob(len, untouched);
    run(&nsim, &standardized, score.data(), mean.data(), scale.data(), prob.data(), len);

    FUZZ_REQUIRE(prob.intact() && score.intact() && mean.intact() && scale.intact());
    FUZZ_REQUIRE(unchanged(score.data(), score0) && unchanged(mean.data(), mean0) &&
                 unchanged(scale.data(), scale0));
    if (nsim < 1) {
        FUZZ_REQUIRE(host_log_size() == 0);
    } else {
        for (std::size_t i = 0; i < len; ++i)
            FUZZ_REQUIRE(std::isnan(prob[i]) || (prob[i] >= 0.0 && prob[i] <= 1.0));
        FUZZ_REQUIRE(host_faults() == 0);
    }
    return 0;
}

// The entries whose first argument is the sample size n: `run(n, nsim,
// standardized, score, mean, scale, prob, len)`.
template <class Run> int fuzz_entry_with(Run run, FuzzInput &in)
{
    const int n = in.integer();
    return fuzz_two_tasks(
        [&run, &n](const int *nsim, const int *standardized, const double *score,
                   const double *mean, const double *scale, double *prob, std::size_t len) {
            run(&n, nsim, standardized, score, mean, scale, prob, len);
        },
        in);
}

inline int fuzz_entry(entry_fn entry, const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    return fuzz_entry_with(
        [entry](const int *n, const int *nsim, const int *standardized, const double *score,
                const double *mean, const double *scale, double *prob,
                std::size_t) { entry(n, nsim, standardized, score, mean, scale, prob); },
        in);
}

// Exactly `len` statistics were written, and each is the argument Phi was
// asked for (by `phi`: HOST_PNORM, or HOST_PNORM_BOTH for both tails), bit
// for bit, in the order of the Phi calls.
inline void require_effects_are_phi_arguments(const Fenced &effect, std::size_t len,
                                              int phi = HOST_PNORM)
{
    FUZZ_REQUIRE(effect.intact());
    std::size_t k = 0;
    for (int i = 0; i < host_log_size(); ++i) {
        if (host_log_fn(i) != phi)
            continue;
        FUZZ_REQUIRE(k < len && Fenced::same_bits(host_log_arg(i, 0), effect[k]));
        ++k;
    }
    FUZZ_REQUIRE(k == len);
}

inline bool same_arg(int i, double want) { return Fenced::same_bits(host_log_arg(i, 0), want); }

// The host calls of `len` two-task posterior draws, with `phi` (HOST_PNORM,
// or HOST_PNORM_BOTH for both tails) the probability's call, in one
// bracket:
//
//   GetRNGstate  draw (draw Phi)*  Phi  PutRNGstate
//   draw      = proposal+ N N
//   proposal  = chi2(df) N chi2(df - 1), with a uniform after it unless the
//               prior is 0 (the standard prior draws no uniform and one proposal)
inline bool follows_the_grammar(int prior, double df, std::size_t len, int phi)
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
            if (!next_is(phi))
                return false;
            ++i;
        }
    }
    if (!next_is(phi))
        return false;
    ++i;
    return next_is(HOST_PUT_RNG_STATE) && i + 1 == size;
}

// DiffBayesPosterior_C (`tails` false) or DiffBayesPosteriorTails_C on the
// fuzzer's prior, degrees of freedom, divisor and two-task arguments: what
// every entry must do (fuzz_two_tasks()), exactly nsim statistics written,
// each the argument Phi was asked for, the host calls of the posterior's
// grammar, and with both tails exactly nsim upper tails, each NaN or within
// [0, 1].
inline int fuzz_posterior(const std::uint8_t *data, std::size_t size, bool tails)
{
    FuzzInput in(data, size);
    const int prior = in.integer();
    const double df = in.real();
    const double divisor = in.real();
    const int phi = tails ? HOST_PNORM_BOTH : HOST_PNORM;
    return fuzz_two_tasks(
        [prior, df, divisor, tails, phi](const int *nsim, const int *standardized,
                                         const double *score, const double *centre,
                                         const double *scale, double *prob, std::size_t len) {
            Fenced effect(len, 2.5);
            Fenced upper(len, 2.5);
            if (tails)
                DiffBayesPosteriorTails_C(&prior, &df, nsim, standardized, score, centre, scale,
                                          &divisor, prob, upper.data(), effect.data());
            else
                DiffBayesPosterior_C(&prior, &df, nsim, standardized, score, centre, scale,
                                     &divisor, prob, effect.data());
            require_effects_are_phi_arguments(effect, len, phi);
            FUZZ_REQUIRE(upper.intact());
            for (std::size_t i = 0; tails && i < len; ++i)
                FUZZ_REQUIRE(std::isnan(upper[i]) || (upper[i] >= 0.0 && upper[i] <= 1.0));
            if (len > 0)
                FUZZ_REQUIRE(follows_the_grammar(prior, df, len, phi));
        },
        in);
}

#endif
