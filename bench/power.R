# The power calculator's cost: on one core, its time over that of the same
# number of native draws alone; then its speed-up on 2 and 4 local workers.
# Sourced by bench/bench.R; on its own: Rscript bench/power.R [--reps N].
if (!exists("reps")) {
  args <- commandArgs(trailingOnly = TRUE)
  reps <- if ("--reps" %in% args) as.integer(args[match("--reps", args) + 1L]) else 5L
  library(kestrium)
}

power_case <- list(n = 20L, r = 0.5, nsim = 200L, draws = 10000L)
wall <- function(expr) {
  gc(FALSE)
  start <- Sys.time()
  force(expr)
  as.numeric(Sys.time() - start, units = "secs")
}
power_call <- function(nsim = power_case$nsim) {
  bayes_diff_power(case = c(0, 2), r = power_case$r, n = power_case$n, nsim = nsim,
                   draws = power_case$draws, progress = FALSE)
}
# The native draws alone: one call of the entry the calculator uses per
# data set, `draws` each, on a sample of the same population, with the same
# prior and under the generator the calculator's streams use
# (L'Ecuyer-CMRG, which future.seed = TRUE sets; it is slower than R's
# default Mersenne-Twister).
native_alone <- local({
  set.seed(2)
  s <- matrix(rnorm(2 * power_case$n), power_case$n) %*% chol(matrix(c(1, 0.5, 0.5, 1), 2))
  scale <- (power_case$n - 1) * cov(s)
  function(nsim = power_case$nsim) {
    old <- RNGkind("L'Ecuyer-CMRG")
    on.exit(RNGkind(old[1]))
    for (i in seq_len(nsim)) {
      .C("DiffBayesDraws_C", power_case$n, power_case$draws, 1L, c(0, 2), colMeans(s),
         scale, 1L, prob = double(power_case$draws), effect = double(power_case$draws),
         PACKAGE = "kestrium")
    }
  }
})

future::plan(future::sequential)
set.seed(1)
invisible(power_call(10L))
one_core <- t(vapply(seq_len(reps), function(r) {
  c(power = wall(power_call()), native = wall(native_alone()))
}, double(2)))
cat(sprintf("\nPower calculator, %d data sets of %s draws, n = %d, calibrated prior, one core\n",
            power_case$nsim, format(power_case$draws, big.mark = ","), power_case$n))
cat(sprintf("  bayes_diff_power: %.2f s; native draws alone: %.2f s (medians of %d rounds)\n",
            stats::median(one_core[, "power"]), stats::median(one_core[, "native"]), reps))
cat(sprintf("  ratio power / native: %.3f (best %.3f)\n",
            stats::median(one_core[, "power"] / one_core[, "native"]),
            min(one_core[, "power"] / one_core[, "native"])))

cores <- parallelly::availableCores()
big <- 1000L # the default study: 1,000 data sets of 10,000 draws
sequential_big <- stats::median(vapply(seq_len(min(reps, 3L)), function(r) wall(power_call(big)), 0))
cat(sprintf("\nSpeed-up on local workers (%d data sets; sequential %.2f s; %d cores here)\n",
            big, sequential_big, cores))
for (w in c(2L, 4L)) {
  if (w > cores) {
    cat(sprintf("  %d workers: skipped, %d cores\n", w, cores))
    next
  }
  future::plan(future::multisession, workers = w)
  invisible(power_call(2L * w)) # start the workers
  t <- stats::median(vapply(seq_len(min(reps, 3L)), function(r) wall(power_call(big)), 0))
  cat(sprintf("  %d workers (multisession): %.2f s, speed-up %.2f (goal >= %.1f)\n",
              w, t, sequential_big / t, 0.8 * w))
  future::plan(future::sequential)
}
cat("\n")
