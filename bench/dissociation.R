# The cost of a whole dissociation() call against its three tests' native
# draws alone: reading the data, the plan, the draws with their summaries
# (p-values, intervals, medians), the verdict and the result, over the
# native calls that make the same draws. 2 x 10^5 draws per test, the
# example data of one patient, the default (Bayesian) tests.
# Sourced by bench/bench.R; on its own: Rscript bench/dissociation.R [--reps N].
source("bench/common.R")
local({
  ns <- asNamespace("kestrium")
  nsim <- 200000L
  case <- memory_case
  controls <- memory_controls
  whole <- function() dissociation(case, controls, nsim = nsim, progress = FALSE)
  # The same three samplers, and their native calls in the same chunks.
  settings <- ns$dissociation_settings("bayes", "lower", 0.05, NULL, 0.95, nsim, FALSE)
  setup <- ns$dissociation_setup(case, controls, NULL, NULL, NULL, NULL, NULL, settings)
  plan <- ns$dissociation_plan(setup, settings)
  samplers <- lapply(plan$tests, function(t) {
    list(sampler = ns$sampler_for(t$model, t$score, t$standardized,
                                  if (is.null(t$prior)) "standard" else t$prior),
         chunk = as.integer(ns$test_chunk(t)))
  })
  native <- function() {
    for (s in samplers) {
      left <- nsim
      while (left > 0L) {
        size <- min(s$chunk, left)
        ns$native_call(s$sampler, size)
        left <- left - size
      }
    }
  }
  wall <- function(f) {
    gc(FALSE)
    start <- proc.time()[["elapsed"]]
    f()
    proc.time()[["elapsed"]] - start
  }
  times <- matrix(NA_real_, reps, 2L, dimnames = list(NULL, c("whole", "native")))
  for (i in seq_len(reps)) {
    set.seed(i)
    times[i, "whole"] <- wall(whole)
    set.seed(i)
    times[i, "native"] <- wall(native)
  }
  ratio <- times[, "whole"] / times[, "native"]
  cat(sprintf(paste0("\ndissociation() of one patient, %s draws per test: whole call %.3f s, ",
                     "native draws alone %.3f s (medians of %d rounds);\n  whole / native = %.3f ",
                     "(median of the rounds' ratios; best %.3f)\n"),
              format(nsim, big.mark = ","), stats::median(times[, "whole"]),
              stats::median(times[, "native"]), reps, stats::median(ratio), min(ratio)))
})
