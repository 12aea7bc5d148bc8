// ContrastBayes_C on any number of tasks from 2 to 30 (other values of k are
// folded into that range, which the entry assumes), degrees of freedom,
// divisor, sides, scores, centre, scale, units and variates: nothing at all
// when nsim < 1; otherwise exactly nsim * k probabilities and deviations
// written, the inputs left as they were, and the host calls
//
//   GetRNGstate  (draw tail^k)*  PutRNGstate
//   draw  = (chi2(df - j) N^(k - 1 - j) for j = 0, ..., k - 1)  N^k
//   tail  = pnorm(t_j of the draw, 0, 1, lower_j, not log)
#include "fuzz_input.h"

namespace {

bool follows_the_grammar(int k, double df, const int *lower, const Fenced &stat,
                         std::size_t len)
{
    const int size = host_log_size();
    int i = 0;
    auto next_is = [&](int fn) { return i < size && host_log_fn(i) == fn; };
    if (!next_is(HOST_GET_RNG_STATE))
        return false;
    ++i;
    for (std::size_t draw = 0; draw < len; ++draw) {
        for (int j = 0; j < k; ++j) {
            if (!next_is(HOST_RCHISQ) || !Fenced::same_bits(host_log_arg(i, 0), df - j))
                return false;
            ++i;
            for (int n = j + 1; n < k; ++n) {
                if (!next_is(HOST_RNORM))
                    return false;
                ++i;
            }
        }
        for (int n = 0; n < k; ++n) {
            if (!next_is(HOST_RNORM))
                return false;
            ++i;
        }
        for (int j = 0; j < k; ++j) {
            const std::size_t at = static_cast<std::size_t>(j) * len + draw;
            if (!next_is(HOST_PNORM) || !Fenced::same_bits(host_log_arg(i, 0), stat[at]) ||
                host_log_arg(i, 3) != (lower[j] != 0 ? 1 : 0) || host_log_arg(i, 4) != 0)
                return false;
            ++i;
        }
    }
    return next_is(HOST_PUT_RNG_STATE) && i + 1 == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int raw_k = in.integer();
    const int k = raw_k >= 2 && raw_k <= 30
                      ? raw_k
                      : 2 + static_cast<int>(static_cast<unsigned>(raw_k) % 29u);
    const double df = in.real();
    const int nsim = in.draw_count();
    const int standardized = in.integer();
    const double divisor = in.real();
    const std::size_t tasks = static_cast<std::size_t>(k);
    std::vector<int> lower(tasks);
    for (std::size_t j = 0; j < tasks; ++j)
        lower[j] = in.integer();
    Fenced score(tasks);
    Fenced centre(tasks);
    Fenced scale(tasks * tasks);
    Fenced unit(tasks);
    for (std::size_t j = 0; j < tasks; ++j)
        score.data()[j] = in.real();
    for (std::size_t j = 0; j < tasks; ++j)
        centre.data()[j] = in.real();
    for (std::size_t j = 0; j < tasks * tasks; ++j)
        scale.data()[j] = in.real();
    for (std::size_t j = 0; j < tasks; ++j)
        unit.data()[j] = in.real();
    const std::vector<double> scale0(scale.data(), scale.data() + tasks * tasks);
    const std::vector<double> score0(score.data(), score.data() + tasks);
    const std::vector<double> variates = in.rest();
    host_reset(variates.data(), static_cast<int>(variates.size()));

    const double untouched = 2.5;
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
    Fenced prob(len * tasks, untouched);
    Fenced stat(len * tasks, untouched);
    ContrastBayes_C(&k, &df, &nsim, &standardized, lower.data(), score.data(), centre.data(),
                    scale.data(), &divisor, unit.data(), prob.data(), stat.data());

    FUZZ_REQUIRE(prob.intact() && stat.intact() && score.intact() && centre.intact() &&
                 scale.intact() && unit.intact());
    FUZZ_REQUIRE(unchanged(scale.data(), scale0) && unchanged(score.data(), score0));
    if (nsim < 1) {
        FUZZ_REQUIRE(host_log_size() == 0);
        return 0;
    }
    FUZZ_REQUIRE(host_faults() == 0);
    FUZZ_REQUIRE(follows_the_grammar(k, df, lower.data(), stat, len));
    for (std::size_t i = 0; i < len * tasks; ++i)
        FUZZ_REQUIRE(std::isnan(prob[i]) || (prob[i] >= 0.0 && prob[i] <= 1.0));
    return 0;
}
