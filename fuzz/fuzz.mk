# Fuzzing the exported functions with libFuzzer, under ASan and UBSan, each
# linked with the scripted host. Included by the top-level Makefile.
#
#   make fuzz [FUZZ_SECONDS=600]   each harness for FUZZ_SECONDS (default 300)
#   make fuzz-test                 each for a few seconds, about a minute in all
#
# New inputs go to build/fuzz/corpus/NAME; fuzz/corpus/NAME is the committed
# seed corpus (fuzz/seeds.py writes it). A crash leaves its input in
# build/fuzz/: add it to the seed corpus once fixed.

FUZZ_TARGETS := inverse transpose product choleski rinvwish DiffBayes DiffBayesBatch \
                DiffBayesCalibrated DiffBayesDraws DiffBayesPosterior DeficitBayes \
                DiffBayesPosteriorTails ProfileBayes DrawSummaries ContrastBayes ControlCounts \
                DeficitBayesSums DiffBayesPosteriorSums PosteriorP
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 300
FUZZ_TEST_SECONDS ?= 8
FUZZ_CXXFLAGS := -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
                 -fno-sanitize-recover=all -Wall -Wextra -Wpedantic -Werror \
                 -isystem $(R_INCLUDE)
FUZZ_SOURCES := $(LIB_SOURCES) tests/native/scripted_host.cpp
FUZZ_DEPS := $(FUZZ_SOURCES) $(LIB_HEADERS) $(wildcard fuzz/*.h) tests/native/scripted_host.h

$(FUZZ_BUILD)/fuzz_%: fuzz/fuzz_%.cpp $(FUZZ_DEPS)
	@mkdir -p $(@D)
	clang++ $(FUZZ_CXXFLAGS) -o $@ $< $(FUZZ_SOURCES)

FUZZ_BINARIES := $(FUZZ_TARGETS:%=$(FUZZ_BUILD)/fuzz_%)

.PHONY: fuzz fuzz-test fuzz-build
fuzz-build:
	@$(DEPS) reliability
	$(MAKE) -j$(NPROC) $(FUZZ_BINARIES)

fuzz: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/$$t- \
	    -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t; \
	done

fuzz-test: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_TEST_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t > $(FUZZ_BUILD)/$$t.log 2>&1 \
	    || { tail -40 $(FUZZ_BUILD)/$$t.log; echo "fuzz_$$t: FAILED"; exit 1; }; \
	  echo "fuzz_$$t: $$(grep -Eo '#[0-9]+' $(FUZZ_BUILD)/$$t.log | tail -1 | tr -d '#') runs, no failure"; \
	done
