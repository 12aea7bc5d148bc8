// ContrastBayes_C: nsim posterior draws of how far each of an individual's k
// scores lies from the individual's own mean of them, against the same
// deviation in the control population (see contrast.h).
//
//   k             number of tasks, 2 to 30
//   df            degrees of freedom of Sigma's inverse-Wishart (n + k - 2
//                 without covariates, n - m + k - 2 with m covariates)
//   nsim          number of draws; nsim < 1 draws nothing and writes nothing
//   standardized  nonzero: each task in the draw's SDs (z-scores); 0: in
//                 the units `unit`
//   lower         k flags: nonzero, the probability below the deviation
//                 (Phi(t)); 0, above it (Phi(-t))
//   score         the individual's k scores
//   centre        the k values at the centre of mu's posterior
//   scale         k x k scale matrix S of the inverse-Wishart, column-major;
//                 its lower triangle is read
//   divisor       mu = centre + R z / divisor, R R^T = Sigma
//   unit          k weights of the raw deviations, used when standardized
//                 is 0 (k values are read either way)
//   prob          out: nsim * k probabilities, draw i of task j at
//                 prob[j nsim + i]
//   statistic     out: the deviations t, laid out as prob
//
// One GetRNGstate()/PutRNGstate() bracket for the whole call, none when
// nsim < 1. Each draw takes the profile's variates in the profile's order
// (profile.h) without the predictive ones.
#include <cstddef>

#include "contrast.h"
#include "exports.h"

void ContrastBayes_C(const int *k, const double *df, const int *nsim, const int *standardized,
                     const int *lower, const double *score, const double *centre,
                     const double *scale, const double *divisor, const double *unit,
                     double *prob, double *statistic)
{
    if (*nsim < 1)
        return;
    const int tasks = *k;
    kestrium::ContrastCall call;
    call.profile = kestrium::profile_call(tasks, *df, score, centre, scale, *divisor, nullptr);
    call.standardized = *standardized != 0;
    for (int j = 0; j < tasks; ++j) {
        call.unit[j] = unit[j];
        call.lower[j] = lower[j];
    }
    const std::size_t n = static_cast<std::size_t>(*nsim);
    GetRNGstate();
    for (std::size_t i = 0; i < n; ++i) {
        const kestrium::ContrastDraw d = kestrium::contrast_draw(call);
        for (int j = 0; j < tasks; ++j) {
            const std::size_t at = static_cast<std::size_t>(j) * n + i;
            prob[at] = d.prob[j];
            statistic[at] = d.t[j];
        }
    }
    PutRNGstate();
}
