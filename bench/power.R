# The power calculators and a patient series on 2 and 4 local workers,
# on studies long enough for the workers' start-up not to count (their cost
# on one core against their native draws is bench/whole.R's).
# Sourced by bench/bench.R; on its own: Rscript bench/power.R [--reps N].
source("bench/common.R")

draws <- 10000L
patients <- local({
  set.seed(3)
  data.frame(a = rnorm(1500, -2), b = rnorm(1500, -1))
})
# Each calculation: what it runs for `k` data sets (or patients), and the
# size of the study timed on workers.
studies <- list(
  "bayes_diff_power" = list(
    call = function(k) bayes_diff_power(case = c(0, 2), r = 0.5, n = 20L, nsim = k,
                                        draws = draws, progress = FALSE), big = 4000L),
  "deficit_power (Bayesian)" = list(
    call = function(k) deficit_power(-2, n = 20L, method = "bayes", nsim = k, draws = draws,
                                     progress = FALSE), big = 8000L),
  "dissociation_power (Bayesian)" = list(
    call = function(k) dissociation_power(c(-3, 0), r = 0.5, n = 20L, nsim = k, draws = draws,
                                          progress = FALSE), big = 2000L),
  "dissociation() patient series" = list(
    call = function(k) dissociation(patients[seq_len(k), ], mean = c(a = 0, b = 0), sd = c(1, 1),
                                    r = 0.5, n = 20, nsim = draws, progress = FALSE),
    big = 1500L)
)

future::plan(future::sequential)
set.seed(1)
closed <- wall(for (i in 1:100) deficit_power(-2, power = 0.8))
cat(sprintf("\nThe closed form deficit_power(-2, power = 0.8): %.1f ms a call\n", 10 * closed))

# The studies on workers last some 20 s on one core, long enough for the
# workers' start-up (a fraction of a second a call) not to count.
cores <- parallelly::availableCores()
big_reps <- min(reps, 2L)
cat(sprintf("\nSpeed-up on local workers (multisession; %d cores here; medians of %d rounds)\n",
            cores, big_reps))
for (nm in names(studies)) {
  s <- studies[[nm]]
  future::plan(future::sequential)
  sequential <- stats::median(vapply(seq_len(big_reps), function(r) wall(s$call(s$big)), 0))
  cells <- sprintf("sequential %.2f s", sequential)
  for (w in c(2L, 4L)) {
    if (w > cores) {
      cells <- c(cells, sprintf("%d workers skipped", w))
      next
    }
    future::plan(future::multisession, workers = w)
    invisible(s$call(2L * w)) # start the workers
    t <- stats::median(vapply(seq_len(big_reps), function(r) wall(s$call(s$big)), 0))
    cells <- c(cells, sprintf("%d workers %.2f s, speed-up %.2f (goal >= %.1f)", w, t,
                              sequential / t, 0.8 * w))
  }
  future::plan(future::sequential)
  cat(sprintf("  %s, %d sets:\n    %s\n", nm, s$big, paste(cells, collapse = "\n    ")))
}
cat("\n")
