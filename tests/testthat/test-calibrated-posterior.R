# The statistical meaning of the calibrated draws, checked against an
# independent sampler (kept out of the valgrind run: it is long there).

test_that("calibrated draws average to the reference-prior posterior's probability", {
  # An independent sampler of the same posterior: inverse-Wishart(n - 1, S)
  # proposals from stats::rWishart, weighted by sqrt(1 - rho^2). Given Sigma,
  # a'mu ~ N(a'm, a'Sigma a / n) for the statistic's linear form a, so the
  # draw's probability averaged over mu is Phi(a'(x - m) / sqrt(a'Sigma a (1 + 1/n))).
  f <- fixture_correlated
  set.seed(99)
  w <- stats::rWishart(200000, f$n - 1, solve(f$scale))
  x <- f$score - f$mean
  expected <- vapply(seq_len(dim(w)[3]), function(i) {
    s <- solve(w[, , i])
    rho <- s[2] / sqrt(s[1] * s[4])
    a <- c(1 / sqrt(s[1]), -1 / sqrt(s[4]))
    c(weight = sqrt(1 - rho^2), p = pnorm(sum(a * x) / sqrt((2 - 2 * rho) * (1 + 1 / f$n))))
  }, double(2))
  wt <- expected["weight", ]
  p_is <- sum(wt * expected["p", ]) / sum(wt)
  se_is <- sqrt(sum(wt^2 * (expected["p", ] - p_is)^2)) / sum(wt)

  set.seed(100)
  draws <- native_draws("DiffBayesCalibrated_C", f$n, 200000, 1, f$score, f$mean, f$scale)
  se <- sd(draws) / sqrt(length(draws))
  expect_lt(abs(mean(draws) - p_is), 4 * sqrt(se^2 + se_is^2))
  # and the standard prior's answer is measurably different here
  set.seed(100)
  standard <- native_draws("DiffBayesBatch_C", f$n, 200000, 1, f$score, f$mean, f$scale)
  expect_gt(abs(mean(standard) - p_is), 4 * sqrt(se^2 + se_is^2))
})
