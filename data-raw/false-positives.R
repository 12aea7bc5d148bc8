# The false-positive rate of the difference test at alpha = 0.05, for every
# prior and both statistics.
#
# For each control sample size n, population correlation r, prior and
# statistic, `runs` data sets are simulated from one bivariate normal
# population, the case included, so that the case is not unusual: the share
# of two-sided p-values below 0.05 is the false-positive rate, nominally
# 0.05. Its standard error is sqrt(rate (1 - rate) / runs), about 0.0015 at
# 0.05 for the default 20,000 runs.
#
# Writes inst/extdata/false-positives.csv and prints the tables quoted in
# ?bayes_diff_test and the README. Runs on the future framework: on W
# workers it takes about 40 / W minutes.
#
#   Rscript data-raw/false-positives.R [RUNS] [WORKERS] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 20000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else parallelly::availableCores()
draws <- if (length(args) >= 3L && !is.na(args[3L])) args[3L] else 2000L
future::plan(future::multisession, workers = workers)

set.seed(20261222)
sizes <- c(4, 5, 10, 20, 50)
priors <- c("matching", "calibrated", "standard")
cells <- expand.grid(n = sizes, r = c(-0.5, 0, 0.5, 0.9), prior = priors,
                     standardized = c(TRUE, FALSE), stringsAsFactors = FALSE)
cells$rate <- NA_real_
cells$refused <- NA_integer_
for (k in seq_len(nrow(cells))) {
  fp <- bayes_diff_power(n = cells$n[k], r = cells$r[k], prior = cells$prior[k],
                         standardized = cells$standardized[k], nsim = runs, draws = draws,
                         progress = FALSE)
  cells$rate[k] <- fp$power
  cells$refused[k] <- fp$refused
  message(sprintf("%3d/%d n = %2d r = %4.1f %-10s %-5s %.4f", k, nrow(cells), cells$n[k],
                  cells$r[k], cells$prior[k], cells$standardized[k], fp$power))
}
cells$se <- sqrt(cells$rate * (1 - cells$rate) / runs)
cells$runs <- runs
cells$draws <- draws
utils::write.csv(cells, "inst/extdata/false-positives.csv", row.names = FALSE)

for (standardized in c(TRUE, FALSE)) {
  cat("\n", if (standardized) "z-scores" else "raw scores", "\n", sep = "")
  sub <- cells[cells$standardized == standardized, ]
  for (prior in priors) {
    p <- sub[sub$prior == prior, ]
    tab <- with(p, tapply(sprintf("%.3f", rate), list(sprintf("r = %4.1f", r), paste("n =", n)), c))
    cat(prior, "prior\n")
    print(noquote(tab[, paste("n =", sizes)]))
  }
}
cat(sprintf("standard error of each rate: %.4f to %.4f\n", min(cells$se), max(cells$se)))
