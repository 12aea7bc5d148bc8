# profile_test(): Hotelling's test of a case's profile, its noncentral-F
# interval and its posterior draws; profile_power(); the refusals.

ns <- asNamespace("kestrium")

# An 8-task control sample and a case, from the shipped example.
tasks <- names(battery_controls)[1:8]
ctl <- battery_controls[tasks]
p3 <- unlist(battery_patients["P3", tasks])

test_that("Hotelling's F is the direct computation, from raw data, summaries and with covariates", {
  x <- as.matrix(ctl)
  n <- nrow(x)
  k <- ncol(x)
  d <- p3 - colMeans(x)
  T2 <- n / (n + 1) * drop(d %*% solve(stats::cov(x), d))
  F <- (n - k) / (k * (n - 1)) * T2
  res <- profile_test(p3, ctl, nsim = 2000)
  expect_equal(unname(res$statistic), F, tolerance = 1e-12)
  expect_equal(unname(res$parameter), c(k, n - k))
  expect_equal(res$p.value, stats::pf(F, k, n - k, lower.tail = FALSE), tolerance = 1e-12)
  expect_equal(res$T2, T2, tolerance = 1e-12)
  summ <- profile_test(p3, mean = colMeans(x), sd = apply(x, 2, stats::sd), r = stats::cor(x),
                       n = n, nsim = 2000)
  expect_equal(summ$statistic, res$statistic, tolerance = 1e-10)

  # With covariates: the residual from lm() at the case's covariate values,
  # the residual covariance on n - m - 1 df and 1 + h.
  case <- unlist(battery_patients["P5", ])
  fit <- stats::lm(as.matrix(battery_controls[tasks]) ~ age + education, data = battery_controls)
  e <- case[tasks] - drop(stats::predict(fit, newdata = as.data.frame(t(case))))
  X <- stats::model.matrix(fit)
  x_star <- c(1, case[["age"]], case[["education"]])
  h <- drop(x_star %*% solve(crossprod(X), x_star))
  S <- crossprod(stats::resid(fit)) / (n - 3)
  T2c <- drop(e %*% solve(S, e)) / (1 + h)
  Fc <- (n - 2 - k) / (k * (n - 3)) * T2c
  cov_res <- profile_test(case, battery_controls, covariates = c("age", "education"), nsim = 2000)
  expect_equal(unname(cov_res$statistic), Fc, tolerance = 1e-10)
  expect_equal(unname(cov_res$parameter), c(k, n - 2 - k))
})

test_that("a case from the control population is called unusual in alpha of data sets", {
  # 4,000 null data sets per setting: the rate at 0.05 within four
  # standard errors (0.0034) and the p-values uniform by a KS test.
  set.seed(11)
  settings <- list(list(k = 3L, n = 7L, m = 0L), list(k = 4L, n = 9L, m = 1L))
  for (st in settings) {
    p <- vapply(seq_len(4000), function(i) {
      e <- matrix(stats::rnorm((st$n + 1) * st$k), st$n + 1) %*% chol(0.5 + 0.5 * diag(st$k))
      if (st$m == 0L) {
        colnames(e) <- paste0("t", seq_len(st$k))
        s <- ns$profile_setup(e[1, ], e[-1, ], NULL, NULL, NULL, NULL, NULL, FALSE)
      } else {
        x <- stats::rnorm(st$n + 1)
        y <- cbind(e + x, x = x)
        colnames(y) <- c(paste0("t", seq_len(st$k)), "x")
        s <- ns$profile_setup(y[1, ], y[-1, ], NULL, NULL, NULL, NULL, "x", FALSE)
      }
      ns$profile_statistics(s$model, s$case)$p.value
    }, double(1))
    expect_lt(abs(mean(p < 0.05) - 0.05), 4 * sqrt(0.05 * 0.95 / 4000))
    expect_gt(suppressWarnings(stats::ks.test(p, "punif")$p.value), 0.001)
  }
})

test_that("the noncentral-F limits solve their equations, and are 0 below the quantiles", {
  cases <- data.frame(q = c(0.2, 1, 3, 40, 3000), df1 = c(3, 5, 8, 4, 6), df2 = c(10, 20, 22, 5, 40))
  for (i in seq_len(nrow(cases))) {
    with(cases[i, ], {
      lim <- ns$noncentral_f_limits(q, df1, df2, 0.95)
      expect_true(lim[1] <= lim[2])
      prob <- function(ncp) ns$noncentral_f_prob(q, df1, df2, ncp)
      if (lim[1] > 0) expect_equal(prob(lim[1]), 0.975, tolerance = 1e-6) else
        expect_lte(prob(0), 0.975)
      if (lim[2] > 0) expect_equal(prob(lim[2]), 0.025, tolerance = 1e-6) else
        expect_lte(prob(0), 0.025)
    })
  }
  # At a small statistic both limits are 0: the interval of the percentage
  # reaches 100%.
  expect_equal(ns$noncentral_f_limits(0.01, 5, 20, 0.95), c(0, 0))
})

test_that("the noncentral F beyond pf()'s range agrees with pf() at the seam and with simulation", {
  for (ncp in c(5e3, 9e3)) {
    q <- (ncp + 5) / 5
    direct <- stats::pf(q, 5, 30, ncp = ncp)
    integrated <- ns$integrate_probability(function(u) {
      suppressWarnings(stats::pchisq(q * 5 * stats::qchisq(u, 30) / 30, 5, ncp = ncp))
    }, 0, 1)
    expect_equal(integrated, direct, tolerance = 1e-7)
  }
  # Far beyond: ncp = 2e5, against 20,000 draws of the ratio (SE <= 0.0035).
  set.seed(3)
  ncp <- 2e5
  q <- 1.02 * (ncp + 4) / 4
  sim <- mean((stats::rchisq(20000, 4, ncp = ncp) / 4) / (stats::rchisq(20000, 60) / 60) <= q)
  expect_lt(abs(ns$noncentral_f_prob(q, 4, 60, ncp) - sim), 0.015)
})

test_that("the confidence interval of the percentage covers the truth in about 95% of data sets", {
  # 1,000 data sets, k = 3, n = 10: coverage within four standard errors
  # (0.028) of 0.95.
  set.seed(7)
  k <- 3L
  n <- 10L
  R <- 0.4 + 0.6 * diag(k)
  covered <- vapply(seq_len(1000), function(i) {
    e <- matrix(stats::rnorm((n + 1) * k), n + 1) %*% chol(R)
    truth <- ns$percent_more_unusual(drop(e[1, ] %*% solve(R, e[1, ])), k)
    s <- ns$profile_setup(e[1, ], e[-1, ], NULL, NULL, NULL, NULL, NULL, FALSE)
    st <- ns$profile_statistics(s$model, s$case)
    lim <- rev(ns$percent_more_unusual(ns$noncentral_f_limits(st$noncentral, k, n - k, 0.95) *
                                         s$model$h, k))
    lim[1] <= truth && truth <= lim[2]
  }, logical(1))
  expect_lt(abs(mean(covered) - 0.95), 4 * sqrt(0.95 * 0.05 / 1000))
})

test_that("the posterior draws are reproducible and summarised as the result says", {
  set.seed(2)
  a <- profile_test(p3, ctl, nsim = 5000)
  set.seed(2)
  b <- profile_test(p3, ctl, nsim = 5000)
  expect_identical(a, b)
  percent <- 100 * a$draws
  expect_true(all(percent >= 0 & percent <= 100))
  expect_equal(a$estimate[[1]], stats::median(percent))
  expect_equal(c(a$cred.int), stats::quantile(percent, c(0.025, 0.975), names = FALSE))
  expect_equal(a$percent.mean, mean(percent))
  expect_gt(a$mc.se, 0)
  expect_equal(attr(a$conf.int, "conf.level"), 0.95)
  expect_s3_class(a, "htest")
  expect_named(a$parameter, c("df1", "df2"))
})

test_that("refusals name the problem and leave the random stream untouched", {
  x <- as.matrix(ctl)
  m <- colMeans(x)
  s <- apply(x, 2, stats::sd)
  r <- stats::cor(x)
  unsym <- r
  unsym[1, 2] <- 0.9
  not_pd <- r
  not_pd[1, 2] <- not_pd[2, 1] <- 0.99
  not_pd[1, 3] <- not_pd[3, 1] <- -0.99
  other_names <- r
  dimnames(other_names) <- list(paste0("x", 1:8), paste0("x", 1:8))
  twice <- stats::setNames(p3, c(tasks[1:7], "naming"))
  lacking <- stats::setNames(p3, c(tasks[1:7], "reading"))
  dup_ctl <- ctl
  names(dup_ctl)[2] <- "naming"
  bad <- list(
    list(quote(profile_test(p3, ctl[1:9, ])), "at least 10 controls for 8 tasks"),
    list(quote(profile_test(p3, mean = m, sd = s, r = r, n = 9)), "at least 10 for 8 tasks"),
    list(quote(profile_test(unlist(battery_patients["P5", ]), battery_controls[1:11, ],
                            covariates = c("age", "education"))), "at least 12 controls"),
    list(quote(profile_test(p3[1:2], ctl[1:3, 1:2])), "more than 3 controls"),
    list(quote(profile_test(p3, mean = m, sd = s, r = unsym, n = 30)), "not symmetric"),
    list(quote(profile_test(p3, mean = m, sd = s, r = not_pd, n = 30)), "not positive definite"),
    list(quote(profile_test(p3, mean = m, sd = s, r = unname(r), n = 30)), "named by the tasks"),
    list(quote(profile_test(p3, mean = m, sd = s, r = other_names, n = 30)), "disagree"),
    list(quote(profile_test(twice, ctl)), "gives the name naming twice"),
    list(quote(profile_test(p3, dup_ctl)), "gives the name naming twice"),
    list(quote(profile_test(lacking, ctl)), "reading"),
    list(quote(profile_test(p3[1], ctl)), "at least two tasks"),
    list(quote(profile_test(p3, ctl, conf.level = 2)), "conf.level"),
    list(quote(profile_test(p3, ctl, nsim = 0)), "nsim"),
    list(quote(profile_test(p3, ctl, bogus = 1)), "Unknown argument")
  )
  for (b in bad) expect_error_before_draws(eval(b[[1]]), b[[2]])
})

test_that("print, as.data.frame and the reporting sentence work", {
  set.seed(1)
  res <- profile_test(p3, ctl, nsim = 2000)
  out <- capture.output(print(res))
  expect_true(any(grepl("Hotelling's test", out)))
  expect_true(any(grepl("more unusual", out)))
  row <- as.data.frame(res)
  expect_equal(nrow(row), 1L)
  expect_equal(row$p.value, res$p.value)
  expect_match(reporting_sentence(res), "F(8, 22) =", fixed = TRUE)
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(res))
  expect_silent(plot(profile_test(battery_patients["P1", tasks], ctl, nsim = 500)))
})

test_that("profile_power is the noncentral F's closed form, checked by simulation", {
  delta <- c(-2, -2, 1, 1, 0)
  k <- length(delta)
  R <- 0.5 + 0.5 * diag(k)
  n <- 12L
  # 4,000 simulated data sets: within four standard errors (<= 0.032).
  set.seed(4)
  rejected <- vapply(seq_len(4000), function(i) {
    x <- matrix(stats::rnorm(n * k), n) %*% chol(R)
    d <- delta - colMeans(x)
    F <- (n - k) / (k * (n - 1)) * n / (n + 1) * drop(d %*% solve(stats::cov(x), d))
    F > stats::qf(0.95, k, n - k)
  }, logical(1))
  power <- profile_power(delta, r = 0.5, n = n)$power
  expect_lt(abs(mean(rejected) - power), 4 * sqrt(power * (1 - power) / 4000))
  expect_equal(profile_power(delta, r = R, n = n)$power, power)
  # The smallest n: it reaches the power, one fewer does not.
  found <- profile_power(delta, r = 0.5, power = 0.8)
  expect_gte(found$power, 0.8)
  expect_lt(profile_power(delta, r = 0.5, n = found$n - 1L)$power, 0.8)
  # A curve, and a profile within the chi-square quantile refused.
  curve <- profile_power(delta, r = 0.5, n = c(8, 12, 20))
  expect_s3_class(curve, "power_curve")
  expect_equal(curve$power[2], power)
  expect_error(profile_power(c(-1, 0, 0), r = 0.5, power = 0.8), "chi-square quantile")
  expect_error(profile_power(delta, r = 0.5, n = 6), "from 7")
  expect_error(profile_power(delta, r = -0.3, n = 10), "positive definite")
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(curve))
  expect_output(print(found), "power wanted")
})
