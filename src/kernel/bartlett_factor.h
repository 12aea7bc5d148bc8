// Bartlett's factor of a k x k Wishart matrix.
//
// With c_j ~ chi2(df - j) (j = 0, ..., k - 1, counted from 0) and n_ij ~
// N(0, 1) (i > j), all independent, the lower-triangular
//
//     A_jj = sqrt(c_j),   A_ij = n_ij (i > j),   A_ij = 0 (i < j)
//
// gives A A^T ~ Wishart(df, I), and (C A)(C A)^T ~ Wishart(df, C C^T) for
// any C. For k = 2 it is the factor of bartlett.h, from the same variates in
// the same order.
//
// The variates are taken column by column: c_0, then n_10, ..., n_k-1,0;
// then c_1, then n_21, ..., n_k-1,1; and so on, ending with c_k-1: k
// chi-squared and k (k - 1) / 2 normal variates. The degrees of freedom
// df - j are formed in double arithmetic.
#ifndef KESTRIUM_KERNEL_BARTLETT_FACTOR_H
#define KESTRIUM_KERNEL_BARTLETT_FACTOR_H

#include <cmath>

#include "host.h"
#include "triangular.h"

namespace kestrium {
namespace {

// Writes the lower triangle of A (order k, column-major) from the host's
// stream. Must be called inside a GetRNGstate()/PutRNGstate() bracket.
inline void draw_bartlett_factor(int k, double df, double *a)
{
    for (int j = 0; j < k; ++j) {
        a[at(j, j, k)] = std::sqrt(Rf_rchisq(df - static_cast<double>(j)));
        for (int i = j + 1; i < k; ++i)
            a[at(i, j, k)] = Rf_rnorm(0.0, 1.0);
    }
}

} // namespace
} // namespace kestrium

#endif
