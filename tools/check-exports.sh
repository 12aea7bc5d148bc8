#!/usr/bin/env bash
# The installed shared library exports exactly the package's seven native
# functions under their plain names, and needs nothing of R beyond the five
# host functions.
set -euo pipefail
so="$1"
defined=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
want="DiffBayesBatch_C DiffBayes_C choleski inverse product rinvwish transpose "
[ "$defined" = "$want" ] || { echo "exports of $so: '$defined', want '$want'" >&2; exit 1; }
r_used=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep -E '^(Rf_|R_|Get|Put)' | sort | tr '\n' ' ')
[ "$r_used" = "GetRNGstate PutRNGstate Rf_pnorm5 Rf_rchisq Rf_rnorm " ] ||
  { echo "R functions used by $so: '$r_used'" >&2; exit 1; }
echo "exports: $defined"
