// The Monte Carlo loop shared by the entry points.
//
// Draw i takes its parameters from the posterior and stores prob[i], a
// probability of the draw's statistic Q (Phi(Q) for the tests of one and
// two tasks), and Q itself in effect[i], when the caller asks for it; for a
// model of normal tails, when the caller asks for it, also the upper tail
// 1 - Phi(Q) in upper[i], both tails from one evaluation. What is drawn,
// what Q is and which probability is stored belong to a `Model`:
//
//   struct Draw;                         // what a draw carries to its Q
//   Draw draw() const;                   // every variate of the draw, and the
//                                        // arithmetic on the spread alone
//   double statistic(const Draw &) const;   // Q
//   double probability(double q) const;  // prob[i] for Q = q
//   void keep(int i, const Draw &) const;   // what else draw i leaves in the
//                                        // caller's arrays (nothing, for most)
//   static constexpr bool defer_phi;     // see posterior_draws()
//   static constexpr bool normal_tails;  // probability(q) is Phi(q)
//
// The two-task difference (difference.h), the one-task deficit (deficit.h)
// and the k-task profile (profile.h) are the models; the model also decides
// where the GetRNGstate()/PutRNGstate() brackets go. The arithmetic, and so
// every result bit, does not depend on where the brackets are.
//
// A caller may also ask for the sums of what the run stores (TailSums):
// sum(prob) and, with upper tails, sum(upper), each added in index order in
// long double, as R's sum() adds a vector, beside the draws (an addition a
// draw, in the shadow of the draw's own work). The draws do not depend on
// whether they are summed.
#ifndef KESTRIUM_DIFFTEST_POSTERIOR_H
#define KESTRIUM_DIFFTEST_POSTERIOR_H

#include "../kernel/host.h"

namespace kestrium {
namespace {

inline double phi(double q) { return Rf_pnorm5(q, 0.0, 1.0, 1, 0); }

// Phi(q) and 1 - Phi(q), each bit for bit R's pnorm(q) of that tail (the
// upper tail not 1 - Phi(q) rounded, but its own value, exact where Phi(q)
// rounds to 1), from one evaluation.
inline void phi_tails(double q, double *lower, double *upper)
{
    Rf_pnorm_both(q, lower, upper, 2, 0);
}

// With Model::defer_phi, the probability of draw i (Phi, for the tests of one
// and two tasks) is taken once draw i + 1 has its variates and its
// spread-only arithmetic is under way: the chain of divisions and square
// roots of one draw then runs while R computes the variates and Phi around
// it, instead of each waiting for the other. The probability takes nothing
// from the random stream: the variates, their order and every result bit
// are the same either way; only the place of its calls among the host calls
// differs.
// `effect` may be null; otherwise effect[i] = Q of draw i. `upper` is null
// but for a model of normal tails; otherwise upper[i] = 1 - Phi(Q).
// What a run adds up of what it stores: nothing (NoSums), or the running
// sums of prob and, where upper tails are stored, of upper (TailSums).
struct NoSums {
    void add(const double *, const double *, int) {}
};
struct TailSums {
    long double lower = 0.0L;
    long double upper = 0.0L;
    void add(const double *prob, const double *up, int i)
    {
        lower += prob[i];
        if (up != nullptr)
            upper += up[i];
    }
};

template <class Model, class Sums>
inline void store_tails(const Model &model, double q, double *prob, double *upper, int i,
                        Sums &sums)
{
    if (Model::normal_tails && upper != nullptr)
        phi_tails(q, prob + i, upper + i);
    else
        prob[i] = model.probability(q);
    sums.add(prob, upper, i);
}

template <class Model, class Sums = NoSums>
inline void posterior_draws(const Model &model, int nsim, double *prob, double *effect,
                            double *upper = nullptr, Sums *sums = nullptr)
{
    Sums s = sums != nullptr ? *sums : Sums{};
    double q = 0.0;
    for (int i = 0; i < nsim; ++i) {
        const typename Model::Draw d = model.draw();
        if (Model::defer_phi && i > 0)
            store_tails(model, q, prob, upper, i - 1, s);
        q = model.statistic(d);
        if (effect)
            effect[i] = q;
        model.keep(i, d);
        if (!Model::defer_phi)
            store_tails(model, q, prob, upper, i, s);
    }
    if (Model::defer_phi && nsim > 0)
        store_tails(model, q, prob, upper, nsim - 1, s);
    if (sums != nullptr)
        *sums = s;
}

// nsim draws of `model` in one bracket; nothing at all when nsim < 1.
template <class Model, class Sums = NoSums>
inline void held_bracket_draws(const Model &model, int nsim, double *prob, double *effect,
                               double *upper = nullptr, Sums *sums = nullptr)
{
    if (nsim < 1)
        return;
    GetRNGstate();
    posterior_draws(model, nsim, prob, effect, upper, sums);
    PutRNGstate();
}

} // namespace
} // namespace kestrium

#endif
