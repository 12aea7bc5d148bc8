# CALLS seeded calls of one side of a whole-call case, for callgrind to
# count:
#   R -d "valgrind --tool=callgrind ..." -f bench/whole-count.R --args CASE SIDE CALLS
# CASE names a row of whole_cases (bench/whole-calls.R), SIDE is "whole" or
# "native". The difference between two counts with different CALLS is what
# the calls themselves cost, without R's start, the package's loading and
# what a first call loads.
args <- commandArgs(trailingOnly = TRUE)
library(kestrium)
source("bench/whole-calls.R")
side <- make_case(args[1])[[args[2]]]
for (i in seq_len(as.integer(args[3]))) {
  set.seed(i)
  invisible(side())
}
