/* The floor of a posterior draw: only the host calls one draw needs, in
 * one bracket for the whole call, and none of the library's arithmetic.
 *
 * Per draw: chi2(n), N(0,1), chi2(n - 1), then z1, z2 ~ N(0,1), and Phi at
 * q0 + z1 / 4, an argument of the size of the real statistic around a case
 * with effect size q0. */
#include <R.h>
#include <Rmath.h>

void floor_draws(int *n, int *nsim, double *q0, double *prob)
{
    const double df = *n;
    const double df_minus_1 = *n - 1.0;
    GetRNGstate();
    for (int i = 0; i < *nsim; ++i) {
        double c1 = rchisq(df);
        double z = rnorm(0.0, 1.0);
        double c2 = rchisq(df_minus_1);
        double z1 = rnorm(0.0, 1.0);
        double z2 = rnorm(0.0, 1.0);
        (void) c1; (void) z; (void) c2; (void) z2;
        prob[i] = pnorm(*q0 + 0.25 * z1, 0.0, 1.0, 1, 0);
    }
    PutRNGstate();
}
