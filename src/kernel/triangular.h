// Algebra on k x k lower-triangular matrices.
//
// A matrix of order k is k * k doubles in column-major order, m[i + j k] the
// entry of row i and column j (from 0). Only the lower triangle (i >= j) of
// a triangular argument is read, and only the lower triangle of a
// triangular result is written. Each sum runs over its index upwards, in
// the order written below, so that a plain transcription of these loops
// reproduces every result bit. Nothing is checked: a zero or negative pivot
// gives the infinities and NaNs of IEEE 754 arithmetic. `out` must not
// overlap an input.
#ifndef KESTRIUM_KERNEL_TRIANGULAR_H
#define KESTRIUM_KERNEL_TRIANGULAR_H

#include <cmath>

namespace kestrium {
namespace {

inline int at(int i, int j, int k) { return i + j * k; }

// Lower-triangular L with L L^T = s, for symmetric positive-definite s; only
// the lower triangle of s is read. Column by column:
//
//   L_jj = sqrt(s_jj - L_j0^2 - ... - L_j,j-1^2)
//   L_ij = (s_ij - L_i0 L_j0 - ... - L_i,j-1 L_j,j-1) / L_jj,   i > j.
inline void choleski_lower(int k, const double *s, double *out)
{
    for (int j = 0; j < k; ++j) {
        double d = s[at(j, j, k)];
        for (int p = 0; p < j; ++p)
            d -= out[at(j, p, k)] * out[at(j, p, k)];
        const double pivot = std::sqrt(d);
        out[at(j, j, k)] = pivot;
        for (int i = j + 1; i < k; ++i) {
            double e = s[at(i, j, k)];
            for (int p = 0; p < j; ++p)
                e -= out[at(i, p, k)] * out[at(j, p, k)];
            out[at(i, j, k)] = e / pivot;
        }
    }
}

// x with L x = b: x_i = (b_i - L_i0 x_0 - ... - L_i,i-1 x_i-1) / L_ii.
inline void forward_solve(int k, const double *l, const double *b, double *x)
{
    for (int i = 0; i < k; ++i) {
        double e = b[i];
        for (int p = 0; p < i; ++p)
            e -= l[at(i, p, k)] * x[p];
        x[i] = e / l[at(i, i, k)];
    }
}

// p with L^T p = y, from the last row up:
// p_j = (y_j - L_j+1,j p_j+1 - ... - L_k-1,j p_k-1) / L_jj.
inline void back_solve_transposed(int k, const double *l, const double *y, double *p)
{
    for (int j = k - 1; j >= 0; --j) {
        double e = y[j];
        for (int i = j + 1; i < k; ++i)
            e -= l[at(i, j, k)] * p[i];
        p[j] = e / l[at(j, j, k)];
    }
}

// out = L^T v - shift: out_j = (L_jj v_j + L_j+1,j v_j+1 + ... + L_k-1,j
// v_k-1) - shift_j.
inline void shifted_transposed_product(int k, const double *l, const double *v,
                                       const double *shift, double *out)
{
    for (int j = 0; j < k; ++j) {
        double e = l[at(j, j, k)] * v[j];
        for (int i = j + 1; i < k; ++i)
            e += l[at(i, j, k)] * v[i];
        out[j] = e - shift[j];
    }
}

// out = L p: out_i = L_i0 p_0 + ... + L_ii p_i.
inline void lower_product(int k, const double *l, const double *p, double *out)
{
    for (int i = 0; i < k; ++i) {
        double e = l[at(i, 0, k)] * p[0];
        for (int j = 1; j <= i; ++j)
            e += l[at(i, j, k)] * p[j];
        out[i] = e;
    }
}

} // namespace
} // namespace kestrium

#endif
