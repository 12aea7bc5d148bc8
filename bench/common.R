# What the benchmark scripts share: the number of rounds (--reps N, 5 by
# default) and the package, unless set already, a wall-clock timer of one
# expression after a garbage collection, the instruction count that heads a
# line of callgrind_annotate's output, and the building and loading of a
# benchmark's own C routines.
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

# bench/<name>.c built by R CMD SHLIB in build/bench and loaded; the path of
# the shared object. `what` names the routines in the error.
load_bench_routines <- function(name, what) {
  out_dir <- file.path("build", "bench")
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  invisible(file.copy(file.path("bench", paste0(name, ".c")), out_dir, overwrite = TRUE))
  so <- normalizePath(file.path(out_dir, paste0(name, .Platform$dynlib.ext)), mustWork = FALSE)
  owd <- setwd(out_dir)
  status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", paste0(name, ".c")),
                    stdout = FALSE)
  setwd(owd)
  if (status != 0) stop("could not build ", what)
  dyn.load(so)
  so
}
