# kestrium: build, demo and test.
#
#   make demo    the test on the shipped example data, with a plot
#   make test    every test suite (native, R, browser, R CMD check, ...)
#   make app     the browser front end on http://127.0.0.1:8765/
#   make site    the package's site (pkgdown) in build/site/
#
# Each target first installs the Debian packages it needs (tools/install-deps.sh).
SHELL := /bin/bash
NPROC := $(shell nproc 2>/dev/null || echo 2)
DEPS := tools/install-deps.sh
R_LIB := $(CURDIR)/build/R-library
export R_LIBS := $(R_LIB)

# The native library's sources, for the builds outside R's (Windows, fuzzing,
# lint); src/Makevars and tests/native/CMakeLists.txt list them for theirs.
LIB_SOURCES := src/platform.cpp src/kernel/matrix2.cpp src/kernel/rinvwish.cpp \
               src/difftest/DiffBayes.cpp src/difftest/DiffBayesBatch.cpp \
               src/difftest/DiffBayesCalibrated.cpp src/difftest/DiffBayesDraws.cpp \
               src/difftest/DiffBayesPosterior.cpp src/difftest/DeficitBayes.cpp \
               src/difftest/ProfileBayes.cpp src/difftest/DrawSummaries.cpp \
               src/difftest/ContrastBayes.cpp src/difftest/PosteriorP.cpp
LIB_HEADERS := $(wildcard src/*/*.h)
# The entries only the package's own build has, for R's .Call(): the summaries,
# a run's p-value drawn and summarised in one call, the predictive draws'
# counts, the profile test's noncentral F (which takes QUADPACK and the
# distribution functions from R), and giving freed memory back to the system.
R_ENTRY_SOURCES := src/difftest/DrawSummariesCall.cpp src/difftest/ControlCountsCall.cpp \
                   src/difftest/NoncentralFCall.cpp src/difftest/PosteriorPCall.cpp \
                   src/ReleaseMemory.cpp
R_INCLUDE := /usr/share/R/include

PKG_SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R src/Makevars* src/*.cpp src/*/*.cpp src/*/*.h \
                 data/*.rda man/*.Rd demo/* inst/extdata/* inst/report/* vignettes/*.Rmd)
INSTALLED := $(R_LIB)/kestrium/DESCRIPTION

.PHONY: demo app test install native-test r-test check docs clean bench sanitize lint valgrind app-test \
        site site-test

include windows/windows.mk
include fuzz/fuzz.mk

demo: install
	Rscript demo/kestrium.R build/demo
	@echo "The same analysis in a browser: make app, then open http://127.0.0.1:$(APP_PORT)/"

# The browser front end, served on this machine only.
APP_PORT ?= 8765
app: install
	Rscript -e 'shiny::runApp(kestrium::diff_test_app(), host = "127.0.0.1", port = $(APP_PORT), launch.browser = FALSE)'

test: native-test sanitize lint r-test app-test site-test valgrind check windows-test fuzz-test
	@echo "make test: all suites passed"

install: $(INSTALLED)

# Installed from the tarball R CMD build makes, as CRAN would, so that the
# vignettes are built and installed with the package.
$(INSTALLED): $(PKG_SOURCES)
	@$(DEPS) r
	@mkdir -p $(R_LIB)
	rm -rf build/tarball && mkdir -p build/tarball
	cd build/tarball && R CMD build --no-manual ../.. > build.log 2>&1 || { cat build.log; exit 1; }
	R CMD INSTALL --clean --no-multiarch -l $(R_LIB) build/tarball/kestrium_*.tar.gz
	@touch $@

native-test:
	@$(DEPS) native
	cmake -S tests/native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build build/native -j$(NPROC)
	ctest --test-dir build/native -j$(NPROC) --output-on-failure

# The native tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
sanitize:
	@$(DEPS) native
	cmake -S tests/native -B build/native-asan -DKESTRIUM_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build build/native-asan -j$(NPROC)
	ctest --test-dir build/native-asan -j$(NPROC) --output-on-failure

# The native sources compile without warnings under gcc and clang, and pass
# cppcheck and clang-tidy (.clang-tidy lists the checks and why).
WARNINGS := -std=c++17 -Wall -Wextra -Wpedantic -Werror -isystem $(R_INCLUDE)
lint:
	@$(DEPS) reliability native
	g++ $(WARNINGS) -fsyntax-only $(LIB_SOURCES) $(R_ENTRY_SOURCES)
	clang++ $(WARNINGS) -fsyntax-only $(LIB_SOURCES) $(R_ENTRY_SOURCES)
	cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
	  --error-exitcode=1 --inline-suppr --suppress=missingIncludeSystem --quiet -I src src/
	clang-tidy --quiet $(LIB_SOURCES) $(R_ENTRY_SOURCES) -- -std=c++17 -isystem $(R_INCLUDE) \
	  2> >(grep -v "warnings generated" >&2)
	@echo "lint: gcc, clang, cppcheck and clang-tidy clean"

r-test: install
	tools/check-exports.sh $(R_LIB)/kestrium/libs/kestrium.so
	Rscript tools/run-testthat.R

# The app in headless Chromium, driven over its DevTools protocol with
# Debian's python3-websocket (so Debian's own python3); screenshots go to
# build/app/. Then the app under load: nine sessions at once on one server.
PYTHON := $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
app-test: install
	@$(DEPS) app
	$(PYTHON) tests/app/app_test.py
	$(PYTHON) tests/app/load_test.py

# The package's site, built offline into build/site: the help pages with
# their examples run, the vignettes, an article of every plot, and the README
# with the app's screenshot taken here in Chromium. Every script, style and
# font comes from the site itself (pkgdown/templates/head.html; MathJax is
# Debian's libjs-mathjax, copied in).
SITE := build/site
site: install
	@$(DEPS) site
	rm -rf $(SITE)
	Rscript -e 'options(pkgdown.internet = FALSE)' \
	  -e 'pkgdown::build_site(install = FALSE, preview = FALSE, new_process = FALSE, devel = FALSE)'
	mkdir -p $(SITE)/mathjax
	cp -rL /usr/share/javascript/mathjax/{MathJax.js,config,extensions,fonts,jax,localization} $(SITE)/mathjax/
	$(PYTHON) tests/site/screenshot.py $(SITE)/reference/figures/app.png

# Every page of the site in headless Chromium: no JavaScript error, no file
# that fails to load, nothing fetched from another host, every internal link
# and anchor resolves, the plots and the app's screenshot shown.
site-test: site
	$(PYTHON) tests/site/site_test.py $(SITE)

# The kernel, native-draw and native-summary tests of the installed package, in R run
# under valgrind's memcheck; any error it reports fails the run.
valgrind: install
	@$(DEPS) reliability
	R -d "valgrind --error-exitcode=1 --quiet" --vanilla --no-echo \
	  -f tools/run-testthat.R --args "kernel|native-draws|native-summaries|noncentral-f-roots"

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
# callgrind's instruction counts; the app under load against its runs
# alone. A benchmark, not a test.
bench: install
	@$(DEPS) bench app
	Rscript bench/bench.R
