# CALLS seeded calls of one side of the dissociation() benchmark, for
# callgrind to count:
#   R -d "valgrind --tool=callgrind ..." -f bench/dissociation-count.R --args SIDE CALLS
# SIDE is "whole" or "native". The difference between two counts with
# different CALLS is what the calls themselves cost, without R's start, the
# package's loading and what a first call loads.
args <- commandArgs(trailingOnly = TRUE)
library(kestrium)
source("bench/dissociation-calls.R")
side <- dissociation_calls()[[args[1]]]
for (i in seq_len(as.integer(args[2]))) {
  set.seed(i)
  invisible(side())
}
