// ProfileBayes_C: nsim posterior draws of how unusual an individual's
// profile of scores on k tasks is in the control population (see profile.h),
// and, if asked, a new control's k scores from each draw's population.
//
//   k           number of tasks, 1 to 30
//   df          degrees of freedom of Sigma's inverse-Wishart (n + k - 2
//               without covariates, n - m + k - 2 with m covariates)
//   nsim        number of draws; nsim < 1 draws nothing and writes nothing
//   predictive  0: no new controls; any other value: a new control per draw
//   score       the individual's k scores
//   centre      the k values at the centre of mu's posterior (the sample
//               means without covariates)
//   scale       k x k scale matrix S of the inverse-Wishart, column-major
//               (the sums of squares and products); its lower triangle is read
//   divisor     mu = centre + R z / divisor, R R^T = Sigma (sqrt(n) without
//               covariates, 1 / sqrt(h) with them)
//   prob        out: nsim probabilities 1 - F(delta^2), F the chi-squared(k)
//               distribution function: the proportion of the population
//               whose profile is more unusual than the individual's
//   effect      out: nsim squared Mahalanobis distances delta^2
//   predicted   out, when predictive != 0: nsim * k scores, draw i's new
//               control at predicted[i k], ..., predicted[i k + k - 1];
//               otherwise not written (a length-1 array will do)
//
// One GetRNGstate()/PutRNGstate() bracket for the whole call, none when
// nsim < 1. Each draw takes k chi-squared and k (k - 1) / 2 normal variates
// for Sigma, k normals for mu, and k more normals for the new control when
// predictive != 0, in the order given in profile.h.
#include "exports.h"
#include "profile.h"

void ProfileBayes_C(const int *k, const double *df, const int *nsim, const int *predictive,
                    const double *score, const double *centre, const double *scale,
                    const double *divisor, double *prob, double *effect, double *predicted)
{
    const kestrium::ProfileModel model{kestrium::profile_call(
        *k, *df, score, centre, scale, *divisor, *predictive != 0 ? predicted : nullptr)};
    kestrium::held_bracket_draws(model, *nsim, prob, effect);
}
