#!/usr/bin/env bash
# The installed shared library exports exactly the package's fourteen native
# functions under their plain names, and needs nothing of R beyond the seven
# host functions.
set -euo pipefail
so="$1"
defined=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
want="ContrastBayes_C DeficitBayes_C DiffBayesBatch_C DiffBayesCalibrated_C DiffBayesDraws_C DiffBayesPosterior_C DiffBayes_C DrawSummaries_C ProfileBayes_C choleski inverse product rinvwish transpose "
[ "$defined" = "$want" ] || { echo "exports of $so: '$defined', want '$want'" >&2; exit 1; }
r_used=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep -E '^(Rf_|R_|Get|Put|unif_rand|norm_rand|exp_rand)' | sort | tr '\n' ' ')
[ "$r_used" = "GetRNGstate PutRNGstate Rf_pchisq Rf_pnorm5 Rf_rchisq Rf_rnorm unif_rand " ] ||
  { echo "R functions used by $so: '$r_used'" >&2; exit 1; }
echo "exports: $defined"
