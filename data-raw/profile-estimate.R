# How the profile test's estimates of the abnormality (the percentage of
# the control population with a more unusual profile) cover the truth, by
# simulation; writes inst/extdata/profile-estimate.csv. Every figure is a
# proportion of simulated data sets, with its binomial standard error.
#
# A case and n controls are drawn from one population of k tasks with
# equal correlations r = 0.5; the case's true percentage is that at its
# population distance e' R^-1 e. For each data set, from profile_test()'s
# result:
#   conf covers     the noncentral-F 95% confidence interval holds the truth
#   estimate below  the median-unbiased estimate (the noncentrality at which
#                   the observed F is the noncentral F's median) is below it
#   estimate above  ... above it (at 100%, where the observed F is below
#                   the central F's median, the estimate is above any truth)
#   estimate 100%   the estimate is 100%
#   posterior below the posterior median of the percentage is below it
#   cred covers     the posterior's 95% credible interval holds it
# k = 3, 5, 8 tasks, n = 10, 20, 30 controls, `reps` data sets per cell,
# the posterior from `draws` draws per data set.
#
# Run from the package root with kestrium installed:
#   Rscript data-raw/profile-estimate.R [reps draws]
# The shipped figures: 2000 2000 (about 10 minutes on one core). The
# confidence interval and the estimate are exact: they take no draws.
library(kestrium)
ns <- asNamespace("kestrium")
future::plan(future::sequential)

args <- as.integer(commandArgs(trailingOnly = TRUE))
reps <- if (length(args) >= 1L) args[1L] else 2000L
draws <- if (length(args) >= 2L) args[2L] else 2000L
r <- 0.5
set.seed(20270815)

measures <- c("conf covers", "estimate below", "estimate above", "estimate 100%",
              "posterior below", "cred covers")

one_data_set <- function(k, n, R, U) {
  e <- matrix(stats::rnorm((n + 1L) * k), n + 1L) %*% U
  colnames(e) <- paste0("t", seq_len(k))
  truth <- ns$percent_more_unusual(drop(crossprod(e[1L, ], solve(R, e[1L, ]))), k)
  s <- ns$profile_setup(e[1L, ], e[-1L, , drop = FALSE], NULL, NULL, NULL, NULL, NULL, FALSE)
  run <- list(conf.level = 0.95, nsim = draws, keep.draws = TRUE, progress = FALSE)
  t <- ns$run_test(ns$profile_description(s, run, ""))
  est <- t$estimate[[1L]]
  post <- t$posterior
  c(t$conf.int[1L] <= truth && truth <= t$conf.int[2L], est < truth, est > truth, est == 100,
    post$median < truth, post$cred.int[1L] <= truth && truth <= post$cred.int[2L])
}

rows <- list()
for (k in c(3L, 5L, 8L)) for (n in c(10L, 20L, 30L)) {
  R <- matrix(r, k, k)
  diag(R) <- 1
  U <- chol(R)
  out <- ns$simulate_on_future(reps, function(i) one_data_set(k, n, R, U), double(length(measures)))
  rate <- colMeans(out)
  rows[[length(rows) + 1L]] <- data.frame(k = k, n = n, what = measures, rate = round(rate, 4L),
                                          se = round(sqrt(rate * (1 - rate) / reps), 4L),
                                          reps = reps, draws = draws)
}
table <- do.call(rbind, rows)
print(table, row.names = FALSE)
utils::write.csv(table, "inst/extdata/profile-estimate.csv", row.names = FALSE)
