// rinvwish: one 2x2 inverse-Wishart draw from R's random stream.
//
// Advances the stream by exactly three variates, chi2(df), N(0, 1) and
// chi2(df - 1), inside one GetRNGstate()/PutRNGstate() bracket of its own.
// `chol` is a factor C of the Wishart scale V = C C^T; the draw is
// inverse-Wishart with df degrees of freedom and scale V^-1.
#include "bartlett.h"

#include "../difftest/exports.h"

void rinvwish(int df, const double *chol, double *out)
{
    GetRNGstate();
    const kestrium::BartlettVariates v =
        kestrium::draw_bartlett(kestrium::bartlett_df(df));
    PutRNGstate();

    kestrium::bartlett_inverse_wishart(chol, v, out);
}
