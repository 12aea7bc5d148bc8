# Power of the test against the control sample size, for a few effect
# sizes: the figures behind the vignette "Planning a single-case study".
#
# The population: two measures with SD 1 and correlation 0.5, so that the
# difference of z-scores has SD 1; the case's true scores differ by `effect`
# such SDs. Two-sided test at alpha = 0.05, z-scores, the three priors
# (the matching prior is the default for z-scores); 2,000
# data sets of 5,000 draws per point (standard error of a power at most
# 0.011). Writes inst/extdata/power-curves.csv.
#
#   Rscript data-raw/power-curves.R [WORKERS]
library(kestrium)
workers <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(workers)) workers <- parallelly::availableCores()
future::plan(future::multisession, workers = workers)

set.seed(20261222)
grid <- expand.grid(effect = c(1.5, 2, 3), n = c(5, 10, 20, 50, 100),
                    prior = c("matching", "calibrated", "standard"), stringsAsFactors = FALSE)
grid$power <- NA_real_
grid$se <- NA_real_
for (k in seq_len(nrow(grid))) {
  d <- grid$effect[k]
  res <- bayes_diff_power(case = c(d / 2, -d / 2), r = 0.5, n = grid$n[k], prior = grid$prior[k],
                          nsim = 2000, draws = 5000, progress = FALSE)
  grid$power[k] <- res$power
  grid$se[k] <- res$mc.se
}
utils::write.csv(grid, "inst/extdata/power-curves.csv", row.names = FALSE)
print(grid)
