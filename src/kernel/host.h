// What the library takes from R, its host: the random-number state, the
// chi-squared, normal and uniform generators, and the normal and
// chi-squared distribution functions.
//
//   GetRNGstate() / PutRNGstate()   load and store the generator's state;
//                                   every variate is drawn between the two
//   Rf_rchisq(df)                   one chi-squared(df) variate
//   Rf_rnorm(mu, sigma)             one normal variate
//   unif_rand()                     one uniform variate on (0, 1)
//   Rf_pnorm5(x, mu, sigma, lower, log_p)
//                                   the normal distribution function
//   Rf_pnorm_both(x, &lower, &upper, 2, 0)
//                                   both tails of the standard normal's at
//                                   x in one evaluation, each the one
//                                   Rf_pnorm5(x, 0, 1, tail, 0) gives
//   Rf_pchisq(x, df, lower, log_p)  the chi-squared distribution function
//
// Nothing else of R is used, so a stand-in that defines these eight with C
// linkage can host the library outside R.
#ifndef KESTRIUM_KERNEL_HOST_H
#define KESTRIUM_KERNEL_HOST_H

#include <cmath>

#include <R_ext/Random.h>
#include <Rmath.h>

#endif
