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

/* The floor of a draw under a rejection prior: proposals of chi2(df),
 * N(0,1), chi2(df - 1) and a uniform, each kept with the fixed probability
 * `accept` (the bench sets it to the acceptance rate of the case, so the
 * expected number of proposals is the entry's), then z1, z2 and Phi. */
static void rejection_floor(double df, int nsim, double q0, double accept, double *prob)
{
    const double df_minus_1 = df - 1.0;
    GetRNGstate();
    for (int i = 0; i < nsim; ++i) {
        double u;
        do {
            double c1 = rchisq(df);
            double z = rnorm(0.0, 1.0);
            double c2 = rchisq(df_minus_1);
            (void) c1; (void) z; (void) c2;
            u = unif_rand();
        } while (u >= accept);
        double z1 = rnorm(0.0, 1.0);
        double z2 = rnorm(0.0, 1.0);
        (void) z2;
        prob[i] = pnorm(q0 + 0.25 * z1, 0.0, 1.0, 1, 0);
    }
    PutRNGstate();
}

/* The calibrated prior's floor: proposals of n - 1 degrees of freedom, kept
 * with the case's E[sqrt(1 - rho^2)]. */
void floor_calibrated_draws(int *n, int *nsim, double *q0, double *accept, double *prob)
{
    rejection_floor(*n - 1.0, *nsim, *q0, *accept, prob);
}

/* The matching prior's floor: proposals of n - 1.5 degrees of freedom, kept
 * with the case's E[(1 - rho^2)^(1/4)]. */
void floor_matching_draws(int *n, int *nsim, double *q0, double *accept, double *prob)
{
    rejection_floor(*n - 1.5, *nsim, *q0, *accept, prob);
}

/* The floor of a one-task deficit draw: chi2(n - 1), N(0,1) and Phi at
 * q0 + z / 4, in one bracket for the whole call. */
void floor_deficit_draws(int *n, int *nsim, double *q0, double *prob)
{
    const double df = *n - 1.0;
    GetRNGstate();
    for (int i = 0; i < *nsim; ++i) {
        double c = rchisq(df);
        double z = rnorm(0.0, 1.0);
        (void) c;
        prob[i] = pnorm(*q0 + 0.25 * z, 0.0, 1.0, 1, 0);
    }
    PutRNGstate();
}

/* The floor of a k-task profile draw: for each column j of Bartlett's
 * factor chi2(df - j) and the k - 1 - j normals below its diagonal, then k
 * normals for mu (and k more for a new control when *predictive != 0), and
 * the chi-squared(k) upper tail at q0 + z1 / 4, z1 the first of mu's
 * normals, in one bracket for the whole call. */
void floor_profile_draws(int *k, double *df, int *nsim, int *predictive, double *q0,
                         double *prob)
{
    const int tasks = *k;
    const int normals = *predictive ? 2 * tasks : tasks;
    GetRNGstate();
    for (int i = 0; i < *nsim; ++i) {
        for (int j = 0; j < tasks; ++j) {
            double c = rchisq(*df - j);
            (void) c;
            for (int n = j + 1; n < tasks; ++n) {
                double a = rnorm(0.0, 1.0);
                (void) a;
            }
        }
        double z1 = rnorm(0.0, 1.0);
        for (int n = 1; n < normals; ++n) {
            double z = rnorm(0.0, 1.0);
            (void) z;
        }
        prob[i] = pchisq(*q0 + 0.25 * z1, (double) tasks, 0, 0);
    }
    PutRNGstate();
}
