#!/usr/bin/env bash
# Installs the Debian packages a make target needs, if any are missing.
#
#   tools/install-deps.sh GROUP...
#
# Groups: r (build, install and test the R package), docs (regenerate the
# help pages), native (native tests), check (R CMD check, vignette included),
# app (the app's test in a headless browser), site (the package's site and
# its test in a headless browser), windows (cross builds and
# Wine), reliability (sanitizers, fuzzing, valgrind, linters), bench
# (benchmarks). As root the missing packages are installed with apt-get;
# otherwise the command to run is printed and the script fails.
set -euo pipefail

packages_for() {
  case "$1" in
    r) echo "r-base-dev r-cran-testthat r-cran-future r-cran-parallelly r-cran-future.apply r-cran-future.batchtools r-cran-generics r-cran-progressr r-cran-shiny r-cran-promises r-cran-later r-cran-jsonlite r-cran-knitr r-cran-rmarkdown pandoc" ;;
    docs) echo "r-base-dev r-cran-roxygen2" ;;
    native) echo "g++ make cmake libgtest-dev r-base-dev" ;;
    check) echo "r-base-dev r-cran-testthat r-cran-future r-cran-parallelly r-cran-future.apply r-cran-future.batchtools r-cran-generics r-cran-progressr r-cran-shiny r-cran-promises r-cran-later r-cran-jsonlite r-cran-knitr r-cran-rmarkdown pandoc qpdf tidy" ;;
    app) echo "chromium python3 python3-websocket r-cran-shiny r-cran-promises r-cran-later r-cran-future r-cran-parallelly" ;;
    site) echo "r-cran-pkgdown libjs-mathjax chromium python3 python3-websocket" ;;
    windows) echo "g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386 r-base-dev" ;;
    reliability) echo "clang libclang-rt-14-dev valgrind cppcheck clang-tidy cmake libgtest-dev r-base-dev r-cran-testthat" ;;
    bench) echo "r-base-dev valgrind" ;;
    *) echo "install-deps: unknown group '$1'" >&2; exit 2 ;;
  esac
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for group in "$@"; do
  for pkg in $(packages_for "$group"); do
    installed "$pkg" || missing+=("$pkg")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=false
for pkg in "${missing[@]}"; do
  case "$pkg" in *:i386) needs_i386=true ;; esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  if $needs_i386; then echo "  dpkg --add-architecture i386 && apt-get update" >&2; fi
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
