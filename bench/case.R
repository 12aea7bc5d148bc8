# The benchmark's case: the package's example data, z-score difference, and
# its first task alone for the deficit.
local({
  ctl <- kestrium::memory_controls
  x <- unname(kestrium::memory_case)
  n <- nrow(ctl)
  s <- apply(ctl, 2, sd)
  r <- cor(ctl)[1, 2]
  z <- (x - colMeans(ctl)) / s
  bench_case <<- list(
    n = n, score = x, mean = unname(colMeans(ctl)),
    scale = (n - 1) * unname(cov(ctl)),
    effect = unname((z[1] - z[2]) / sqrt(2 - 2 * r)),
    # The calibrated prior's acceptance rate for this sample,
    # E[sqrt(1 - rho^2)] over inverse-Wishart(n - 1, S) proposals.
    accept = local({
      set.seed(99)
      w <- stats::rWishart(1e5, n - 1, solve((n - 1) * unname(cov(ctl))))
      mean(sqrt(1 - w[1, 2, ]^2 / (w[1, 1, ] * w[2, 2, ])))
    }),
    # The matching prior's, E[(1 - rho^2)^(1/4)] over inverse-Wishart(n - 1.5, S)
    # proposals (rho of Sigma = W^-1 is minus that of W; only rho^2 enters).
    accept_matching = local({
      set.seed(98)
      w <- stats::rWishart(1e5, n - 1.5, solve((n - 1) * unname(cov(ctl))))
      mean((1 - w[1, 2, ]^2 / (w[1, 1, ] * w[2, 2, ]))^(1 / 4))
    })
  )
  # Covariate-like constants for the same two tasks: two fewer degrees of
  # freedom, a centre away from the means and the divisor 1 / sqrt(h) of a
  # leverage h = 0.09.
  bench_covariates <<- list(df = n - 2, centre = unname(colMeans(ctl)) + c(1.5, -2),
                            divisor = 1 / sqrt(0.09))
  # The deficit on the first task alone, without covariates.
  s1 <- unname(s[1])
  bench_deficit <<- list(
    n = n, score = x[1], mean = unname(colMeans(ctl))[1], scale = (n - 1) * s1^2,
    effect = (x[1] - unname(colMeans(ctl))[1]) / s1
  )
})

# The profile of k tasks: a control sample of n = 30 on k tasks with
# correlations 0.5^|i - j| (its sums of squares and products, means, df = n
# + k - 2) and a case 1.5 SD below the means on every second task; q0 the
# case's squared Mahalanobis distance from the sample, for the floor's tail.
bench_profile <- function(k, n = 30L) {
  set.seed(700 + k)
  r <- 0.5^abs(outer(seq_len(k), seq_len(k), "-"))
  y <- matrix(stats::rnorm(n * k), n) %*% chol(r)
  m <- colMeans(y)
  s <- stats::cov(y)
  x <- m - 1.5 * sqrt(diag(s)) * (seq_len(k) %% 2)
  list(k = as.integer(k), n = n, df = n + k - 2, score = x, mean = m, scale = (n - 1) * s,
       divisor = sqrt(n), q0 = drop(t(x - m) %*% solve(s, x - m)))
}
