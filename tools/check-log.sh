#!/usr/bin/env bash
# Fails unless an R CMD check log is clean: no ERROR, no WARNING, and no NOTE
# but the one about native routines not being registered, which is by
# design (R finds the entry points by name).
set -euo pipefail
log="$1"
status=$(grep -E '^Status:' "$log" || true)
echo "R CMD check: ${status:-no status line}"
bad=$(grep -E '\.\.\. (ERROR|WARNING|NOTE)$' "$log" | grep -v 'checking compiled code ... NOTE' || true)
if grep -q 'checking compiled code ... NOTE' "$log" &&
   ! sed -n '/checking compiled code ... NOTE/,/^\* /p' "$log" | grep -q 'Found no calls to: .R_registerRoutines., .R_useDynamicSymbols.'; then
  bad="$bad
checking compiled code: a NOTE other than the registration of native routines"
fi
if [ -n "$bad" ] || ! grep -qE '^Status: (OK|1 NOTE)$' "$log"; then
  echo "R CMD check is not clean:" >&2
  echo "$bad" >&2
  exit 1
fi
