# The error rates and power of case_comparison(): how often the
# between-patient test is below alpha, and how often the verdict is a
# double dissociation across the two patients, for three kinds of pairs:
#   healthy          both patients from the controls' population;
#   same deficit     both with a deficit of 3 SD on task 1 (their
#                    differences between the tasks equal in truth);
#   opposite         A with a deficit of 3 SD on task 1, B on task 2
#                    (a true double dissociation: power).
# Controls and patients are drawn from one bivariate normal population
# (unit SDs, correlation r), the patients shifted by their deficits.
# Each rate's standard error is sqrt(rate (1 - rate) / runs). For raw
# scores the between-patient test is exact, and its rate is set beside
# the noncentral t's: its power at a true contrast delta (in SDs of the
# healthy pairs' contrast, sqrt(2 (2 - 2 r))) is
# P(|T'(n - 1, delta)| > t(n - 1, 1 - alpha / 2)).
#
# Writes inst/extdata/case-comparison-errors.csv and prints the table
# quoted in ?case_comparison. Runs on the simulation engine (each group of
# data sets on its own random-number stream); one worker, about 5 CPU
# minutes at the defaults.
#
#   Rscript data-raw/case-comparison-errors.R [RUNS] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 1000L
draws <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else 1000L
future::plan(future::sequential)
alpha <- 0.05
deficit <- 3

shifts <- list(healthy = list(a = c(0, 0), b = c(0, 0)),
               "same deficit" = list(a = c(-deficit, 0), b = c(-deficit, 0)),
               opposite = list(a = c(-deficit, 0), b = c(0, -deficit)))

one_pair <- function(n, r, standardized, shift) {
  L <- chol(matrix(c(1, r, r, 1), 2L))
  x <- matrix(stats::rnorm(2L * (n + 2L)), ncol = 2L) %*% L
  controls <- x[seq_len(n), , drop = FALSE]
  colnames(controls) <- c("t1", "t2")
  a <- stats::setNames(x[n + 1L, ] + shift$a, c("t1", "t2"))
  b <- stats::setNames(x[n + 2L, ] + shift$b, c("t1", "t2"))
  res <- suppressWarnings(case_comparison(a, b, controls, standardized = standardized,
                                          alpha = alpha, nsim = draws, progress = FALSE,
                                          keep.draws = FALSE))
  c(between = res$between$p.value < alpha,
    double = res$verdict == "double dissociation across the two patients")
}

set.seed(20261225)
cells <- expand.grid(pairs = names(shifts), n = c(5, 10, 20), r = 0.5,
                     standardized = c(TRUE, FALSE), stringsAsFactors = FALSE)
cells$between <- NA_real_
cells$double <- NA_real_
for (k in seq_len(nrow(cells))) {
  cell <- cells[k, ]
  hits <- kestrium:::simulate_on_future(runs, function(i) {
    one_pair(cell$n, cell$r, cell$standardized, shifts[[cell$pairs]])
  }, c(between = 0, double = 0))
  cells$between[k] <- mean(hits[, "between"])
  cells$double[k] <- mean(hits[, "double"])
  message(sprintf("%-13s n = %2d z = %-5s between %.3f double %.3f", cell$pairs, cell$n,
                  cell$standardized, cells$between[k], cells$double[k]))
}
contrast <- vapply(shifts, function(s) (s$a[1L] - s$a[2L]) - (s$b[1L] - s$b[2L]), double(1))
delta <- contrast[cells$pairs] / sqrt(2 * (2 - 2 * cells$r))
crit <- stats::qt(1 - alpha / 2, cells$n - 1)
cells$exact <- ifelse(cells$standardized, NA_real_,
                      stats::pt(-crit, cells$n - 1, delta) +
                        stats::pt(crit, cells$n - 1, delta, lower.tail = FALSE))
cells$se <- sqrt(cells$between * (1 - cells$between) / runs)
cells$double.se <- sqrt(cells$double * (1 - cells$double) / runs)
cells$runs <- runs
cells$draws <- draws
utils::write.csv(cells, "inst/extdata/case-comparison-errors.csv", row.names = FALSE)
shown <- cells
shown$between <- sprintf("%.3f (%.3f)", cells$between, cells$se)
shown$double <- sprintf("%.3f (%.3f)", cells$double, cells$double.se)
shown$exact <- ifelse(is.na(cells$exact), "", sprintf("%.3f", cells$exact))
print(shown[c("pairs", "standardized", "n", "between", "exact", "double")], row.names = FALSE)
