// DiffBayes_C: nsim posterior probabilities that a member of the control
// population shows a smaller difference between the two measures than the
// individual does.
//
//   n             sample size: degrees of freedom of Sigma, divisor in mu
//   nsim          number of draws; nsim < 1 draws nothing and writes nothing
//   standardized  0: raw-score difference; any other value: z-score difference
//   score         the individual's two scores
//   mean          the sample's two means
//   scale         2x2 scale matrix S of the inverse-Wishart posterior
//   prob          out: nsim probabilities
//
// Each draw opens two brackets on R's stream: rinvwish's own for chi2(n),
// N(0,1), chi2(n-1), and then one for the two normals of the mean.
#include "difference.h"
#include "exports.h"

namespace {

struct BracketsPerDraw {
    static constexpr bool defer_phi = false; // Phi ends each draw
    int df;

    void covariance(const double *chol, double *sigma) const
    {
        rinvwish(df, chol, sigma);
    }

    void normals(double *z) const
    {
        GetRNGstate();
        kestrium::draw_normals(z);
        PutRNGstate();
    }
};

} // namespace

void DiffBayes_C(const int *n, const int *nsim, const int *standardized,
                 const double *score, const double *mean, const double *scale,
                 double *prob)
{
    const kestrium::DifferenceCall call = kestrium::difference_call(
        standardized, score, mean, scale, kestrium::sample_divisor(n));
    if (*nsim < 1)
        return;

    const BracketsPerDraw stream{*n};
    const kestrium::DifferenceModel<BracketsPerDraw> model{call, stream};
    kestrium::posterior_draws(model, *nsim, prob, nullptr);
}
