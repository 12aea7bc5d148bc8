// DrawSummaries_Call: DrawSummaries_C for R's .Call(), reading the draws
// where R keeps them. Through .C() every vector is copied in and copied
// out again, so summarising a run's kept draws cost two copies of each;
// here the entry gets pointers into R's own vectors, from element `from`
// on, and R allocates only the few numbers the summaries are.
//
//   n, from   the number of draws and the 0-based index of the first, in
//             prob and effect alike (scalar integers)
//   prob      double vector, read as DrawSummaries_C reads it
//   effect    double vector, read (never written)
//   what      scalar integer: DrawSummaries_C's bits
//   ranks     integer vector: ranks within 1..n, in any order, repeats
//             allowed; the selection is asked for them sorted and distinct
//   grid      double vector: the histogram's lowest edge and bin width, or
//             of length < 2 for no histogram
//   counts    double vector: the bins' counts so far (length: the bins)
//   outside   double vector of 2: the draws below and above the bins
//
// The value is list(moments = 4 doubles, order = sort(draws)[ranks], counts,
// outside), the last two new vectors with this call's draws added; NULL
// when ranks are asked for and the n draws of effect hold NaN (R's NA
// among them), which have no order. Beyond that it checks nothing: the R
// layer (draw_summaries()) passes vectors of these types, long enough for
// from + n draws. It draws nothing and so opens no random-number bracket.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstddef>

#include "exports.h"
#include "summaries.h"

namespace {

// a < b, of internal linkage, so that the algorithms' instantiations are
// internal too.
struct IntLess {
    bool operator()(int a, int b) const { return a < b; }
};

// A list of n elements named `names`, its elements left for the caller.
SEXP named_list(const char *const *names, int n)
{
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP tags = PROTECT(Rf_allocVector(STRSXP, n));
    for (int j = 0; j < n; ++j)
        SET_STRING_ELT(tags, j, Rf_mkChar(names[j]));
    Rf_setAttrib(out, R_NamesSymbol, tags);
    UNPROTECT(2);
    return out;
}

// The ranks asked for, sorted and distinct, into u (of their length), as
// the selection takes them; returns how many there are.
int distinct_ranks(SEXP ranks, int *u)
{
    const int asked = Rf_length(ranks);
    std::copy(INTEGER(ranks), INTEGER(ranks) + asked, u);
    std::sort(u, u + asked, IntLess{});
    int count = 0;
    for (int j = 0; j < asked; ++j)
        if (count == 0 || u[j] != u[count - 1])
            u[count++] = u[j];
    return count;
}

// order[j]: the value found for the j-th rank asked for, at[i] being that
// of u[i], the i-th of the distinct ranks.
void values_as_asked(SEXP ranks, const int *u, int count, const double *at, double *order)
{
    for (int j = 0; j < Rf_length(ranks); ++j)
        order[j] = at[std::lower_bound(u, u + count, INTEGER(ranks)[j], IntLess{}) - u];
}

} // namespace

extern "C" KESTRIUM_EXPORT SEXP DrawSummaries_Call(SEXP n, SEXP from, SEXP prob, SEXP effect,
                                                   SEXP what, SEXP ranks, SEXP grid,
                                                   SEXP counts, SEXP outside)
{
    const int draws = INTEGER(n)[0];
    const R_xlen_t first = INTEGER(from)[0];
    const int asked = Rf_length(ranks);
    if (asked > 0 && draws > 0 &&
        kestrium::has_nan(REAL(effect) + first, static_cast<std::size_t>(draws)))
        return R_NilValue;
    const bool binned = Rf_length(grid) >= 2;
    const int bins = binned ? Rf_length(counts) : 0;

    const char *const names[] = {"moments", "order", "counts", "outside"};
    SEXP out = PROTECT(named_list(names, 4));
    SEXP moments = SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, 4));
    SEXP order = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, asked));
    SEXP counts_out = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, binned ? bins : 0));
    SEXP outside_out = SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, binned ? 2 : 0));
    std::fill(REAL(moments), REAL(moments) + 4, 0.0);
    if (binned) {
        std::copy(REAL(counts), REAL(counts) + bins, REAL(counts_out));
        std::copy(REAL(outside), REAL(outside) + 2, REAL(outside_out));
    }

    // A vector that is not read may be shorter than from + n: its pointer
    // is passed as it is and never followed.
    const double *p = REAL(prob) + (Rf_xlength(prob) > first ? first : 0);
    const double *q = REAL(effect) + (Rf_xlength(effect) > first ? first : 0);
    const double no_grid[2] = {0.0, 0.0};
    double none = 0.0;

    SEXP distinct = PROTECT(Rf_allocVector(INTSXP, asked));
    SEXP at = PROTECT(Rf_allocVector(REALSXP, asked));
    int *u = INTEGER(distinct);
    const int nranks = distinct_ranks(ranks, u);
    DrawSummaries_C(&draws, p, q, INTEGER(what), REAL(moments), &nranks,
                    nranks > 0 ? u : nullptr, nranks > 0 ? REAL(at) : &none, &bins,
                    binned ? REAL(grid) : no_grid, binned ? REAL(counts_out) : &none,
                    binned ? REAL(outside_out) : &none);
    values_as_asked(ranks, u, nranks, REAL(at), REAL(order));
    UNPROTECT(3);
    return out;
}

// KeptSummaries_Call: the summaries of a run's kept draws made in chunks of
// `block` draws: each chunk's moments of prob (the mean and the sum of
// squared deviations, as DrawSummaries_C takes them, one chunk at a time)
// and sort(effect)[ranks], with the sums taken in the passes of the
// selection (summaries.h, block_moments_and_ranks()). n, block: scalar
// integers; prob, effect: double vectors of at least n values; ranks:
// integer vector within 1..n, in any order. The value is list(moments = 2
// doubles a chunk, order), or NULL when ranks are asked for and effect
// holds NaN (R's NA among them), which has no order. NaN in prob gives
// moments that are not a number. sums: a double vector of each chunk's
// sum(prob) as the draw entries return it (DeficitBayesSums_C,
// DiffBayesPosteriorSums_C), or of length 0: given, the means are taken
// from it and prob is read once, for the squared deviations.
extern "C" KESTRIUM_EXPORT SEXP KeptSummaries_Call(SEXP n, SEXP block, SEXP prob, SEXP effect,
                                                   SEXP ranks, SEXP sums)
{
    const std::size_t draws = static_cast<std::size_t>(INTEGER(n)[0]);
    const std::size_t size = static_cast<std::size_t>(INTEGER(block)[0]);
    const int asked = Rf_length(ranks);
    const std::size_t blocks = draws == 0 ? 0 : (draws + size - 1) / size;

    const char *const names[] = {"moments", "order"};
    SEXP out = PROTECT(named_list(names, 2));
    SEXP moments =
        SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(2 * blocks)));
    SEXP order = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, asked));

    SEXP distinct = PROTECT(Rf_allocVector(INTSXP, asked));
    SEXP at = PROTECT(Rf_allocVector(REALSXP, asked));
    int *u = INTEGER(distinct);
    const int nranks = distinct_ranks(ranks, u);
    if (draws > 0 &&
        !kestrium::block_moments_and_ranks(REAL(prob), REAL(effect), draws, size, REAL(moments), u,
                                           static_cast<std::size_t>(nranks), REAL(at),
                                           Rf_length(sums) > 0 ? REAL(sums) : nullptr)) {
        UNPROTECT(3);
        return R_NilValue; // effect holds NaN, and ranks were asked for
    }
    values_as_asked(ranks, u, nranks, REAL(at), REAL(order));
    UNPROTECT(3);
    return out;
}
