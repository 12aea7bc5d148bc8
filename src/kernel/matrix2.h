// Closed-form algebra on 2x2 matrices.
//
// A matrix is four doubles in column-major order:
//
//     m[0] = (1,1)   m[2] = (1,2)
//     m[1] = (2,1)   m[3] = (2,2)
//
// These are the inline forms used on the hot path; matrix2.cpp exports them
// under their plain names. Nothing is checked: a singular or indefinite
// argument gives the infinities and NaNs of IEEE 754 arithmetic. `out` must
// not overlap an input.
#ifndef KESTRIUM_KERNEL_MATRIX2_H
#define KESTRIUM_KERNEL_MATRIX2_H

#include <cmath>

namespace kestrium {
namespace {

// out = m^-1 = (1/det) * ( m3 -m2 ; -m1 m0 ),  det = m0*m3 - m2*m1.
inline void inverse2(const double *m, double *out)
{
    const double r = 1.0 / (m[0] * m[3] - m[2] * m[1]);
    out[0] = m[3] * r;
    out[1] = -r * m[1];
    out[2] = -r * m[2];
    out[3] = r * m[0];
}

// out = m^T.
inline void transpose2(const double *m, double *out)
{
    out[0] = m[0];
    out[1] = m[2];
    out[2] = m[1];
    out[3] = m[3];
}

// out = a * b.
inline void product2(const double *a, const double *b, double *out)
{
    out[0] = a[0] * b[0] + a[2] * b[1];
    out[1] = a[1] * b[0] + a[3] * b[1];
    out[2] = a[0] * b[2] + a[2] * b[3];
    out[3] = a[1] * b[2] + a[3] * b[3];
}

// Lower-triangular L with L L^T = m, for symmetric positive-definite m.
// Only the lower triangle (m0, m1, m3) is read.
inline void choleski2(const double *m, double *out)
{
    out[0] = std::sqrt(m[0]);
    out[1] = m[1] / out[0];
    out[2] = 0.0;
    out[3] = std::sqrt(m[3] - out[1] * out[1]);
}

} // namespace
} // namespace kestrium

#endif
