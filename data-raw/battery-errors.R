# Error rates of the battery's tests by simulation; writes
# inst/extdata/battery-errors.csv. Every rate is a proportion of simulated
# data sets, with its binomial standard error.
#
#   profile   Hotelling's profile test (exact, F): the share of cases drawn
#             from the control population called unusual at alpha = 0.05,
#             k = 3, 5, 10 tasks, n = 10, 20, 50 controls, equal
#             correlations 0.3 and 0.7, without and with one covariate
#             (cells with k >= n - m - 1 are refused by the test and left
#             out). `reps_profile` data sets per cell.
#   mean      the posterior mean of the percentage more unusual (from the
#             profile's draws), used as a p-value: the share of the same
#             null cases with a mean below 5%; with it the coverage of the
#             95% confidence interval (noncentral F) and of the 95% credible
#             interval (the draws' quantiles) of the true percentage.
#             k = 3 and 5, n = 6 (k = 3 only), 10, 20, r = 0.5.
#             `reps_draws` data sets of `draws` posterior draws per cell.
#   familywise the share of healthy cases with at least one deficit among
#             k tasks by the modified t-test at alpha = 0.05, without
#             adjustment and with Holm's and Benjamini and Hochberg's,
#             k = 3, 5, 10, n = 20, r = 0.3 and 0.7. `reps_profile` per cell.
#   at_least  the calibration of at_least for healthy cases (the deficits
#             counted by the modified t-test, method = "frequentist"): the
#             share of cases with at_least below 5%, without adjustment and
#             with Holm's, k = 5 and 8, n = 20 and 30, r = 0.5.
#             `reps_draws` data sets of `draws` predictive draws per cell.
#
# Run from the package root with kestrium installed:
#   Rscript data-raw/battery-errors.R [reps_profile reps_draws draws]
# The shipped figures: 10000 2000 2000 (about 5 minutes on one core).
library(kestrium)
ns <- asNamespace("kestrium")
args <- as.integer(commandArgs(trailingOnly = TRUE))
reps_profile <- if (length(args) >= 1L) args[1L] else 10000L
reps_draws <- if (length(args) >= 2L) args[2L] else 2000L
draws <- if (length(args) >= 3L) args[3L] else 2000L
alpha <- 0.05
set.seed(20270612)

# A control sample of n and a case from the same population: k tasks with
# equal correlations r, and with m = 1 a covariate on which every task
# rises by 0.5 SD per SD.
simulate_data <- function(k, n, r, m) {
  R <- matrix(r, k, k)
  diag(R) <- 1
  U <- chol(R)
  e <- matrix(stats::rnorm((n + 1L) * k), n + 1L) %*% U
  if (m == 0L) {
    y <- e
    colnames(y) <- paste0("t", seq_len(k))
    return(list(controls = y[-1L, , drop = FALSE], case = y[1L, ], covariates = NULL))
  }
  x <- stats::rnorm(n + 1L)
  y <- cbind(e + 0.5 * x, x)
  colnames(y) <- c(paste0("t", seq_len(k)), "x")
  list(controls = y[-1L, , drop = FALSE], case = y[1L, ], covariates = "x")
}

setup_of <- function(d) {
  ns$profile_setup(d$case, d$controls, NULL, NULL, NULL, NULL, d$covariates, FALSE)
}

rate <- function(hits, reps) c(rate = mean(hits), se = sqrt(mean(hits) * (1 - mean(hits)) / reps))

rows <- list()
add <- function(part, k, n, r, m, adjust, what, hits) {
  v <- rate(hits, length(hits))
  rows[[length(rows) + 1L]] <<- data.frame(part = part, k = k, n = n, r = r, m = m,
                                           adjust = adjust, what = what, rate = v[["rate"]],
                                           se = v[["se"]], reps = length(hits))
}

# The profile test's false positives.
for (m in 0:1) for (r in c(0.3, 0.7)) for (k in c(3L, 5L, 10L)) for (n in c(10L, 20L, 50L)) {
  if (k >= n - m - 1L) next
  p <- vapply(seq_len(reps_profile), function(i) {
    s <- setup_of(simulate_data(k, n, r, m))
    ns$profile_statistics(s$model, s$case)$p.value
  }, double(1))
  add("profile", k, n, r, m, "none", "p < alpha", p < alpha)
}

# The posterior mean as a p-value, and the intervals' coverage. The true
# percentage of a case is that at its population distance e' R^-1 e.
for (k in c(3L, 5L)) for (n in c(6L, 10L, 20L)) {
  if (k >= n - 1L) next
  r <- 0.5
  R <- matrix(r, k, k)
  diag(R) <- 1
  out <- vapply(seq_len(reps_draws), function(i) {
    d <- simulate_data(k, n, r, 0L)
    truth <- ns$percent_more_unusual(drop(crossprod(d$case, solve(R, d$case))), k)
    s <- setup_of(d)
    run <- list(conf.level = 0.95, nsim = draws, keep.draws = TRUE, progress = FALSE)
    t <- ns$profile_result(s, run, "")$test
    c(mean = t$percent.mean < 100 * alpha,
      conf = t$conf.int[1L] <= truth && truth <= t$conf.int[2L],
      cred = t$cred.int[1L] <= truth && truth <= t$cred.int[2L])
  }, double(3))
  add("mean", k, n, r, 0L, "none", "posterior mean < 5%", out["mean", ] == 1)
  add("mean", k, n, r, 0L, "none", "confidence interval covers", out["conf", ] == 1)
  add("mean", k, n, r, 0L, "none", "credible interval covers", out["cred", ] == 1)
}

# The family-wise rate of at least one deficit.
for (r in c(0.3, 0.7)) for (k in c(3L, 5L, 10L)) {
  n <- 20L
  counts <- vapply(seq_len(reps_profile), function(i) {
    s <- setup_of(simulate_data(k, n, r, 0L))
    deficit <- rep("lower", k)
    vapply(c("none", "holm", "BH"), function(a) {
      ns$control_deficits(matrix(s$case), s$model, deficit, alpha, a)
    }, double(1))
  }, double(3))
  for (a in c("none", "holm", "BH")) add("familywise", k, n, r, 0L, a, "at least one deficit",
                                         counts[a, ] >= 1)
}

# The calibration of at_least.
for (k in c(5L, 8L)) for (n in c(20L, 30L)) for (a in c("none", "holm")) {
  r <- 0.5
  below <- vapply(seq_len(reps_draws), function(i) {
    s <- setup_of(simulate_data(k, n, r, 0L))
    deficit <- rep("lower", k)
    observed <- ns$control_deficits(matrix(s$case), s$model, deficit, alpha, a)
    judge <- function(scores) ns$control_deficits(scores, s$model, deficit, alpha, a) >= observed
    at_least <- ns$profile_draws(s, draws, judge)$hits / draws
    at_least < alpha
  }, logical(1))
  add("at_least", k, n, r, 0L, a, "at_least < 5%", below)
}

table <- do.call(rbind, rows)
table$rate <- round(table$rate, 4L)
table$se <- round(table$se, 4L)
print(table, row.names = FALSE)
utils::write.csv(table, "inst/extdata/battery-errors.csv", row.names = FALSE)
