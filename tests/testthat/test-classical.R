# The classical single-case tests: the modified t-test with its noncentral-t
# intervals (classical_deficit()) and the revised standardized difference
# test (rsdt()).

deficit_cases <- data.frame(
  x      = c(2,     -1.3,  10,   0.4,  -7,    3),
  centre = c(5,      0,     8.5, 0.1,  -2,   -1),
  s      = c(2,      1,     3,   0.5,   1.5,  4),
  h      = c(1 / 9,  0.1,  0.35, 1 / 40, 0.6, 1 / 5),
  df     = c(8,      9,    12,   39,    20,   4)
)

alpha_of <- function(conf.level) (1 - conf.level) / 2

test_that("the modified t and its p-values follow the closed forms", {
  # By hand for the first case: t = (2 - 5) / (2 sqrt(1 + 1/9)) = -1.5 sqrt(0.9).
  first <- classical_deficit(2, 5, 2, 1 / 9, 8, alternative = "less")
  expect_equal(first$statistic, -1.423025, tolerance = 1e-6)
  expect_equal(first$effect, -1.5)
  expect_identical(first$parameter, 8L)

  for (i in seq_len(nrow(deficit_cases))) {
    k <- deficit_cases[i, ]
    t <- (k$x - k$centre) / (k$s * sqrt(1 + k$h))
    below <- pt(t, k$df)
    above <- pt(t, k$df, lower.tail = FALSE)
    expected <- list(
      less = list(p = below, below = TRUE, percent = 100 * below),
      greater = list(p = above, below = FALSE, percent = 100 * above),
      two.sided = list(p = min(1, 2 * min(below, above)), below = t <= 0,
                       percent = 100 * min(below, above))
    )
    for (alt in names(expected)) {
      res <- classical_deficit(k$x, k$centre, k$s, k$h, k$df, alternative = alt)
      e <- expected[[alt]]
      expect_equal(res$statistic, t, tolerance = 1e-14)
      expect_equal(res$effect, (k$x - k$centre) / k$s, tolerance = 1e-14)
      expect_equal(res$p.value, e$p, tolerance = 1e-12)
      expect_identical(res$below, e$below)
      expect_equal(res$percent, e$percent, tolerance = 1e-12)
    }
  }
})

test_that("without covariates it is the test on the control mean and SD", {
  controls <- c(12, 15, 9, 14, 11, 13, 10, 16)
  n <- length(controls)
  m <- mean(controls)
  s <- sd(controls)
  res <- classical_deficit(6, m, s, 1 / n, n - 1, alternative = "less", conf.level = 0.9)
  expect_equal(res$statistic, (6 - m) / (s * sqrt((n + 1) / n)))
  expect_equal(res$p.value, pt((6 - m) / (s * sqrt((n + 1) / n)), n - 1))
  # the effect-size limits are d / sqrt(n), with pt(c sqrt(n), n - 1, d) = 0.95 and 0.05
  d <- res$effect.int * sqrt(n)
  c_obs <- (6 - m) / s
  expect_equal(pt(c_obs * sqrt(n), n - 1, ncp = d), c(0.95, 0.05), tolerance = 1e-9)
})

test_that("the interval limits solve the noncentral t equations and are ordered", {
  for (conf.level in c(0.95, 0.8, 0.999)) {
    a <- alpha_of(conf.level)
    for (i in seq_len(nrow(deficit_cases))) {
      k <- deficit_cases[i, ]
      lower <- classical_deficit(k$x, k$centre, k$s, k$h, k$df, "less", conf.level)
      upper <- classical_deficit(k$x, k$centre, k$s, k$h, k$df, "greater", conf.level)
      lim <- lower$effect.int
      q <- lower$effect / sqrt(k$h)
      expect_lt(lim[1], lim[2])
      expect_equal(pt(q, k$df, ncp = lim / sqrt(k$h)), c(1 - a, a), tolerance = 1e-9)
      # the point estimate lies inside its interval
      expect_true(lim[1] < lower$effect && lower$effect < lim[2])
      # the same limits on either side; the percentages below and above the case
      expect_equal(upper$effect.int, lim)
      expect_equal(lower$percent.int, 100 * pnorm(lim))
      expect_equal(upper$percent.int, 100 * pnorm(-rev(lim)))
      for (res in list(lower, upper)) {
        expect_lt(res$percent.int[1], res$percent.int[2])
        expect_true(res$percent.int[1] < res$percent && res$percent < res$percent.int[2])
      }
    }
  }
})

test_that("c = 0 gives limits symmetric about 0 and percentages about 50", {
  for (h in c(1 / 5, 1 / 30, 0.7)) {
    for (df in c(1, 4, 29, 2000)) {
      res <- classical_deficit(3, 3, 2, h, df, alternative = "two.sided", conf.level = 0.9)
      # P(T'(df, d) <= 0) = Phi(-d), whatever df
      expect_equal(res$effect.int, c(-1, 1) * qnorm(0.95) * sqrt(h), tolerance = 1e-9)
      expect_equal(res$percent, 50)
      expect_equal(res$p.value, 1)
      expect_true(res$below)
      expect_equal(sum(res$percent.int), 100, tolerance = 1e-9)
    }
  }
})

test_that("a case's mirror image has the mirrored limits, in and beyond pt()'s range", {
  for (effect in c(0.3, 2, 15, 40)) {
    for (df in c(3, 9, 2500)) {
      up <- classical_deficit(effect, 0, 1, 0.1, df)
      down <- classical_deficit(-effect, 0, 1, 0.1, df)
      expect_equal(down$effect.int, -rev(up$effect.int), tolerance = 1e-9)
      expect_equal(down$percent.int, up$percent.int, tolerance = 1e-9)
      expect_equal(down$p.value, up$p.value)
      expect_false(up$below)
      expect_true(down$below)
    }
  }
})

# pt() with a noncentrality is used only for |ncp| <= 37.62 and df <= 1,000;
# elsewhere the probability is a quadrature. The checks: the quadrature
# agrees with pt() inside that range, agrees with simulation beyond it, and
# the limits pass smoothly across both bounds.

test_that("the quadrature agrees with pt() where pt() is accurate", {
  for (df in c(1, 4, 30, 300, 1000)) {
    for (d in c(-37.6, -20, -3, 0.5, 8, 30, 37.6)) {
      spread <- sqrt(1 + d^2 / (2 * df))
      for (z in c(-3, -1, 0, 2)) {
        q <- if (df < 5) d * (1 + z / 5) else d + z * spread
        for (lower in c(TRUE, FALSE)) {
          expect_lt(abs(noncentral_t_integral(q, df, d, lower) -
                          pt(q, df, ncp = d, lower.tail = lower)), 1e-9)
        }
      }
    }
  }
})

test_that("beyond pt()'s range the probabilities and limits agree with simulation", {
  # 1e6 draws of T' = (Z + d) / sqrt(W / df); the standard error of a
  # proportion p is sqrt(p (1 - p) / 1e6), at most 5e-4, and 4 of them are
  # allowed. pt() itself is off by 0.016, 0.023 and 0.023 at the three
  # points, the last two within |ncp| <= 37.62 but at df = 30,000.
  set.seed(11)
  draws <- function(df, d, n = 1e6) (rnorm(n) + d) / sqrt(rchisq(n, df) / df)
  tolerance <- function(p, n = 1e6) 4 * sqrt(p * (1 - p) / n)
  points <- list(c(df = 9, d = 48, q = 50), c(df = 30000, d = 37.6, q = 39.6),
                 c(df = 30000, d = -37.6, q = -39.6))
  for (k in points) {
    p <- noncentral_t_prob(k[["q"]], k[["df"]], k[["d"]])
    expect_lt(abs(mean(draws(k[["df"]], k[["d"]]) <= k[["q"]]) - p), tolerance(p))
  }
  # the limits' defining tail probabilities, at noncentralities beyond 37.62
  # or at df beyond 1,000
  cases <- list(c(effect = -26, h = 0.1, df = 9), c(effect = 0.6, h = 1 / 5001, df = 5000),
                c(effect = -0.228, h = 1 / 30001, df = 30000))
  for (k in cases) {
    res <- classical_deficit(k[["effect"]], 0, 1, k[["h"]], k[["df"]])
    q <- k[["effect"]] / sqrt(k[["h"]])
    d <- res$effect.int / sqrt(k[["h"]])
    expect_true(k[["df"]] > 1000 || min(abs(d)) > 37.62)
    expect_lt(abs(mean(draws(k[["df"]], d[1]) > q) - 0.025), tolerance(0.025))
    expect_lt(abs(mean(draws(k[["df"]], d[2]) <= q) - 0.025), tolerance(0.025))
  }
})

test_that("for huge q the probability is that of d / V", {
  # With q and d both huge, T' = (Z + d) / V is d / V to a relative 1 / d,
  # so P(T' <= q) = P(V >= d / q) = P(W >= df (d / q)^2) to about 1e-6 here.
  # At these points a quadrature over V's quantiles misses the step of
  # Phi(q V - d) (giving 1/3, 2/3 or 0).
  points <- data.frame(df = c(18208, 359, 672, 9, 1),
                       q = c(19784730, 184969678, 1019212, 1e8, 5e7),
                       d = c(19739110, 187816835, 938018.7, 7e7, 1e8))
  for (i in seq_len(nrow(points))) {
    k <- points[i, ]
    above <- pchisq(k$df * (k$d / k$q)^2, k$df, lower.tail = FALSE)
    expect_lt(abs(noncentral_t_prob(k$q, k$df, k$d) - above), 1e-5)
    expect_lt(abs(noncentral_t_prob(k$q, k$df, k$d, lower.tail = FALSE) - (1 - above)), 1e-5)
  }
})

test_that("the limits pass smoothly across pt()'s bounds on ncp and df", {
  # At df = 9 the upper limit passes ncp = 37.62 near q = 25.5 and the lower
  # one near q = 68.5. Their second differences on a grid of step 0.5 are at
  # most 6e-4 on this range; had pt() been used beyond 37.62 they would jump
  # by 0.17 and 0.32 there.
  q <- seq(15, 80, by = 0.5)
  lim <- vapply(q, function(v) noncentral_limits(v, 9, 0.95), double(2))
  expect_true(any(abs(lim[2, ]) < 37.62) && any(abs(lim[2, ]) > 37.62))
  expect_true(any(abs(lim[1, ]) < 37.62) && any(abs(lim[1, ]) > 37.62))
  expect_lt(max(abs(apply(lim, 1, diff, differences = 2))), 0.01)
  # df = 1,000 takes pt() and 1,001 the quadrature: a straight line through
  # df = 999 and 1,000 predicts 1,001 to the curvature's 4e-7.
  for (v in c(5, 20, 30)) {
    near <- vapply(999:1001, function(df) noncentral_limits(v, df, 0.95), double(2))
    expect_lt(max(abs(near[, 3] - (2 * near[, 2] - near[, 1]))), 2e-6)
  }
})

test_that("c = 0, tiny and huge effects give finite ordered limits without warnings", {
  for (effect in c(-1e8, -1e4, -60, -1e-12, 0, 1e-12, 60, 1e4, 1e8)) {
    for (df in c(1, 9, 200, 1e5)) {
      res <- expect_silent(classical_deficit(effect, 0, 1, 0.1, df))
      expect_true(all(is.finite(res$effect.int)))
      expect_lt(res$effect.int[1], res$effect.int[2])
      expect_lte(res$percent.int[1], res$percent.int[2])
      expect_true(all(res$percent.int >= 0 & res$percent.int <= 100))
    }
  }
  # pt() warns of lost precision at some of the noncentralities the search
  # for these limits tries (the probability is then 1 to the last digit)
  for (k in list(c(1.52, 124), c(-2.44, 680), c(2.95, 300))) {
    expect_silent(classical_deficit(k[1], 0, 1, 1 / k[2], k[2] - 1))
  }
  # For huge q the noncentral t is d / V, V = sqrt(W / df), so the limits
  # tend to q times V's quantiles: P(d / V > q) = P(V < d / q) = 0.025 at
  # d = q sqrt(qchisq(0.025, df) / df).
  for (df in c(1, 9, 200)) {
    res <- classical_deficit(1e8, 0, 1, 0.1, df)
    expect_equal(res$effect.int, 1e8 * sqrt(qchisq(c(0.025, 0.975), df) / df), tolerance = 1e-6)
  }
})

test_that("bad arguments are refused by name", {
  good <- list(x = 1, centre = 0, s = 1, h = 0.1, df = 9, conf.level = 0.95)
  bad <- list(x = NA, centre = c(1, 2), s = 0, h = -0.1, df = 0.5, conf.level = 1)
  for (arg in names(bad)) {
    args <- good
    args[arg] <- list(bad[[arg]])
    expect_error(do.call(classical_deficit, args), sprintf("`%s` must be", arg))
  }
  expect_error(classical_deficit(1e300, -1e300, 1e-10, 1, 5), "too large")
  good <- list(z1 = 1, z2 = 0, r = 0.5, n = 10)
  bad <- list(z1 = Inf, z2 = "a", r = 1, n = 1)
  for (arg in names(bad)) {
    args <- good
    args[arg] <- list(bad[[arg]])
    expect_error(do.call(rsdt, args), sprintf("`%s` must be", arg))
  }
})

# A sample of n controls from N(0, 1) in each of `reps` rows, with the
# case's score x (by default also from N(0, 1)); the modified t p-value for
# each row.
deficit_p_values <- function(reps, n, alternative, x = rnorm(reps)) {
  controls <- matrix(rnorm(reps * n), reps)
  m <- rowMeans(controls)
  s <- sqrt(rowSums((controls - m)^2) / (n - 1))
  vapply(seq_len(reps), function(i) {
    classical_deficit(x[i], m[i], s[i], 1 / n, n - 1, alternative)$p.value
  }, double(1))
}

# The same on a regression: y = 1 + 0.5 u1 - 0.8 u2 + e, e ~ N(0, 1), for n
# controls with covariates from N(0, 1), and a case at u = (1.5, -1) whose
# error is `error`. Returns the p-values or the whole results.
regression_results <- function(reps, n, alternative, error = rnorm(reps), conf.level = 0.95) {
  beta <- c(1, 0.5, -0.8)
  at <- c(1, 1.5, -1)
  lapply(seq_len(reps), function(i) {
    X <- cbind(1, matrix(rnorm(2 * n), n))
    fit <- stats::lm.fit(X, X %*% beta + rnorm(n))
    df <- n - 3
    s <- sqrt(sum(fit$residuals^2) / df)
    h <- drop(at %*% solve(crossprod(X), at))
    classical_deficit(sum(at * beta) + error[i], sum(at * fit$coefficients), s, h, df,
                      alternative, conf.level)
  })
}

test_that("the modified t is exact: a case from the population is flagged at the rate alpha", {
  # 4,000 data sets a row; the standard error of a rate near alpha is
  # sqrt(alpha (1 - alpha) / 4000), 0.0016 to 0.0047 here, and 4 of them are
  # allowed, since the test is exact and nothing but sampling error remains.
  set.seed(2024)
  reps <- 4000
  runs <- list(
    "n = 10, less" = deficit_p_values(reps, 10, "less"),
    "n = 10, two-sided" = deficit_p_values(reps, 10, "two.sided"),
    "regression, n = 15, two-sided" = vapply(regression_results(reps, 15, "two.sided"),
                                             function(r) r$p.value, double(1))
  )
  for (name in names(runs)) {
    for (alpha in c(0.01, 0.05, 0.1)) {
      rate <- mean(runs[[name]] < alpha)
      expect_lt(abs(rate - alpha), 4 * sqrt(alpha * (1 - alpha) / reps), label = name)
    }
  }
})

test_that("the effect-size interval covers the true effect size at the confidence level", {
  # The case's score is fixed at z = -2 in the population, so the true
  # effect size is -2 and the true percentage below it 100 Phi(-2). Over
  # 3,000 control samples of n = 10 the interval should miss on each side
  # 2.5% of the time (standard error 0.0029) and cover 95% (0.0040); 4
  # standard errors are allowed. In the regression's 2,000 samples the case
  # lies 2 error SDs below the population's regression line, a true effect
  # size of -2 again.
  set.seed(7)
  coverage <- function(results, truth) {
    lim <- vapply(results, function(r) r$effect.int, double(2))
    pct <- vapply(results, function(r) r$percent.int, double(2))
    # the percentage interval is the effect-size interval mapped by 100 Phi
    expect_identical(pct[1, ] < 100 * pnorm(truth), lim[1, ] < truth)
    c(below = mean(lim[2, ] < truth), above = mean(lim[1, ] > truth))
  }
  n <- 10
  reps <- 3000
  plain <- lapply(seq_len(reps), function(i) {
    controls <- rnorm(n)
    classical_deficit(-2, mean(controls), sd(controls), 1 / n, n - 1, "less")
  })
  runs <- list(list(miss = coverage(plain, -2), reps = reps),
               list(miss = coverage(regression_results(2000, 15, "less", rep(-2, 2000)), -2),
                    reps = 2000))
  for (run in runs) {
    se_side <- sqrt(0.025 * 0.975 / run$reps)
    se_all <- sqrt(0.05 * 0.95 / run$reps)
    expect_lt(max(abs(run$miss - 0.025)), 4 * se_side)
    expect_lt(abs(1 - sum(run$miss) - 0.95), 4 * se_all)
  }
})

# psi(c) of the revised standardized difference test, as it is defined.
rsdt_psi <- function(c, z1, z2, r, n) {
  (z1 - z2) / sqrt((n + 1) / n * ((2 - 2 * r) + 2 * (1 - r^2) / (n - 1) +
                                    (5 + c^2) * (1 - r^2) / (2 * (n - 1)^2) +
                                    r * (1 + c^2) * (1 - r^2) / (2 * (n - 1)^2)))
}

test_that("the RSDT statistic is the fixed point psi(t) = t", {
  cases <- data.frame(
    z1 = c(-2.1,  1.5,  0.3,  -4,   2,    1e-9, 0.5,  -1,  3),
    z2 = c( 0.4, -0.8,  0.3,   1,   2.5,  0,    0.5 - 2e-8, 2, -3),
    r  = c( 0.6,  0,    0.5,  -0.7, 0.95, 0.3,  0.9,  0.2, 0.99),
    n  = c( 20,   10,   15,    2,   50,   12,   8,    1e6, 5)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    res <- rsdt(k$z1, k$z2, k$r, k$n)
    t <- res$statistic
    expect_equal(rsdt_psi(t, k$z1, k$z2, k$r, k$n), t, tolerance = 1e-12)
    expect_identical(sign(t), sign(k$z1 - k$z2))
    expect_identical(res$parameter, as.integer(k$n - 1))
    expect_equal(res$p.value, 2 * pt(-abs(t), k$n - 1))
    expect_equal(res$effect, (k$z1 - k$z2) / sqrt(2 - 2 * k$r))
    one <- c(less = rsdt(k$z1, k$z2, k$r, k$n, "less")$p.value,
             greater = rsdt(k$z1, k$z2, k$r, k$n, "greater")$p.value)
    expect_equal(one[["less"]], pt(t, k$n - 1))
    expect_equal(sum(one), 1)
  }
  # the fixed point found independently, by uniroot on psi(t) - t
  root <- uniroot(function(t) rsdt_psi(t, -2.1, 0.4, 0.6, 20) - t, c(-10, 0), tol = 1e-13)$root
  expect_equal(rsdt(-2.1, 0.4, 0.6, 20)$statistic, root, tolerance = 1e-10)
  # for a huge control sample psi is the difference over sqrt(2 - 2r)
  expect_equal(rsdt(-1, 2, 0.2, 1e6)$statistic, rsdt(-1, 2, 0.2, 1e6)$effect, tolerance = 1e-5)
})

test_that("the RSDT flags cases from the control population at about alpha", {
  # 4,000 data sets a cell, each a bivariate normal control sample and a
  # case from the same population, two-sided at alpha = 0.05. The standard
  # error of the rate is sqrt(0.05 * 0.95 / 4000) = 0.0034; the test's own
  # error at n = 10 and 20 is a tenth of a point or less, so 4 standard
  # errors are allowed.
  set.seed(5)
  reps <- 4000
  rsdt_rate <- function(n, r) {
    # rows of draws of the pair (a, b) with correlation r
    pair <- function(cols) {
      a <- matrix(rnorm(reps * cols), reps)
      list(a = a, b = r * a + sqrt(1 - r^2) * matrix(rnorm(reps * cols), reps))
    }
    ctl <- pair(n)
    case <- pair(1)
    m_a <- rowMeans(ctl$a)
    m_b <- rowMeans(ctl$b)
    da <- ctl$a - m_a
    db <- ctl$b - m_b
    s_a <- sqrt(rowSums(da^2) / (n - 1))
    s_b <- sqrt(rowSums(db^2) / (n - 1))
    r_s <- rowSums(da * db) / ((n - 1) * s_a * s_b)
    z1 <- (case$a[, 1] - m_a) / s_a
    z2 <- (case$b[, 1] - m_b) / s_b
    p <- vapply(seq_len(reps), function(i) rsdt(z1[i], z2[i], r_s[i], n)$p.value, double(1))
    mean(p < 0.05)
  }
  cells <- expand.grid(n = c(10, 20), r = c(0, 0.5, 0.9))
  cells$rate <- mapply(rsdt_rate, cells$n, cells$r)
  for (i in seq_len(nrow(cells))) {
    expect_lt(abs(cells$rate[i] - 0.05), 4 * sqrt(0.05 * 0.95 / reps),
              label = sprintf("n = %d, r = %s", cells$n[i], cells$r[i]))
  }
})
