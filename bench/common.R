# What the benchmark scripts share: the number of rounds (--reps N, 5 by
# default) and the package, unless bench/bench.R has set them, and a
# wall-clock timer of one expression after a garbage collection.
if (!exists("reps")) {
  args <- commandArgs(trailingOnly = TRUE)
  reps <- if ("--reps" %in% args) as.integer(args[match("--reps", args) + 1L]) else 5L
  library(kestrium)
}

wall <- function(expr) {
  gc(FALSE)
  start <- Sys.time()
  force(expr)
  as.numeric(Sys.time() - start, units = "secs")
}
