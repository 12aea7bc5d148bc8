// Bartlett's decomposition of a 2x2 Wishart matrix, and its inverse.
//
// With c1 ~ chi2(df), z ~ N(0, 1) and c2 ~ chi2(df - 1) independent, the
// lower-triangular
//
//     A = ( sqrt(c1)   0        )
//         ( z          sqrt(c2) )
//
// gives W = (C A)(C A)^T ~ Wishart(df, V) for any C with C C^T = V, so
// W^-1 is inverse-Wishart with df degrees of freedom and scale V^-1.
//
// The drawing and the algebra are kept apart: draw_bartlett() takes the three
// variates from the host's stream (the caller holds the bracket), and
// bartlett_inverse_wishart() is the arithmetic alone.
#ifndef KESTRIUM_KERNEL_BARTLETT_H
#define KESTRIUM_KERNEL_BARTLETT_H

#include "host.h"
#include "matrix2.h"

namespace kestrium {
namespace {

struct BartlettVariates {
    double c1; // chi2(df)
    double z;  // N(0, 1)
    double c2; // chi2(df - 1)
};

// Degrees of freedom of the two chi-squared variates. df - 1 is formed in
// double arithmetic, where it is exact for every int and cannot overflow.
struct BartlettDf {
    double df;
    double df_minus_1;
};

inline BartlettDf bartlett_df(int df)
{
    const double d = static_cast<double>(df);
    return BartlettDf{d, d - 1.0};
}

// Three variates, in the order chi2(df), N(0, 1), chi2(df - 1). Must be
// called inside a GetRNGstate()/PutRNGstate() bracket.
inline BartlettVariates draw_bartlett(const BartlettDf &df)
{
    BartlettVariates v;
    v.c1 = Rf_rchisq(df.df);
    v.z = Rf_rnorm(0.0, 1.0);
    v.c2 = Rf_rchisq(df.df_minus_1);
    return v;
}

// Inlined into each loop that calls it, even where one file holds several
// (the standard and the rejection loops of DiffBayesPosterior_C), so that
// its arithmetic overlaps the host calls around it there as it does in the
// files with one loop. Inlining changes no result bit.
#if defined(__GNUC__)
#define KESTRIUM_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define KESTRIUM_ALWAYS_INLINE inline
#endif

// w = (C A)(C A)^T for the factor C = chol and the Bartlett factor A built
// from v: the Wishart draw. Both off-diagonal entries of w hold the same
// value.
KESTRIUM_ALWAYS_INLINE void bartlett_wishart(const double *chol, const BartlettVariates &v,
                                             double *w)
{
    const double a[4] = {std::sqrt(v.c1), v.z, 0.0, std::sqrt(v.c2)};
    double m[4];
    double mt[4];
    product2(chol, a, m);
    transpose2(m, mt);
    product2(m, mt, w);
}

// out = ((C A)(C A)^T)^-1: the inverse-Wishart draw. Both off-diagonal
// entries of out hold the same value.
KESTRIUM_ALWAYS_INLINE void bartlett_inverse_wishart(const double *chol, const BartlettVariates &v,
                                                     double *out)
{
    double w[4];
    bartlett_wishart(chol, v, w);
    inverse2(w, out);
}

} // namespace
} // namespace kestrium

#endif
