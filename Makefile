# kestrium: build, demo and test.
#
#   make demo    the test on the shipped example data, with a plot
#   make test    every test suite (native, R, R CMD check, ...)
#
# Each target first installs the Debian packages it needs (tools/install-deps.sh).
SHELL := /bin/bash
NPROC := $(shell nproc 2>/dev/null || echo 2)
DEPS := tools/install-deps.sh
R_LIB := $(CURDIR)/build/R-library
export R_LIBS := $(R_LIB)

PKG_SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R src/Makevars* src/*/*.cpp src/*/*.h \
                 data/*.rda man/*.Rd demo/*)
INSTALLED := $(R_LIB)/kestrium/DESCRIPTION

.PHONY: demo test install native-test r-test check docs clean bench

include windows/windows.mk

demo: install
	Rscript demo/kestrium.R build/demo

test: native-test r-test check windows-test
	@echo "make test: all suites passed"

install: $(INSTALLED)

$(INSTALLED): $(PKG_SOURCES)
	@$(DEPS) r
	@mkdir -p $(R_LIB)
	R CMD INSTALL --preclean --clean --no-multiarch -l $(R_LIB) .
	@touch $@

native-test:
	@$(DEPS) native
	cmake -S tests/native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build build/native -j$(NPROC)
	ctest --test-dir build/native -j$(NPROC) --output-on-failure

r-test: install
	Rscript tools/run-testthat.R

# R CMD check on the built tarball. Offline, the CRAN incoming checks (which
# ask CRAN's servers) and the clock check (which asks a time server) are off.
check:
	@$(DEPS) check
	rm -rf build/check && mkdir -p build/check
	cd build/check && R CMD build --no-manual ../.. > build.log
	cd build/check && _R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=0 \
	  R CMD check --as-cran --no-manual kestrium_*.tar.gz
	tools/check-log.sh build/check/kestrium.Rcheck/00check.log

# Regenerates NAMESPACE and man/ from the roxygen comments in R/.
docs: install
	@$(DEPS) docs
	Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

clean:
	rm -rf build
	rm -f src/*.o src/*.so src/*/*.o

# Cost per draw of the entry points against the floor and plain R, and
# callgrind's instruction counts. A benchmark, not a test.
bench: install
	@$(DEPS) bench
	Rscript bench/bench.R
