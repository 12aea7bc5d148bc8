# The statistical meaning of the one-task deficit draws without covariates
# (df = n - 1, scale = (n - 1) s^2, divisor = sqrt(n)), checked against the
# classical distributions they must reproduce.
#
# With C ~ chi2(n - 1) and z ~ N(0, 1), a draw is sigma = s sqrt((n - 1) / C),
# mu = m + sigma z / sqrt(n) and Q = (x - mu) / sigma, so with c = (x - m) / s
#
#   sqrt(n) Q = c sqrt(n) sqrt(C / (n - 1)) - z.
#
# Averaged over mu given sigma, Phi(Q) is P(Y < x) for Y ~ N(m, sigma^2 (1 +
# 1/n)), and averaged over sigma that is the t probability
# P(t(n - 1) < c / sqrt((n + 1) / n)). And P(sqrt(n) Q >= d) =
# P((z + d) / sqrt(C / (n - 1)) <= c sqrt(n)) = pt(c sqrt(n), n - 1, ncp = d):
# the quantiles of Q are the noncentral-t limits of the effect size.

deficit_samples <- list(
  list(n = 20, x = 1.9, m = 0.3, s = sqrt(1.2)),
  list(n = 6, x = -2.4, m = 0.5, s = 0.8)
)

deficit_draws <- function(k, nsim, seed) {
  set.seed(seed)
  native_deficit(k$n - 1, nsim, k$x, k$m, (k$n - 1) * k$s^2, sqrt(k$n))
}

test_that("the mean of the deficit draws is the classical t probability", {
  for (k in deficit_samples) {
    draws <- deficit_draws(k, 200000, 5)$prob
    want <- pt((k$x - k$m) / (k$s * sqrt((k$n + 1) / k$n)), k$n - 1)
    se <- sd(draws) / sqrt(length(draws))
    expect_lt(abs(mean(draws) - want), 4 * se, label = paste("n =", k$n))
  }
})

test_that("the 2.5 and 97.5 % quantiles of Q are the noncentral-t limits", {
  nsim <- 200000
  for (k in deficit_samples) {
    c_hat <- (k$x - k$m) / k$s
    # P(Q >= q) = pt(c sqrt(n), n - 1, ncp = q sqrt(n)), decreasing in q.
    upper <- function(q) pt(c_hat * sqrt(k$n), k$n - 1, ncp = q * sqrt(k$n))
    # The root is searched for around the normal approximation to the
    # quantile, within two of Q's approximate standard deviations.
    sd_q <- sqrt(1 / k$n + c_hat^2 / (2 * (k$n - 1)))
    limit <- function(p) {
      around <- c_hat + stats::qnorm(p) * sd_q
      stats::uniroot(function(q) upper(q) - (1 - p), around + c(-2, 2) * sd_q,
                     tol = 1e-10)$root
    }
    q <- deficit_draws(k, nsim, 6)$effect
    for (p in c(0.025, 0.975)) {
      want <- limit(p)
      # A sample quantile's standard error is sqrt(p (1 - p) / nsim) / f(q_p),
      # with f the density of Q there (the derivative of 1 - upper()).
      h <- 1e-4
      density <- (upper(want - h) - upper(want + h)) / (2 * h)
      se <- sqrt(p * (1 - p) / nsim) / density
      got <- stats::quantile(q, p, names = FALSE)
      expect_lt(abs(got - want), 4 * se, label = paste("n =", k$n, "p =", p))
    }
  }
})
