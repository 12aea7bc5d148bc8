# What the benchmark scripts share: the number of rounds (--reps N, 5 by
# default) and the package, unless set already, a wall-clock timer of one
# expression after a garbage collection, and the instruction count that
# heads a line of callgrind_annotate's output.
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

annotated_ir <- function(line) as.numeric(gsub(",", "", sub("^\\s*([0-9,]+).*", "\\1", line)))
