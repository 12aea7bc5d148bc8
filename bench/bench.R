# Cost per posterior draw of the native entry points, against the floor of
# the host calls alone and against plain R. A benchmark, not a test.
#
#   Rscript bench/bench.R [--reps N] [--no-callgrind] [--no-power] [--no-app]
#
# Run from the package root with kestrium installed (make bench does both).
# Times are taken in one R process, the methods interleaved round by round;
# the best and the median of the rounds are reported in nanoseconds per
# draw. Callgrind then counts instructions, which are repeatable where times
# on a shared machine are not. Then the whole calls (dissociation(),
# battery(), the power calculators and a series, each at more than one
# size) against their native draws alone, three ways (bench/whole.R); the R
# between their native calls, hot and after the draws (bench/interleave.R); one
# test's kept summaries against their chains of additions alone
# (bench/summaries.R); the profile entry of k tasks against its floor
# (bench/profile.R); the
# power calculators on local workers (bench/power.R), unless --no-power;
# last, the app under load in a headless browser (bench/app_load.py),
# unless --no-app.
args <- commandArgs(trailingOnly = TRUE)
use_callgrind <- !("--no-callgrind" %in% args) && nzchar(Sys.which("valgrind"))

source("bench/common.R") # reps, the package, wall(), annotated_ir(), load_bench_routines()
source("bench/case.R")
source("bench/vectorised.R")
source("tests/testthat/helper-reference.R") # ref_draws(): the plain-R loop

out_dir <- file.path("build", "bench")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
floor_so <- load_bench_routines("floor", "the floor routine")

k <- bench_case
d <- bench_deficit
posterior_entry <- function(prior, df, centre, divisor) {
  function(nsim) {
    .C("DiffBayesPosterior_C", prior, as.double(df), nsim, 1L, k$score, centre, k$scale,
       divisor, prob = double(nsim), effect = double(nsim), PACKAGE = "kestrium")$prob
  }
}
methods <- list(
  "DiffBayes_C" = function(nsim) {
    .C("DiffBayes_C", k$n, nsim, 1L, k$score, k$mean, k$scale,
       prob = double(nsim), PACKAGE = "kestrium")$prob
  },
  "DiffBayesBatch_C" = function(nsim) {
    .C("DiffBayesBatch_C", k$n, nsim, 1L, k$score, k$mean, k$scale,
       prob = double(nsim), PACKAGE = "kestrium")$prob
  },
  "floor (host calls only)" = function(nsim) {
    .C("floor_draws", k$n, nsim, k$effect, prob = double(nsim))$prob
  },
  "DiffBayesCalibrated_C" = function(nsim) {
    .C("DiffBayesCalibrated_C", k$n, nsim, 1L, k$score, k$mean, k$scale,
       prob = double(nsim), PACKAGE = "kestrium")$prob
  },
  "floor, calibrated" = function(nsim) {
    .C("floor_calibrated_draws", k$n, nsim, k$effect, k$accept, prob = double(nsim))$prob
  },
  "Posterior_C, matching" = posterior_entry(2L, k$n - 1.5, k$mean, sqrt(k$n)),
  "floor, matching" = function(nsim) {
    .C("floor_matching_draws", k$n, nsim, k$effect, k$accept_matching, prob = double(nsim))$prob
  },
  "Posterior_C, standard" = posterior_entry(0L, k$n, k$mean, sqrt(k$n)),
  "Posterior_C, covariates" = posterior_entry(0L, bench_covariates$df, bench_covariates$centre,
                                              bench_covariates$divisor),
  "DeficitBayes_C" = function(nsim) {
    .C("DeficitBayes_C", d$n - 1, nsim, d$score, d$mean, d$scale, sqrt(d$n),
       prob = double(nsim), effect = double(nsim), PACKAGE = "kestrium")$prob
  },
  "floor, deficit" = function(nsim) {
    .C("floor_deficit_draws", d$n, nsim, d$effect, prob = double(nsim))$prob
  },
  "vectorised R" = function(nsim) vectorised_draws(k$n, nsim, TRUE, k$score, k$mean, k$scale),
  "R loop" = function(nsim) ref_draws(k$n, nsim, TRUE, k$score, k$mean, k$scale)
)
sizes <- c(1e4L, 1e5L, 1e6L)

# Seconds per draw for one round: small sizes are repeated to last long
# enough for the clock.
time_round <- function(f, nsim) {
  inner <- max(1L, 100000L %/% nsim)
  gc(FALSE)
  start <- Sys.time()
  for (i in seq_len(inner)) f(nsim)
  as.numeric(Sys.time() - start, units = "secs") / (inner * nsim)
}

set.seed(1)
for (f in methods) f(1000L) # warm up
rounds <- list()
for (nsim in sizes) {
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  for (r in seq_len(reps)) {
    for (m in names(methods)) {
      # The plain-R loop at a million draws takes long: three rounds suffice.
      if (m == "R loop" && nsim >= 1e6L && r > 3L) next
      times[r, m] <- time_round(methods[[m]], nsim)
    }
  }
  rounds[[as.character(nsim)]] <- times
}

ns <- function(x) sprintf("%9.1f", 1e9 * x)
cat(sprintf("\nCost per draw, ns (best / median of %d interleaved rounds; case n = %d, z-scores;\nthe deficit on the first task)\n\n",
            reps, k$n))
cat(sprintf("%-28s %s\n", "", paste(sprintf("%21s", paste("nsim =", format(sizes, big.mark = ",", scientific = FALSE))), collapse = "")))
for (m in names(methods)) {
  cells <- vapply(rounds, function(t) {
    x <- t[, m][!is.na(t[, m])]
    paste(ns(min(x)), "/", ns(stats::median(x)))
  }, "")
  cat(sprintf("%-28s %s\n", m, paste(sprintf("%21s", cells), collapse = "")))
}

med <- function(nsim, m) stats::median(rounds[[as.character(nsim)]][, m], na.rm = TRUE)
best <- function(nsim, m) min(rounds[[as.character(nsim)]][, m], na.rm = TRUE)
ratio_row <- function(label, a, b) {
  cells <- vapply(sizes, function(s) sprintf("%6.2f / %6.2f", best(s, a) / best(s, b), med(s, a) / med(s, b)), "")
  cat(sprintf("%-28s %s\n", label, paste(sprintf("%21s", cells), collapse = "")))
}
cat("\nRatios (best / median)\n")
ratio_row("DiffBayesBatch_C / floor", "DiffBayesBatch_C", "floor (host calls only)")
ratio_row("DiffBayes_C / floor", "DiffBayes_C", "floor (host calls only)")
ratio_row("Calibrated / its floor", "DiffBayesCalibrated_C", "floor, calibrated")
ratio_row("Matching / its floor", "Posterior_C, matching", "floor, matching")
ratio_row("Posterior standard / Batch", "Posterior_C, standard", "DiffBayesBatch_C")
ratio_row("Covariates / without", "Posterior_C, covariates", "Posterior_C, standard")
ratio_row("Deficit / its floor (1.10)", "DeficitBayes_C", "floor, deficit")
ratio_row("vectorised R / Batch", "vectorised R", "DiffBayesBatch_C")

cat("\nGrowth: median cost per draw relative to nsim = 10,000 (1.00 is linear)\n")
for (m in names(methods)) {
  g <- vapply(sizes, function(s) med(s, m) / med(sizes[1], m), 0)
  cat(sprintf("%-28s %s\n", m, paste(sprintf("%21.2f", g), collapse = "")))
}

if (use_callgrind) {
  # Instructions counted only inside each function, callees included. The
  # function's own share is the self cost of its code (inlined helpers, the
  # library's helpers the compiler kept out of line, named kestrium::, and
  # the calls' stubs included); the host's is the rest, what R's functions
  # cost, callees included.
  count <- function(fn, variant = "", nsim = 20000L) {
    out <- file.path(out_dir, paste0("callgrind.", fn, if (nzchar(variant)) ".", variant, ".out"))
    tool <- sprintf("valgrind --tool=callgrind --toggle-collect=%s --callgrind-out-file=%s", fn, out)
    system2(file.path(R.home("bin"), "R"),
            c("-d", shQuote(tool), "--vanilla", "--no-echo", "-f", "bench/callgrind.R",
              "--args", fn, nsim, floor_so, variant), stdout = FALSE, stderr = FALSE)
    lines <- system2("callgrind_annotate", c("--inclusive=no", "--threshold=100", out), stdout = TRUE)
    total <- annotated_ir(grep("PROGRAM TOTALS", lines, value = TRUE))
    own_lines <- grep(sprintf("^\\s*[0-9,]+ \\([^)]*\\)\\s+(\\S*:(%s|rinvwish)( |$)|\\S*:kestrium::|\\?\\?\\?:0x[0-9a-f]+ \\[\\?\\?\\?\\])", fn),
                      lines, value = TRUE)
    own <- sum(vapply(own_lines, annotated_ir, 0))
    host <- total - own
    c(total = total / nsim, own = own / nsim, host = host / nsim)
  }
  counts <- rbind(
    "DiffBayes_C" = count("DiffBayes_C"),
    "DiffBayesBatch_C" = count("DiffBayesBatch_C"),
    "floor (host calls only)" = count("floor_draws"),
    "DiffBayesCalibrated_C" = count("DiffBayesCalibrated_C"),
    "floor, calibrated" = count("floor_calibrated_draws"),
    "Posterior_C, matching" = count("DiffBayesPosterior_C", "matching"),
    "floor, matching" = count("floor_matching_draws"),
    "Posterior_C, standard" = count("DiffBayesPosterior_C", "standard"),
    "Posterior_C, covariates" = count("DiffBayesPosterior_C", "covariates"),
    "DeficitBayes_C" = count("DeficitBayes_C"),
    "floor, deficit" = count("floor_deficit_draws")
  )
  cat("\nInstructions per draw (callgrind, collected inside each function)\n\n")
  cat(sprintf("%-28s %12s %12s %12s\n", "", "total", "host calls", "own"))
  for (m in rownames(counts)) {
    cat(sprintf("%-28s %12.1f %12.1f %12.1f\n", m, counts[m, "total"], counts[m, "host"], counts[m, "own"]))
  }
}
cat("\n")
source("bench/whole.R")
source("bench/interleave.R")
source("bench/summaries.R")
source("bench/profile.R")
if (!("--no-power" %in% args)) source("bench/power.R")
source("bench/series.R")
if (!("--no-app" %in% args)) {
  python <- if (file.exists("/usr/bin/python3")) "/usr/bin/python3" else "python3"
  if (system2(python, "bench/app_load.py") != 0) stop("bench/app_load.py failed")
}
