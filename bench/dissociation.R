# The cost of a whole dissociation() call against its three tests' native
# draws alone (bench/dissociation-calls.R), measured three ways:
#
# - wall clock, rounds of both sides interleaved, each after a garbage
#   collection: after it the C library gives the freed memory back to the
#   system, so that each round pays the first touch of every page it
#   allocates again, the whole call for its summaries' vectors as well as
#   for the draws;
# - the same rounds in a child process whose C library keeps the memory it
#   frees (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_): what the R code
#   costs once its memory is mapped, as in a session that has made such
#   calls before;
# - instructions (callgrind, when valgrind is there), repeatable where times
#   are not: one call of each side, the difference of runs of two calls and
#   of one.
#
# Sourced by bench/bench.R; on its own:
#   Rscript bench/dissociation.R [--reps N] [--no-callgrind]
source("bench/common.R")
source("bench/dissociation-calls.R")
local({
  args <- commandArgs(trailingOnly = TRUE)
  memory_kept <- "--memory-kept" %in% args
  calls <- dissociation_calls()
  # The process's minor page faults so far (Linux), NA elsewhere.
  faults <- function() {
    stat <- tryCatch(readLines("/proc/self/stat", warn = FALSE), error = function(e) "")
    as.numeric(strsplit(sub("^.*\\) ", "", stat), " ")[[1]][8])
  }
  times <- pages <- matrix(NA_real_, reps, 2L, dimnames = list(NULL, c("whole", "native")))
  for (i in seq_len(reps)) {
    for (side in c("whole", "native")) {
      set.seed(i)
      before <- faults()
      times[i, side] <- wall(calls[[side]]())
      pages[i, side] <- faults() - before
    }
  }
  ratio <- times[, "whole"] / times[, "native"]
  if (!memory_kept) {
    cat(sprintf("\ndissociation() of one patient, %s draws per test, against its native draws alone:\n",
                format(200000L, big.mark = ",")))
  }
  cat(sprintf(paste0("  %-30s whole %.3f s, native %.3f s (medians of %d rounds); ",
                     "whole / native = %.3f (median of the rounds' ratios; best %.3f)\n"),
              if (memory_kept) "memory kept by the process:" else "memory given back each round:",
              stats::median(times[, "whole"]), stats::median(times[, "native"]), reps,
              stats::median(ratio), min(ratio)))
  if (!anyNA(pages)) {
    cat(sprintf("  %-30s whole %s, native %s (medians)\n", "pages first touched a round:",
                format(stats::median(pages[, "whole"]), big.mark = ","),
                format(stats::median(pages[, "native"]), big.mark = ",")))
  }
  if (memory_kept) return(invisible())

  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, c("bench/dissociation.R", "--reps", reps, "--memory-kept"),
          env = c("MALLOC_TRIM_THRESHOLD_=4294967295", "MALLOC_MMAP_THRESHOLD_=33554432"))

  counting <- if (exists("use_callgrind")) use_callgrind else
    !("--no-callgrind" %in% args) && nzchar(Sys.which("valgrind"))
  if (!counting) return(invisible())
  out_dir <- file.path("build", "bench")
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  instructions <- function(side, n) {
    out <- file.path(out_dir, sprintf("callgrind.dissociation.%s.%d.out", side, n))
    tool <- sprintf("valgrind --tool=callgrind --callgrind-out-file=%s", out)
    system2(file.path(R.home("bin"), "R"),
            c("-d", shQuote(tool), "--vanilla", "--no-echo", "-f", "bench/dissociation-count.R",
              "--args", side, n), stdout = FALSE, stderr = FALSE)
    annotated_ir(grep("PROGRAM TOTALS", system2("callgrind_annotate", out, stdout = TRUE),
                      value = TRUE))
  }
  per_call <- vapply(c(whole = "whole", native = "native"),
                     function(side) instructions(side, 2L) - instructions(side, 1L), 0)
  cat(sprintf(paste0("  %-30s whole %.0f M, native %.0f M (one call, callgrind); ",
                     "whole / native = %.3f\n"),
              "instructions:", per_call[["whole"]] / 1e6, per_call[["native"]] / 1e6,
              per_call[["whole"]] / per_call[["native"]]))
})
