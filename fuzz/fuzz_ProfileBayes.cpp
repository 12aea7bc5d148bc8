// ProfileBayes_C on any number of tasks from 1 to 30 (other values of k are
// folded into that range, which the entry assumes), degrees of freedom,
// divisor, scores, centre, scale and variates: nothing at all when nsim < 1;
// otherwise exactly nsim probabilities and squared distances written, and
// nsim * k new-control scores when predictive != 0 (none otherwise), the
// inputs left as they were, and the host calls
//
//   GetRNGstate  draw (draw tail)*  tail  PutRNGstate
//   draw  = (chi2(df - j) N^(k - 1 - j) for j = 0, ..., k - 1)  N^k  [N^k]
//   tail  = pchisq(delta^2 of the draw before, k, upper, not log)
//
// the bracketed normals only when predictive != 0.
#include "fuzz_input.h"

namespace {

bool same_arg(int i, int j, double want) { return Fenced::same_bits(host_log_arg(i, j), want); }

bool follows_the_grammar(int k, double df, bool predictive, const Fenced &effect,
                         std::size_t len)
{
    const int size = host_log_size();
    int i = 0;
    auto next_is = [&](int fn) { return i < size && host_log_fn(i) == fn; };
    auto tail_of = [&](std::size_t draw) {
        return next_is(HOST_PCHISQ) && same_arg(i, 0, effect[draw]) &&
               host_log_arg(i, 1) == k && host_log_arg(i, 2) == 0 && host_log_arg(i, 3) == 0;
    };
    if (!next_is(HOST_GET_RNG_STATE))
        return false;
    ++i;
    for (std::size_t draw = 0; draw < len; ++draw) {
        for (int j = 0; j < k; ++j) {
            if (!next_is(HOST_RCHISQ) || !same_arg(i, 0, df - j))
                return false;
            ++i;
            for (int n = j + 1; n < k; ++n) {
                if (!next_is(HOST_RNORM))
                    return false;
                ++i;
            }
        }
        for (int n = 0; n < (predictive ? 2 * k : k); ++n) {
            if (!next_is(HOST_RNORM))
                return false;
            ++i;
        }
        if (draw > 0) {
            if (!tail_of(draw - 1))
                return false;
            ++i;
        }
    }
    if (!tail_of(len - 1))
        return false;
    ++i;
    return next_is(HOST_PUT_RNG_STATE) && i + 1 == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int raw_k = in.integer();
    const int k = raw_k >= 1 && raw_k <= 30
                      ? raw_k
                      : 1 + static_cast<int>(static_cast<unsigned>(raw_k) % 30u);
    const double df = in.real();
    const int nsim = in.draw_count();
    const int predictive = in.integer();
    const double divisor = in.real();
    const std::size_t tasks = static_cast<std::size_t>(k);
    Fenced score(tasks);
    Fenced centre(tasks);
    Fenced scale(tasks * tasks);
    for (std::size_t j = 0; j < tasks; ++j)
        score.data()[j] = in.real();
    for (std::size_t j = 0; j < tasks; ++j)
        centre.data()[j] = in.real();
    for (std::size_t j = 0; j < tasks * tasks; ++j)
        scale.data()[j] = in.real();
    const std::vector<double> score0(score.data(), score.data() + tasks);
    const std::vector<double> centre0(centre.data(), centre.data() + tasks);
    const std::vector<double> scale0(scale.data(), scale.data() + tasks * tasks);
    const std::vector<double> variates = in.rest();
    host_reset(variates.data(), static_cast<int>(variates.size()));

    const double untouched = 2.5;
    const std::size_t len = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
    Fenced prob(len, untouched);
    Fenced effect(len, untouched);
    Fenced predicted(predictive != 0 ? len * tasks : 1, untouched);
    ProfileBayes_C(&k, &df, &nsim, &predictive, score.data(), centre.data(), scale.data(),
                   &divisor, prob.data(), effect.data(), predicted.data());

    FUZZ_REQUIRE(prob.intact() && effect.intact() && predicted.intact());
    FUZZ_REQUIRE(score.intact() && centre.intact() && scale.intact());
    FUZZ_REQUIRE(unchanged(score.data(), score0) && unchanged(centre.data(), centre0) &&
                 unchanged(scale.data(), scale0));
    if (predictive == 0)
        FUZZ_REQUIRE(Fenced::same_bits(predicted[0], untouched));
    if (nsim < 1) {
        FUZZ_REQUIRE(host_log_size() == 0);
        return 0;
    }
    FUZZ_REQUIRE(host_faults() == 0);
    FUZZ_REQUIRE(follows_the_grammar(k, df, predictive != 0, effect, len));
    for (std::size_t i = 0; i < len; ++i) {
        FUZZ_REQUIRE(std::isnan(prob[i]) || (prob[i] >= 0.0 && prob[i] <= 1.0));
        FUZZ_REQUIRE(std::isnan(effect[i]) || effect[i] >= 0.0);
    }
    return 0;
}
