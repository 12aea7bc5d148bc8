#!/usr/bin/env bash
# The installed shared library exports exactly the package's native functions
# under their plain names: the library's eighteen, and the entries for
# .Call(): the summaries' two, DrawSummaries_Call and KeptSummaries_Call,
# PosteriorP_Call, a run's p-value drawn and summarised in one call,
# ControlCounts_Call, the predictive draws' counts, NoncentralF_Call, the
# profile test's noncentral F, and ReleaseMemory_Call, which gives freed
# memory back to the system. It needs nothing of R beyond the eight host
# functions and, for those six entries alone, R's functions for reading and
# making vectors (and NULL), R_alloc for a call's own memory and, for the
# noncentral F, R's errors and warnings, its distribution functions (pf,
# qchisq), lgamma, besselI, R_pow and QUADPACK's Rdqags.
set -euo pipefail
so="$1"
defined=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
want="ContrastBayes_C ControlCounts_Call DeficitBayesSums_C DeficitBayes_C DiffBayesBatch_C DiffBayesCalibrated_C DiffBayesDraws_C DiffBayesPosteriorSums_C DiffBayesPosteriorTails_C DiffBayesPosterior_C DiffBayes_C DrawSummaries_C DrawSummaries_Call KeptSummaries_Call NoncentralF_Call PosteriorP_C PosteriorP_Call ProfileBayes_C ReleaseMemory_Call choleski inverse product rinvwish transpose "
[ "$defined" = "$want" ] || { echo "exports of $so: '$defined', want '$want'" >&2; exit 1; }
r_used=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep -E '^(Rf_|R_|Rdq|Get|Put|unif_rand|norm_rand|exp_rand|REAL|INTEGER|SET_|LENGTH|XLENGTH)' | sort | tr '\n' ' ')
[ "$r_used" = "GetRNGstate INTEGER PutRNGstate REAL R_NamesSymbol R_NilValue R_alloc R_pow Rdqags Rf_allocVector Rf_bessel_i Rf_errorcall Rf_length Rf_lgammafn Rf_mkChar Rf_pchisq Rf_pf Rf_pnorm5 Rf_pnorm_both Rf_protect Rf_qchisq Rf_rchisq Rf_rnorm Rf_setAttrib Rf_unprotect Rf_warningcall Rf_xlength SET_STRING_ELT SET_VECTOR_ELT unif_rand " ] ||
  { echo "R functions used by $so: '$r_used'" >&2; exit 1; }
echo "exports: $defined"
