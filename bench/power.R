# The cost of the power calculators and of a patient series: on one core,
# each one's time over that of the same native posterior draws alone; then
# their speed-up on 2 and 4 local workers, on studies long enough for the
# workers' start-up not to count.
# Sourced by bench/bench.R; on its own: Rscript bench/power.R [--reps N].
source("bench/common.R")
ns <- asNamespace("kestrium")

# The native draws alone: per data set (or patient) the native calls the
# calculation makes, `draws` each, on a sample of the same population, with
# the same prior and under the generator that the futures' streams use
# (L'Ecuyer-CMRG, which future.seed = TRUE sets; it is slower than R's
# default Mersenne-Twister).
native_samplers <- function(n, r, case, prior = "matching") {
  set.seed(2)
  x <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(1, r, r, 1), 2))
  setup <- ns$case_setup(case, x, NULL, NULL, NULL, NULL, 2L)
  list(
    task = lapply(1:2, function(j) {
      task <- ns$task_setup(setup, j)
      ns$sampler_for(task$model, task$case)
    }),
    difference = ns$sampler_for(setup$model, setup$case, TRUE, prior)
  )
}
native_alone <- function(samplers, sets, draws) {
  function(nsim = sets) {
    old <- RNGkind("L'Ecuyer-CMRG")
    on.exit(RNGkind(old[1]))
    for (i in seq_len(nsim)) for (sampler in samplers) ns$native_call(sampler, draws)
  }
}

draws <- 10000L
two_tasks <- native_samplers(20L, 0.5, c(-3, 0))
patients <- local({
  set.seed(3)
  data.frame(a = rnorm(1500, -2), b = rnorm(1500, -1))
})
series_call <- function(k) {
  dissociation(patients[seq_len(k), ], mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 20,
               nsim = draws, progress = FALSE)
}
# Each calculation: what it runs for `k` data sets (or patients), the native
# calls it makes for each, the size of the one-core comparison and that of
# the study timed on workers.
studies <- list(
  "bayes_diff_power" = list(
    call = function(k) bayes_diff_power(case = c(0, 2), r = 0.5, n = 20L, nsim = k,
                                        draws = draws, progress = FALSE),
    samplers = list(two_tasks$difference), small = 200L, big = 4000L),
  "deficit_power (Bayesian)" = list(
    call = function(k) deficit_power(-2, n = 20L, method = "bayes", nsim = k, draws = draws,
                                     progress = FALSE),
    samplers = two_tasks$task[1L], small = 300L, big = 8000L),
  "dissociation_power (Bayesian)" = list(
    call = function(k) dissociation_power(c(-3, 0), r = 0.5, n = 20L, nsim = k, draws = draws,
                                          progress = FALSE),
    samplers = c(two_tasks$task, list(two_tasks$difference)), small = 100L, big = 2000L),
  "dissociation() patient series" = list(
    call = series_call, samplers = c(two_tasks$task, list(two_tasks$difference)),
    small = 100L, big = 1500L)
)

future::plan(future::sequential)
set.seed(1)
cat(sprintf("\nPower calculators and a patient series, %s draws per test, n = 20, matching prior for the difference\n",
            format(draws, big.mark = ",")))
cat(sprintf("One core, medians of %d rounds (seconds):\n", reps))
cat(sprintf("  %-32s %8s %8s %8s %8s\n", "", "sets", "time", "draws", "ratio"))
for (nm in names(studies)) {
  s <- studies[[nm]]
  invisible(s$call(5L))
  alone <- native_alone(s$samplers, s$small, draws)
  times <- t(vapply(seq_len(reps), function(r) {
    c(full = wall(s$call(s$small)), native = wall(alone()))
  }, double(2)))
  ratio <- times[, "full"] / times[, "native"]
  cat(sprintf("  %-32s %8d %8.2f %8.2f %8.3f (best %.3f; goal <= 1.2)\n", nm, s$small,
              stats::median(times[, "full"]), stats::median(times[, "native"]),
              stats::median(ratio), min(ratio)))
}
closed <- wall(for (i in 1:100) deficit_power(-2, power = 0.8))
cat(sprintf("  deficit_power(-2, power = 0.8), closed form: %.1f ms a call\n", 10 * closed))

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
