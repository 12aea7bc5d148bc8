# Whole calls against their native draws alone (bench/whole-calls.R): a
# dissociation() of one patient, battery(), each power calculator and a
# patient series, each at more than one size where it grows (draws per
# test, tasks, data sets, patients), measured three ways:
#
# - wall clock, rounds of both sides interleaved, each after a garbage
#   collection: after it the C library gives the freed memory back to the
#   system, so that each round pays the first touch of every page it
#   allocates again, the whole call for its summaries as well as for the
#   draws;
# - the same rounds in a child process whose C library keeps the memory it
#   frees (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_): what the R code
#   costs once its memory is mapped, as in a session that has made such
#   calls before;
# - instructions (callgrind, when valgrind is there), repeatable where times
#   are not: one call of each side, the difference of runs of two calls and
#   of one, for the cases marked `count`.
#
# Sourced by bench/bench.R; on its own:
#   Rscript bench/whole.R [--reps N] [--no-callgrind] [--cases NAME,NAME]
source("bench/common.R")
source("bench/whole-calls.R")
local({
  args <- commandArgs(trailingOnly = TRUE)
  arg <- function(flag) if (flag %in% args) args[match(flag, args) + 1L] else NA_character_
  memory_kept <- "--memory-kept" %in% args
  wanted <- if (is.na(arg("--cases"))) names(whole_cases) else strsplit(arg("--cases"), ",")[[1]]

  # The process's minor page faults so far (Linux), NA elsewhere.
  faults <- function() {
    stat <- tryCatch(readLines("/proc/self/stat", warn = FALSE), error = function(e) "")
    as.numeric(strsplit(sub("^.*\\) ", "", stat), " ")[[1]][8])
  }
  measure <- function(name) {
    calls <- make_case(name)
    set.seed(1)
    invisible(calls$whole()) # what a first call loads, on both sides
    invisible(calls$native())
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
    c(ratio = stats::median(ratio), best = min(ratio), whole = stats::median(times[, "whole"]),
      native = stats::median(times[, "native"]), pages_whole = stats::median(pages[, "whole"]),
      pages_native = stats::median(pages[, "native"]))
  }
  given <- t(vapply(wanted, measure, double(6)))
  if (memory_kept) {
    saveRDS(given, arg("--out"))
    return(invisible())
  }

  out_dir <- file.path("build", "bench")
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  kept_file <- file.path(out_dir, "whole-kept.rds")
  unlink(kept_file)
  system2(file.path(R.home("bin"), "Rscript"),
          c("bench/whole.R", "--reps", reps, "--memory-kept", "--out", kept_file, "--cases",
            shQuote(paste(wanted, collapse = ","))),
          env = c("MALLOC_TRIM_THRESHOLD_=4294967295", "MALLOC_MMAP_THRESHOLD_=33554432"))
  kept <- if (file.exists(kept_file)) readRDS(kept_file) else given * NA

  counting <- if (exists("use_callgrind")) use_callgrind else
    !("--no-callgrind" %in% args) && nzchar(Sys.which("valgrind"))
  instructions <- function(name, side, n) {
    out <- file.path(out_dir, sprintf("callgrind.whole.%s.%s.%d.out", gsub(" ", "_", name), side, n))
    tool <- sprintf("valgrind --tool=callgrind --callgrind-out-file=%s", out)
    system2(file.path(R.home("bin"), "R"),
            c("-d", shQuote(tool), "--vanilla", "--no-echo", "-f", "bench/whole-count.R",
              "--args", shQuote(name), side, n), stdout = FALSE, stderr = FALSE)
    annotated_ir(grep("PROGRAM TOTALS", system2("callgrind_annotate", out, stdout = TRUE),
                      value = TRUE))
  }
  ir <- vapply(wanted, function(name) {
    if (!counting || !isTRUE(whole_cases[[name]]$count)) return(c(NA_real_, NA_real_))
    vapply(c("whole", "native"), function(side) instructions(name, side, 2L) -
             instructions(name, side, 1L), 0)
  }, double(2))

  cat(sprintf(paste0("\nWhole calls against their native draws alone: whole / native, the median of %d ",
                     "interleaved rounds' ratios (best round);\ninstructions of one call ",
                     "(callgrind; - where not counted); seconds and pages first touched a round ",
                     "(medians, memory given back)\n\n"), reps))
  cat(sprintf("%-46s %16s %16s %9s %15s %15s\n", "", "memory given back", "memory kept",
              "instr.", "whole / native s", "pages"))
  for (i in seq_along(wanted)) {
    g <- given[i, ]
    k <- kept[i, ]
    cat(sprintf("%-46s %7.3f (%6.3f) %7.3f (%6.3f) %9s %7.3f / %5.3f %7s / %5s\n",
                whole_cases[[wanted[i]]]$label, g[["ratio"]], g[["best"]], k[["ratio"]],
                k[["best"]],
                if (is.na(ir[1, i])) "-" else sprintf("%.3f", ir[1, i] / ir[2, i]),
                g[["whole"]], g[["native"]], format(g[["pages_whole"]], big.mark = ","),
                format(g[["pages_native"]], big.mark = ",")))
  }
  cat("\nGrowth: the whole call's median time over that at the first size, against the size's ratio\n")
  families <- unique(vapply(whole_cases[wanted], function(c) c$family, ""))
  for (f in families) {
    at <- wanted[vapply(whole_cases[wanted], function(c) c$family == f, TRUE)]
    if (length(at) < 2L) next
    sizes <- vapply(whole_cases[at], function(c) c$size, 0)
    cells <- vapply(seq_along(at), function(j) {
      sprintf("%s: %.2f (size x %.1f; whole / native %.3f)", format(sizes[j], big.mark = ",",
              scientific = FALSE), given[at[j], "whole"] / given[at[1], "whole"],
              sizes[j] / sizes[1], given[at[j], "ratio"])
    }, "")
    cat(sprintf("  %-32s %s\n", f, paste(cells, collapse = "; ")))
  }

  # With keep.draws = FALSE the draws are summarised chunk by chunk: the
  # peak of R's vector heap (gc()'s "max used", the chunks' garbage
  # included until a collection takes it) does not grow with nsim once the
  # run is long enough to meet the collector's trigger; kept draws would
  # take 16 bytes a draw (256 MB at the largest size).
  peak_mb <- function(nsim) {
    gc(reset = TRUE)
    set.seed(1)
    invisible(bayes_diff_test(memory_case, memory_controls, nsim = nsim, keep.draws = FALSE,
                              progress = FALSE))
    gc()["Vcells", "max used"] * 8 / 2^20
  }
  sizes <- c(1e6, 4e6, 1.6e7)
  peaks <- vapply(sizes, peak_mb, 0)
  cat(sprintf("\nbayes_diff_test(keep.draws = FALSE): peak of R's vector heap %s MB at %s draws\n\n",
              paste(sprintf("%.1f", peaks), collapse = ", "),
              paste(format(sizes, big.mark = ",", scientific = FALSE, trim = TRUE), collapse = ", ")))
})
