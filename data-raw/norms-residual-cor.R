# The false-positive rate of the difference test between two tasks, each
# against its published equation, by the correlation `r` it is given.
#
# The normative population: age from N(65, 10^2); two tasks that both fall
# with age, y_j = -0.0632 (age - 65) + e_j, with residual SDs 1 and
# residual correlation 0.3, so that the tasks' scores correlate 0.5 over
# the population (age explains 0.4 of each residual variance's worth).
# Each run draws one normative sample of N, fits both equations on age,
# publishes them with norms_equation(), and tests a patient drawn from the
# same population (age and scores) with the Bayesian difference test
# (z-scores, the default matching prior, two-sided, DRAWS draws) given
#   - norms_residual_cor() of the sample's correlation between the tasks,
#     which is the sample's residual correlation (checked to 1e-10),
#   - the sample's correlation between the tasks, as if it were the
#     residuals',
#   - r = 0.
# A further row takes the two equations from two independent normative
# samples, of N and N / 2, given the population's residual correlation
# 0.3: the conservative draw of norms_equation()'s help.
# A p-value below 0.05 is a false positive; standard error
# sqrt(rate (1 - rate) / runs), about 0.0034 at 0.05 for 4,000 runs.
# Also prints the large-sample rate 2 Phi(-1.96 sqrt((1 - r_a) / (1 - rho)))
# of a test that assumes r_a when the residuals correlate rho.
#
#   Rscript data-raw/norms-residual-cor.R [RUNS] [N] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 4000L
n <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else 50L
draws <- if (length(args) >= 3L && !is.na(args[3L])) args[3L] else 2000L
slope <- -sqrt(0.4) / 10
rho <- 0.3
factor <- chol(matrix(c(1, rho, rho, 1), 2))

population <- function(size) {
  age <- stats::rnorm(size, 65, 10)
  e <- matrix(stats::rnorm(2 * size), size) %*% factor
  data.frame(a = slope * (age - 65) + e[, 1], b = slope * (age - 65) + e[, 2], age = age)
}
equation <- function(data, task) {
  fit <- stats::lm(stats::reformulate("age", task), data = data)
  norms_equation(stats::coef(fit), sigma = stats::sigma(fit), n = nrow(data),
                 mean = c(age = mean(data$age)), sd = c(age = stats::sd(data$age)), task = task)
}
difference_p <- function(case, eqs, r) {
  bayes_diff_test(case, eqs, r = r, nsim = draws, keep.draws = FALSE, progress = FALSE)$p.value
}

one_run <- function() {
  data <- population(n)
  eqs <- list(a = equation(data, "a"), b = equation(data, "b"))
  r_y <- stats::cor(data$a, data$b)
  derived <- norms_residual_cor(eqs$a, eqs$b, r_y)
  fits <- stats::lm(cbind(a, b) ~ age, data = data)
  stopifnot(abs(derived - stats::cor(stats::residuals(fits))[1, 2]) < 1e-10)
  patient <- unlist(population(1))
  apart <- list(a = eqs$a, b = equation(population(n %/% 2), "b"))
  c(derived = difference_p(patient, eqs, derived), tasks = difference_p(patient, eqs, r_y),
    zero = difference_p(patient, eqs, 0), apart = difference_p(patient, apart, rho),
    r_y = r_y, r_res = derived)
}

set.seed(20270406)
d <- t(replicate(runs, suppressWarnings(one_run())))
rows <- c(derived = "norms_residual_cor() of the tasks' correlation",
          tasks = "the sample's correlation between the tasks",
          zero = "r = 0",
          apart = sprintf("two samples (n = %d and %d), r = %.1f", n, n %/% 2, rho))
rate <- colMeans(d[, names(rows)] < 0.05)
se <- sqrt(rate * (1 - rate) / runs)
cat(sprintf("normative samples of %d, %d runs, %d draws; mean sample correlations: tasks %.3f, residuals %.3f\n",
            n, runs, draws, mean(d[, "r_y"]), mean(d[, "r_res"])))
cat(sprintf("%-48s %.3f (%.3f)\n", rows, rate, se), sep = "")
large_n <- function(r_a, rho) 2 * stats::pnorm(-stats::qnorm(0.975) * sqrt((1 - r_a) / (1 - rho)))
cat(sprintf("large-sample rate assuming %.1f when the residuals correlate %.1f: %.3f\n",
            c(0.5, 0.7, 0), c(0.3, 0.4, 0.3), large_n(c(0.5, 0.7, 0), c(0.3, 0.4, 0.3))), sep = "")
