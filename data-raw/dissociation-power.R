# The probability of each verdict of dissociation() against the number of
# controls, for a few true profiles and correlations: the figures behind
# the dissociation curves of the vignette "Planning a single-case study".
#
# The population: two tasks with means 0, SDs 1 and correlation r; the
# patient's true z-scores are `case1` and `case2`, deficits are low scores,
# alpha = 0.05. Both methods: the Bayesian tests (matching prior for the
# difference, 10,000 posterior draws per test) and the frequentist ones
# (modified t-tests and the revised standardized difference test). 5,000
# data sets per point: the standard error of a probability is at most
# 0.0071. Writes inst/extdata/dissociation-power.csv, one row per point,
# with the probability of each verdict and the standard error of the
# classical dissociation's.
#
#   Rscript data-raw/dissociation-power.R [WORKERS]
library(kestrium)
workers <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(workers)) workers <- parallelly::availableCores()
future::plan(future::multisession, workers = workers)

profiles <- list(c(-3, 0), c(-4, -1), c(-2, 0))
grid <- expand.grid(n = c(5, 10, 20, 40, 80), r = c(0.3, 0.6), profile = seq_along(profiles),
                    method = c("bayes", "frequentist"), stringsAsFactors = FALSE)
grid <- grid[c("method", "profile", "r", "n")]
nsim <- 5000
draws <- 10000

set.seed(20261223)
started <- Sys.time()
rows <- lapply(seq_len(nrow(grid)), function(k) {
  g <- grid[k, ]
  case <- profiles[[g$profile]]
  res <- dissociation_power(case, r = g$r, n = g$n, method = g$method, nsim = nsim,
                            draws = draws, progress = FALSE)
  p <- stats::setNames(res$verdicts$probability,
                       c("classical", "strong", "one_task", "both_tasks", "none"))
  data.frame(method = g$method, case1 = case[1], case2 = case[2], r = g$r, n = g$n,
             power = res$power, se = res$mc.se, t(p), refused = res$refused)
})
out <- do.call(rbind, rows)
elapsed <- as.numeric(Sys.time() - started, units = "mins")
utils::write.csv(out, "inst/extdata/dissociation-power.csv", row.names = FALSE)
print(out, digits = 3, row.names = FALSE)
cat(sprintf("\n%d points of %s data sets on %d workers: %.1f minutes\n", nrow(out),
            format(nsim, big.mark = ","), workers, elapsed))
