// The 2x2 matrix operations, exported under their plain names.
#include "matrix2.h"

#include "../difftest/exports.h"

void inverse(const double *m, double *out) { kestrium::inverse2(m, out); }

void transpose(const double *m, double *out) { kestrium::transpose2(m, out); }

void product(const double *a, const double *b, double *out)
{
    kestrium::product2(a, b, out);
}

void choleski(const double *m, double *out) { kestrium::choleski2(m, out); }
