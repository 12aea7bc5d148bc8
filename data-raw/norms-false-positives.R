# The false-positive rate of a deficit test against a published regression
# equation, for patients far from the normative sample's mean age.
#
# Each run draws a normative sample of n people, age from N(65, 10^2) and a
# score 50 - 0.3 age + e, e ~ N(0, 4^2); fits the equation score ~ age by
# least squares and publishes it with norms_equation() (coefficients,
# standard error of estimate, n, the mean and SD of age). The patient is a
# member of the same population at age 65 + 10 k, k = 0, 2 or 3 (the
# population's mean age, 2 and 3 of its SDs above it), so a p-value below
# 0.05 (one-sided, "less") is a false positive. Each run's patient is
# tested by the regression t (deficit_test(method = "t")), the Bayesian
# test (deficit_test(), DRAWS draws) and the naive z, (y - yhat) / sigma
# referred to the standard normal. Standard error of a rate
# sqrt(rate (1 - rate) / runs): about 0.0022 at 0.05 for 10,000 runs.
#
# Writes inst/extdata/norms-false-positives.csv and prints the table
# quoted in ?norms_equation.
#
#   Rscript data-raw/norms-false-positives.R [RUNS] [WORKERS] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 10000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else 1L
draws <- if (length(args) >= 3L && !is.na(args[3L])) args[3L] else 2000L
future::plan(future::multisession, workers = workers)
ns <- asNamespace("kestrium")

tests <- c("regression t", "Bayesian", "naive z")

# The three p-values for one normative sample and one patient at `age0`.
one_run <- function(n, age0, draws) {
  age <- stats::rnorm(n, 65, 10)
  score <- 50 - 0.3 * age + stats::rnorm(n, 0, 4)
  b <- stats::cov(age, score) / stats::var(age)
  a <- mean(score) - b * mean(age)
  sigma <- sqrt(sum((score - a - b * age)^2) / (n - 2))
  eq <- norms_equation(c("(Intercept)" = a, age = b), sigma = sigma, n = n,
                       mean = c(age = mean(age)), sd = c(age = stats::sd(age)))
  case <- c(score = 50 - 0.3 * age0 + stats::rnorm(1, 0, 4), age = age0)
  c(deficit_test(case, eq, method = "t")$p.value,
    deficit_test(case, eq, nsim = draws, keep.draws = FALSE, progress = FALSE)$p.value,
    stats::pnorm((case[["score"]] - a - b * age0) / sigma))
}

set.seed(20270404)
cells <- expand.grid(k = c(0, 2, 3), n = c(20, 50, 100))
rates <- list()
for (j in seq_len(nrow(cells))) {
  n <- cells$n[j]
  k <- cells$k[j]
  groups <- split(seq_len(runs), ceiling(seq_len(runs) / ceiling(runs / 100)))
  # The package's simulation engine, one stream per group of runs; the
  # function uses this script's globals, so the futures look them up.
  p <- ns$run_elements(groups, function(g) {
    t(vapply(g, function(i) suppressWarnings(one_run(n, 65 + 10 * k, draws)), double(3)))
  }, globals = TRUE)
  p <- do.call(rbind, p)
  rate <- colMeans(p < 0.05)
  rates[[j]] <- data.frame(n = n, sds_from_mean_age = k, test = tests, rate = unname(rate),
                           se = unname(sqrt(rate * (1 - rate) / runs)), runs = runs,
                           draws = draws)
  message(sprintf("n = %d, %d SD done", n, k))
}
out <- do.call(rbind, rates)
utils::write.csv(out, "inst/extdata/norms-false-positives.csv", row.names = FALSE)
cell <- sprintf("%.3f (%.3f)", out$rate, out$se)
tab <- tapply(cell, list(sprintf("%-13s n = %3d", out$test, out$n),
                         sprintf("%d SD", out$sds_from_mean_age)), c)
print(noquote(tab[order(match(sub(" +n = .*", "", rownames(tab)), tests)), ]))
