# The false-positive rate of the tests with covariates, at alpha = 0.05.
#
# For n controls and m covariates, each simulated data set draws the
# covariates of the controls and of the case from N(0, 1) (independent),
# and two task scores y = B'x + e with B = 0.5 for every covariate and e
# from a bivariate normal with SDs 1 and correlation 0.5, the case's from
# the same model: the case is not unusual at its covariates, so the share
# of p-values below 0.05 is the false-positive rate, nominally 0.05. Each
# data set is tested by the Bayesian deficit test and the regression t on
# task 1 (one-sided, "less"), and by the difference test on both
# statistics under every prior (two-sided). Standard error
# sqrt(rate (1 - rate) / runs), about 0.0022 at 0.05 for 10,000 runs.
#
# Writes inst/extdata/covariate-false-positives.csv and prints the table
# quoted in ?deficit_test and ?bayes_diff_test. On the future framework:
# about 10 / W minutes on W workers.
#
#   Rscript data-raw/covariate-false-positives.R [RUNS] [WORKERS] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 10000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else parallelly::availableCores()
draws <- if (length(args) >= 3L && !is.na(args[3L])) args[3L] else 2000L
future::plan(future::multisession, workers = workers)
ns <- asNamespace("kestrium")

tests <- c("deficit, Bayesian", "deficit, regression t",
           "z-scores, matching", "z-scores, calibrated", "z-scores, standard",
           "raw, standard", "raw, matching", "raw, calibrated")

# The p-values of every test for one simulated data set.
one_data_set <- function(n, m, draws) {
  factor <- chol(matrix(c(1, 0.5, 0.5, 1), 2))
  x <- matrix(stats::rnorm(n * m), n)
  y <- 0.5 * rowSums(x) + matrix(stats::rnorm(2 * n), n) %*% factor
  xs <- stats::rnorm(m)
  ys <- 0.5 * sum(xs) + drop(stats::rnorm(2) %*% factor)
  covs <- paste0("x", seq_len(m))
  controls <- data.frame(a = y[, 1], b = y[, 2], x)
  names(controls)[-(1:2)] <- covs
  case <- stats::setNames(c(ys, xs), c("a", "b", covs))
  p <- stats::setNames(rep(NA_real_, length(tests)), tests)
  p[["deficit, Bayesian"]] <- ns$deficit_test(case[c("a", covs)], controls[c("a", covs)],
                                              covariates = covs, nsim = draws,
                                              keep.draws = TRUE, progress = FALSE)$p.value
  p[["deficit, regression t"]] <- ns$deficit_test(case[c("a", covs)], controls[c("a", covs)],
                                                  covariates = covs, method = "t")$p.value
  for (t in tests[-(1:2)]) {
    parts <- strsplit(t, ", ")[[1]]
    p[[t]] <- ns$bayes_diff_test(case, controls, covariates = covs,
                                 standardized = parts[1] == "z-scores", prior = parts[2],
                                 nsim = draws, progress = FALSE)$p.value
  }
  p
}

set.seed(20261222)
cells <- expand.grid(n = c(10, 20), m = c(1, 2))
rates <- list()
for (k in seq_len(nrow(cells))) {
  n <- cells$n[k]
  m <- cells$m[k]
  groups <- split(seq_len(runs), ceiling(seq_len(runs) / ceiling(runs / 200)))
  # The package's simulation engine: each group its own stream; the
  # function uses this script's globals, so the futures look them up.
  p <- ns$run_elements(groups, function(g) {
    t(vapply(g, function(i) suppressWarnings(one_data_set(n, m, draws)), double(length(tests))))
  }, globals = TRUE)
  p <- do.call(rbind, p)
  rate <- colMeans(p < 0.05)
  rates[[k]] <- data.frame(n = n, covariates = m, test = tests, rate = unname(rate),
                           se = unname(sqrt(rate * (1 - rate) / runs)), runs = runs,
                           draws = draws)
  message(sprintf("n = %d, m = %d done", n, m))
}
out <- do.call(rbind, rates)
utils::write.csv(out, "inst/extdata/covariate-false-positives.csv", row.names = FALSE)
tab <- with(out, tapply(sprintf("%.3f", rate), list(test, sprintf("n = %d, m = %d", n, covariates)), c))
print(noquote(tab[tests, ]))
cat(sprintf("standard error of each rate: %.4f to %.4f\n", min(out$se), max(out$se)))
