# Seconds per profile test for its exact parts: the noncentral-F confidence
# limits and the median-unbiased estimate of the percentage more unusual
# (three roots of the noncentral F's probability), for Hotelling's F of k
# tasks against n controls, from F below the central median to far out
# (the noncentrality reaching 1e15); the goal is at most 0.1 s for any F, n
# and k. Sourced by bench/profile.R; or on its own:
#
#   Rscript bench/profile-interval.R [--reps N]
if (!exists("reps")) {
  args <- commandArgs(trailingOnly = TRUE)
  reps <- if ("--reps" %in% args) as.integer(args[match("--reps", args) + 1L]) else 5L
  library(kestrium)
}
local({
  ns <- asNamespace("kestrium")
  # The noncentral statistic of Hotelling's F without covariates is F (n + 1).
  exact_parts <- function(F, k, n) {
    q <- F * (n + 1)
    c(ns$noncentral_f_limits(q, k, n - k, 0.95), ns$noncentral_f_median(q, k, n - k))
  }
  seconds <- function(F, k, n) {
    times <- vapply(seq_len(reps), function(r) {
      start <- Sys.time()
      exact_parts(F, k, n)
      as.numeric(Sys.time() - start, units = "secs")
    }, double(1))
    c(best = min(times), median = stats::median(times))
  }
  exact_parts(2, 3, 10) # warm up
  named <- data.frame(F = c(1693, 6774, 18816), k = 5, n = 7)
  cat(sprintf("\nProfile test's interval and estimate: seconds per call (best / median of %d rounds)\n\n",
              reps))
  cat(sprintf("%12s %4s %7s %22s %20s\n", "F", "k", "n", "noncentrality (upper)", "seconds"))
  for (i in seq_len(nrow(named))) {
    with(named[i, ], {
      t <- seconds(F, k, n)
      cat(sprintf("%12s %4d %7d %22.4g %9.4f / %8.4f\n", format(F, big.mark = ","), k, n,
                  exact_parts(F, k, n)[2L], t[["best"]], t[["median"]]))
    })
  }
  grid <- expand.grid(F = 10^seq(-1, 12, by = 1), k = c(2L, 5L, 8L, 30L, 100L),
                      n = c(NA, 10L, 40L, 200L, 10000L))
  grid$n[is.na(grid$n)] <- grid$k[is.na(grid$n)] + 2L
  grid <- grid[grid$n > grid$k + 1L, ]
  t <- t(vapply(seq_len(nrow(grid)), function(i) seconds(grid$F[i], grid$k[i], grid$n[i]),
                double(2)))
  worst <- which.max(t[, "median"])
  cat(sprintf(paste0("\nOver %d cases (F = 0.1 to 1e12, k = 2, 5, 8, 30, 100, n = k + 2, 10, 40, 200, ",
                     "10,000):\nmedian of the medians %.4f s; the slowest %.4f s (best %.4f s) at ",
                     "F = %g, k = %d, n = %d\n\n"),
              nrow(grid), stats::median(t[, "median"]), t[worst, "median"], t[worst, "best"],
              grid$F[worst], grid$k[worst], grid$n[worst]))
})
