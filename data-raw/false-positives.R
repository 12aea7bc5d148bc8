# The false-positive rate of the test at alpha = 0.05, for both priors.
#
# For each control sample size n, population correlation r, prior and
# statistic, `runs` data sets are simulated from one bivariate normal
# population, the case included, so that the case is not unusual: the share
# of p-values below 0.05 is the false-positive rate, nominally 0.05. Its
# standard error is sqrt(rate (1 - rate) / runs), about 0.0022 at 0.05 for
# the default 10,000 runs.
#
# Writes inst/extdata/false-positives.csv and prints the table quoted in
# ?bayes_diff_test and the README. Runs on the future framework: on W
# workers it takes about 25 / W minutes.
#
#   Rscript data-raw/false-positives.R [RUNS] [WORKERS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 10000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else parallelly::availableCores()
future::plan(future::multisession, workers = workers)

set.seed(20261222)
cells <- expand.grid(n = c(5, 10, 20, 50), r = c(0, 0.5, 0.9),
                     prior = c("calibrated", "standard"), standardized = c(TRUE, FALSE),
                     stringsAsFactors = FALSE)
cells$rate <- NA_real_
for (k in seq_len(nrow(cells))) {
  fp <- bayes_diff_power(n = cells$n[k], r = cells$r[k], prior = cells$prior[k],
                         standardized = cells$standardized[k], nsim = runs, draws = 5000,
                         progress = FALSE)
  cells$rate[k] <- fp$power
  cells$refused[k] <- fp$refused
}
cells$se <- sqrt(cells$rate * (1 - cells$rate) / runs)
cells$runs <- runs
utils::write.csv(cells, "inst/extdata/false-positives.csv", row.names = FALSE)

for (standardized in c(TRUE, FALSE)) {
  cat(if (standardized) "z-scores" else "raw scores", "\n")
  sub <- cells[cells$standardized == standardized, ]
  tab <- with(sub, tapply(sprintf("%.3f", rate), list(paste("r =", r), paste(prior, "n =", n)), c))
  print(noquote(tab[, c(paste("calibrated n =", c(5, 10, 20, 50)), paste("standard n =", c(5, 10, 20, 50)))]))
}
cat(sprintf("standard error of each rate: %.4f to %.4f\n", min(cells$se), max(cells$se)))
