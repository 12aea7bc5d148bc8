// ControlCounts_Call: for R's .Call(), the adjusted number of unusual
// results of each predictive draw of a new control (counts.h), read where R
// keeps the draws, with nothing full-length allocated but the counts.
//
//   scores       double matrix of the draws' k scores: one draw a column
//                (k x n), or with `rows` one a row (n x k)
//   forms        double F x k matrix: the tests' linear forms
//   centre       double vector of k: subtracted from each draw's scores
//   shift        double vector of F: subtracted from each form
//   g            double vector: empty for statistics that are the P = F
//                forms themselves, or of P = F / 2 for the ratios
//                a_i / sqrt(a_{P+i}^2 + g_i)
//   thresholds   double P x steps matrix: each step's thresholds
//   beyond       scalar integer: 1 when a test is unusual beyond |T|, 0
//                when below T
//   adjust       scalar integer: 0 none, 1 Holm, 2 BH
//   rows         scalar integer: 1 when the draws are the rows of scores
//
// The value is an integer vector of n counts. Nothing is checked: the R
// layer (control_counts_of()) passes vectors of these types and lengths. It
// draws nothing and so opens no random-number bracket.
#include <R.h>
#include <Rinternals.h>

#include <cstddef>

#include "counts.h"
#include "exports.h"

extern "C" KESTRIUM_EXPORT SEXP ControlCounts_Call(SEXP scores, SEXP forms, SEXP centre,
                                                   SEXP shift, SEXP g, SEXP thresholds,
                                                   SEXP beyond, SEXP adjust, SEXP rows)
{
    const int k = Rf_length(centre);
    const bool ratio = Rf_length(g) > 0;
    const int tests = ratio ? Rf_length(g) : Rf_length(shift);
    const bool by_row = INTEGER(rows)[0] == 1;
    const std::size_t n =
        k > 0 ? static_cast<std::size_t>(Rf_xlength(scores)) / static_cast<std::size_t>(k) : 0;
    const kestrium::CountRule rule{k,
                                   tests,
                                   tests > 0 ? Rf_length(thresholds) / tests : 0,
                                   REAL(forms),
                                   REAL(centre),
                                   REAL(shift),
                                   ratio ? REAL(g) : nullptr,
                                   REAL(thresholds),
                                   INTEGER(beyond)[0] == 1,
                                   static_cast<kestrium::Adjust>(INTEGER(adjust)[0])};
    SEXP out = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
    SEXP work = PROTECT(Rf_allocVector(REALSXP, Rf_length(shift)));
    kestrium::adjusted_counts(rule, REAL(scores), n, by_row ? n : 1,
                              by_row ? 1 : static_cast<std::size_t>(k), INTEGER(out), REAL(work));
    UNPROTECT(2);
    return out;
}
