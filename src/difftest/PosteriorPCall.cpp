// PosteriorP_Call: PosteriorP_C for R's .Call(), its draws held in memory
// of the call's own (R_alloc(), given back when the call returns), so that
// a run of which only the p-value is wanted leaves no vector of draws in R.
//
//   k, prior, nsim, standardized, tails
//             scalar integers (prior and standardized read for k = 2 only)
//   df, score, centre, scale, divisor
//             double vectors, as the draw entry reads them
//   tail_p    integer vector of 2: the alternative (0 "less", 1 "greater",
//             2 "two.sided") and whether the Monte Carlo error is wanted
//
// The value is c(n, mean, m2, below), the moments of the tail the p-value
// averages and whether it is the lower; or, where the draws hold NaN, the
// draws themselves, list(prob, effect, upper, sums) as the draw entry
// leaves them (upper only with k = 2 and tails; sums of length k), whose
// moments are the caller's to take. nsim >= 1. It checks nothing: the R
// layer (native_call()) passes vectors of these types and lengths.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>

#include "exports.h"

namespace {

double *scratch(R_xlen_t n) { return reinterpret_cast<double *>(R_alloc(n, sizeof(double))); }

// A new double vector holding x[0..n).
SEXP copied(const double *x, R_xlen_t n)
{
    SEXP out = Rf_allocVector(REALSXP, n);
    std::copy(x, x + n, REAL(out));
    return out;
}

} // namespace

extern "C" KESTRIUM_EXPORT SEXP PosteriorP_Call(SEXP k, SEXP prior, SEXP df, SEXP nsim,
                                                SEXP standardized, SEXP score, SEXP centre,
                                                SEXP scale, SEXP divisor, SEXP tails,
                                                SEXP tail_p)
{
    const int tasks = INTEGER(k)[0];
    const int draws = INTEGER(nsim)[0];
    const bool both = tasks != 1 && INTEGER(tails)[0] != 0;
    const R_xlen_t len = draws;
    double *prob = scratch(len);
    double *effect = scratch(len);
    double *upper = both ? scratch(len) : nullptr;
    double sums[2] = {0.0, 0.0};
    double tail[5];
    const int no = 0;
    PosteriorP_C(INTEGER(k), tasks == 1 ? &no : INTEGER(prior), REAL(df), INTEGER(nsim),
                 tasks == 1 ? &no : INTEGER(standardized), REAL(score), REAL(centre),
                 REAL(scale), REAL(divisor), INTEGER(tails), INTEGER(tail_p),
                 INTEGER(tail_p) + 1, prob, effect, upper, sums, tail);
    if (tail[4] == 0.0)
        return copied(tail, 4);

    const int parts = both ? 4 : 3;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, parts));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, parts));
    int j = 0;
    const auto put = [&](const char *name, SEXP value) {
        SET_VECTOR_ELT(out, j, value);
        SET_STRING_ELT(names, j, Rf_mkChar(name));
        ++j;
    };
    put("prob", copied(prob, len));
    put("effect", copied(effect, len));
    if (both)
        put("upper", copied(upper, len));
    put("sums", copied(sums, tasks == 1 ? 1 : 2));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}
