#!/usr/bin/env bash
# Checks a kestrium.dll's headers, exports and imports with objdump:
#   - the machine type of the architecture (PE32 i386 or PE32+ x86-64);
#   - exactly the eighteen functions, under their plain names;
#   - imports only from R.dll (the eight host functions), Windows system DLLs
#     and the C runtime: no mingw runtime DLL.
set -euo pipefail
arch="$1"
dll="$2"
dump=$("$arch-w64-mingw32-objdump" -p "$dll")
fail() { echo "check-dll ($arch): $*" >&2; exit 1; }

case "$arch" in
  i686) grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 DLL" ;;
  x86_64) grep -q 'file format pei-x86-64' <<<"$dump" || fail "not a PE32+ x86-64 DLL" ;;
esac

exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          grep -E '^\s*\[ *[0-9]+\] ' | awk '{print $NF}' | sort | tr '\n' ' ')
want="ContrastBayes_C DeficitBayesSums_C DeficitBayes_C DiffBayesBatch_C DiffBayesCalibrated_C DiffBayesDraws_C DiffBayesPosteriorSums_C DiffBayesPosteriorTails_C DiffBayesPosterior_C DiffBayes_C DrawSummaries_C PosteriorP_C ProfileBayes_C choleski inverse product rinvwish transpose "
[ "$exports" = "$want" ] || fail "exports are '$exports', want '$want'"

dlls=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
for d in $dlls; do
  case "$d" in
    R.dll|KERNEL32.dll|msvcrt.dll|api-ms-win-crt-*.dll) ;;
    *) fail "imports from $d" ;;
  esac
done
r_imports=$(echo "$dump" | sed -n '/DLL Name: R.dll/,/^$/p' | awk 'NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' |
            sort | tr '\n' ' ')
[ "$r_imports" = "GetRNGstate PutRNGstate Rf_pchisq Rf_pnorm5 Rf_pnorm_both Rf_rchisq Rf_rnorm unif_rand " ] ||
  fail "imports from R.dll are '$r_imports'"
echo "check-dll ($arch): exports and imports as expected; imports from: $dlls"
