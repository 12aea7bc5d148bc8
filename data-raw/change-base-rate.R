# The calibration of change_test()'s at_least for healthy cases; writes
# inst/extdata/change-base-rate.csv.
#
# The population: k tasks at two times, standard normal, with the same
# task's two times correlated 0.7, two tasks at the same time 0.4 and two
# tasks at different times 0.28. Each data set draws n controls seen twice
# and one healthy case from it; the case's unusual changes are counted by
# the regression t at alpha = 0.05 (method = "t", without adjustment and
# with Holm's), and at_least (from `draws` predictive draws) is read as a
# p-value for that count: the rate is the share of data sets with
# at_least below 5%, with its binomial standard error
# sqrt(rate (1 - rate) / reps). Two predictives are judged on the same
# data sets and counts:
#   regression   the package's: a multivariate t on n - m - 3 degrees of
#                freedom, under which each task's regression t of a new
#                control is t(n - m - 2), the patient's criterion;
#   standard     the posterior predictive under |Sigma|^(-(q + 1) / 2), a
#                multivariate t on n - m - q (q = 2k scores), for comparison.
# Each data set also gives the share of the regression predictive's draws
# with an unusual change on the first task (its mean over the data sets,
# `task rate`, should be alpha).
#
# Run from the package root against the installed package:
#   R_LIBS=build/R-library Rscript data-raw/change-base-rate.R [reps draws]
# The shipped figures: 3000 2000 (about 6 minutes on one core).
library(kestrium)
ns <- asNamespace("kestrium")
args <- as.integer(commandArgs(trailingOnly = TRUE))
reps <- if (length(args) >= 1L) args[1L] else 3000L
draws <- if (length(args) >= 2L) args[2L] else 2000L
alpha <- 0.05
set.seed(20270713)

population <- function(k) {
  R <- matrix(0.28, 2L * k, 2L * k)
  first <- seq(1L, 2L * k, by = 2L)
  R[first, first] <- 0.4
  R[first + 1L, first + 1L] <- 0.4
  R[cbind(first, first + 1L)] <- 0.7
  R[cbind(first + 1L, first)] <- 0.7
  diag(R) <- 1
  chol(R)
}

# at_least (as a share) of the predictive with `nu` degrees of freedom.
share_at_least <- function(plan, settings, nu, changes, deficit) {
  joint <- plan$joint
  joint$nu <- nu
  predictive <- ns$predictive_changes(joint, numeric(0))
  criteria <- ns$change_criteria(plan, deficit, settings, predictive$location)
  counts <- ns$count_unusual(ns$predictive_draws(predictive, draws, criteria$basis), criteria,
                             joint$n - 2L, alpha, settings$adjust)
  list(at_least = mean(counts >= changes), task = mean(t[, 1L] < stats::qt(alpha, joint$n - 2L)))
}

rows <- list()
for (k in c(3L, 5L)) for (n in c(15L, 30L)) for (adjust in c("none", "holm")) {
  U <- population(k)
  tasks <- paste0("t", seq_len(k))
  cols <- ns$time_columns(tasks, c("_1", "_2"))
  deficit <- stats::setNames(rep("lower", k), tasks)
  settings <- ns$change_settings("t", "lower", alpha, adjust, 0.95, draws, FALSE, NULL,
                                 c("_1", "_2"))
  below <- matrix(FALSE, reps, 2L, dimnames = list(NULL, c("regression", "standard")))
  task <- double(reps)
  for (b in seq_len(reps)) {
    x <- matrix(stats::rnorm((n + 1L) * 2L * k), n + 1L) %*% U
    colnames(x) <- cols
    ctl <- as.data.frame(x[-1L, , drop = FALSE])
    case <- x[1L, ]
    # (a decision within the Monte Carlo error of alpha is warned of; the figures stand)
    res <- suppressWarnings(change_test(case, ctl, method = "t", adjust = adjust, nsim = draws,
                                        progress = FALSE))
    below[b, "regression"] <- res$at_least < 100 * alpha
    plan <- ns$change_plan(case, tasks, ctl, NULL, NULL, NULL, NULL, settings)
    reg <- share_at_least(plan, settings, n - 3L, res$changes, deficit)
    task[b] <- reg$task
    std <- share_at_least(plan, settings, n - 2L * k, res$changes, deficit)
    below[b, "standard"] <- std$at_least < alpha
  }
  rate <- colMeans(below)
  rows[[length(rows) + 1L]] <- data.frame(
    k = k, n = n, adjust = adjust, predictive = colnames(below), rate = round(rate, 4L),
    se = round(sqrt(rate * (1 - rate) / reps), 4L),
    task_rate = c(round(mean(task), 4L), NA), task_se = c(round(stats::sd(task) / sqrt(reps), 4L), NA),
    reps = reps, draws = draws, alpha = alpha, stringsAsFactors = FALSE)
  message(sprintf("k = %d, n = %d, %s: at_least < 5%% in %.3f (regression), %.3f (standard); task rate %.4f",
                  k, n, adjust, rate[["regression"]], rate[["standard"]], mean(task)))
}
out <- do.call(rbind, rows)
print(out, row.names = FALSE)
utils::write.csv(out, "inst/extdata/change-base-rate.csv", row.names = FALSE)
