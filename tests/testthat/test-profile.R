# profile_test(): Hotelling's test of a case's profile, its noncentral-F
# interval and median-unbiased estimate against a slow reference, its
# posterior draws, how it prints and plots; profile_power(); the refusals.

ns <- asNamespace("kestrium")
fp <- ns$format_percent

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

# The slow reference: the noncentral F's distribution as the Poisson
# mixture of beta tails,
#   P(F' <= q) = sum_j dpois(j, ncp / 2) I_x(df1 / 2 + j, df2 / 2),
# x = df1 q / (df1 q + df2), every term in log space, from the Poisson
# mode out on each side until the terms fall below e^-50 of the largest.
reference_prob <- function(q, df1, df2, ncp, lower.tail = TRUE) {
  x <- df1 * q / (df1 * q + df2)
  m <- ncp / 2
  term <- function(j) {
    stats::dpois(j, m, log = TRUE) +
      stats::pbeta(x, df1 / 2 + j, df2 / 2, lower.tail = lower.tail, log.p = TRUE)
  }
  width <- ceiling(10 * sqrt(m)) + 20
  lo <- max(0, floor(m) - width)
  hi <- floor(m) + width
  repeat {
    v <- term(lo:hi)
    top <- max(v)
    grow_lo <- lo > 0 && v[1L] > top - 50
    grow_hi <- v[length(v)] > top - 50
    if (!grow_lo && !grow_hi) break
    if (grow_lo) lo <- max(0, lo - 2 * width)
    if (grow_hi) hi <- hi + 2 * width
    width <- 2 * width
  }
  exp(top + log(sum(exp(v - top))))
}
# The noncentrality where the reference is p, near `near`.
reference_ncp <- function(q, df1, df2, p, near) {
  if (stats::pf(q, df1, df2) <= p) return(0)
  stats::uniroot(function(ncp) reference_prob(q, df1, df2, ncp) - p,
                 near * c(1 - 1e-3, 1 + 1e-3) + c(0, 1e-3), extendInt = "downX",
                 tol = 1e-12 * near)$root
}

test_that("the noncentral F's probability agrees with the Poisson mixture in both tails", {
  # Relative error 1e-8 or less, also far out in the tails (the power's
  # upper tail near 1e-50) and with a large noncentrality, where pf()
  # fails.
  cases <- data.frame(q = c(0.5, 3, 30, 1.2, 9, 400, 2e3, 1.5e5, 2.5e4, 0.9, 11),
                      df1 = c(2, 5, 8, 30, 3, 4, 6, 5, 100, 60, 6),
                      df2 = c(3, 20, 22, 10, 200, 5, 40, 2, 1, 1000, 1e5),
                      ncp = c(0.3, 12, 200, 38, 2, 1500, 1.1e4, 1e6, 1.2e6, 1.4e6, 7))
  for (i in seq_len(nrow(cases))) {
    with(cases[i, ], for (lower in c(TRUE, FALSE)) {
      ref <- reference_prob(q, df1, df2, ncp, lower)
      expect_equal(ns$noncentral_f_prob(q, df1, df2, ncp, lower), ref, tolerance = 1e-8,
                   label = sprintf("P(F'(%g, %g, %g) %s %g)", df1, df2, ncp,
                                   if (lower) "<=" else ">", q))
    })
  }
})

test_that("the interval and the median-unbiased estimate are the reference's, to 1e-6 in the percentage", {
  # (F, k, n, conf.level): Hotelling's F of k tasks against n controls; its
  # noncentral statistic is F (n + 1), on (k, n - k), and a noncentrality
  # lambda is the percentage 100 (1 - pchisq(lambda / n, k)). Far out with
  # few controls (F = 1,693 to 18,816 with n = 7) the noncentrality reaches
  # millions.
  cases <- data.frame(F = c(0.05, 0.5, 2, 0.93, 40, 1693, 6774, 18816, 300),
                      k = c(3, 3, 5, 30, 4, 5, 5, 5, 6),
                      n = c(10, 10, 20, 40, 9, 7, 7, 7, 46),
                      level = c(0.95, 0.95, 0.9, 0.95, 0.99, 0.95, 0.95, 0.95, 0.8))
  for (i in seq_len(nrow(cases))) {
    with(cases[i, ], {
      q <- F * (n + 1)
      df2 <- n - k
      a <- (1 - level) / 2
      fast <- c(ns$noncentral_f_limits(q, k, df2, level), ns$noncentral_f_median(q, k, df2))
      ref <- mapply(function(p, near) reference_ncp(q, k, df2, p, near), c(1 - a, a, 0.5), fast)
      label <- sprintf("F = %g, k = %g, n = %g, conf.level = %g", F, k, n, level)
      expect_lt(max(abs(ns$percent_more_unusual(fast / n, k) -
                        ns$percent_more_unusual(ref / n, k))), 1e-6, label = label)
      expect_equal(fast, ref, tolerance = 1e-7, label = label)
      expect_true(fast[1] <= fast[3] && fast[3] <= fast[2], label = label)
    })
  }
  # Below the central F's median the estimate is 0, the percentage 100;
  # below its 2.5% quantile both limits are 0 too.
  expect_equal(ns$noncentral_f_limits(0.01, 5, 20, 0.95), c(0, 0))
  expect_equal(ns$noncentral_f_median(0.01, 5, 20), 0)
  expect_equal(ns$noncentral_f_median(0.99 * stats::qf(0.5, 5, 20), 5, 20), 0)
  expect_gt(ns$noncentral_f_median(1.01 * stats::qf(0.5, 5, 20), 5, 20), 0)
})

test_that("the interval covers the truth in 95% of data sets and the estimate falls below it in half", {
  # 1,000 data sets, k = 3, n = 10: coverage within four standard errors
  # (0.028) of 0.95, the share with the estimate below the truth within
  # four (0.063) of 0.5.
  set.seed(7)
  k <- 3L
  n <- 10L
  R <- 0.4 + 0.6 * diag(k)
  out <- vapply(seq_len(1000), function(i) {
    e <- matrix(stats::rnorm((n + 1) * k), n + 1) %*% chol(R)
    truth <- ns$percent_more_unusual(drop(e[1, ] %*% solve(R, e[1, ])), k)
    s <- ns$profile_setup(e[1, ], e[-1, ], NULL, NULL, NULL, NULL, NULL, FALSE)
    st <- ns$profile_statistics(s$model, s$case)
    ncp <- c(ns$noncentral_f_limits(st$noncentral, k, n - k, 0.95),
             ns$noncentral_f_median(st$noncentral, k, n - k))
    pct <- ns$percent_more_unusual(ncp * s$model$h, k)
    c(covered = pct[2] <= truth && truth <= pct[1], below = pct[3] < truth)
  }, logical(2))
  expect_lt(abs(mean(out["covered", ]) - 0.95), 4 * sqrt(0.95 * 0.05 / 1000))
  expect_lt(abs(mean(out["below", ]) - 0.5), 4 * sqrt(0.25 / 1000))
})

test_that("the posterior draws are reproducible and summarised as the result says", {
  set.seed(2)
  a <- profile_test(p3, ctl, nsim = 5000)
  set.seed(2)
  b <- profile_test(p3, ctl, nsim = 5000)
  expect_identical(a, b)
  percent <- 100 * a$draws
  expect_true(all(percent >= 0 & percent <= 100))
  post <- a$posterior
  expect_equal(post$median, stats::median(percent))
  expect_equal(c(post$cred.int), stats::quantile(percent, c(0.025, 0.975), names = FALSE))
  expect_equal(post$mean, mean(percent))
  expect_gt(post$mc.se, 0)
  # The estimate is the exact median-unbiased one, whatever the draws.
  set.seed(3)
  expect_identical(profile_test(p3, ctl, nsim = 500)$estimate, a$estimate)
  expect_equal(as.data.frame(a)$percent, a$estimate[[1]])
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

# 30 tasks and 40 controls with a case at F(30, 10) = 0.93, p = 0.59: a
# profile that is not unusual, whose posterior (inverse-Wishart on n + k -
# 2 degrees of freedom) puts the percentage near 1e-20%.
many_tasks <- local({
  set.seed(30)
  k <- 30L
  n <- 40L
  x <- matrix(stats::rnorm(n * k), n, dimnames = list(NULL, paste0("t", seq_len(k))))
  d <- stats::rnorm(k)
  T2 <- 0.93 * k * (n - 1) / (n - k)
  d <- d * sqrt(T2 * (n + 1) / n / drop(d %*% solve(stats::cov(x), d)))
  list(controls = x, case = stats::setNames(colMeans(x) + d, colnames(x)))
})

test_that("with many tasks the printed estimate agrees with the test, the posterior labelled apart", {
  set.seed(1)
  res <- profile_test(many_tasks$case, many_tasks$controls, nsim = 2000)
  expect_equal(unname(res$statistic), 0.93, tolerance = 1e-10)
  expect_gt(res$p.value, 0.5)
  est <- res$estimate[[1]]
  expect_true(res$conf.int[1] <= est && est <= res$conf.int[2])
  expect_gt(est, 5)
  expect_lt(res$posterior$cred.int[2], 1e-6)
  out <- paste(capture.output(print(res)), collapse = " ")
  expect_match(out, sprintf("is estimated at %s (median-unbiased; 95%% confidence interval %s to %s",
                            fp(est), fp(res$conf.int[1]),
                            fp(res$conf.int[2])), fixed = TRUE)
  expect_match(out, "Posterior of the share (2,000 draws; not the estimate", fixed = TRUE)
  expect_match(reporting_sentence(res), sprintf("estimated at %s", fp(est)), fixed = TRUE)
  expect_no_match(reporting_sentence(res), "posterior", fixed = TRUE)
  bat <- battery(many_tasks$case, many_tasks$controls, method = "frequentist", nsim = 400)
  expect_identical(bat$profile$estimate, res$estimate)
  line <- paste(capture.output(print(bat)), collapse = " ")
  expect_match(line, sprintf("share with a more unusual profile is estimated at %s",
                             fp(est)), fixed = TRUE)
  expect_no_match(line, "posterior median", fixed = TRUE)

  # The plot spans 1e-37% to 100% on a log scale whose ticks read as
  # percentages ("1e-20%"), not as log10 units ("-20").
  pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  plot(res)
  labels <- unlist(lapply(grDevices::recordPlot()[[1]], function(call) {
    args <- as.list(call[[2]])
    # C_axis(side, at, labels, ...): the x axis's labels.
    if (identical(args[[1]]$name, "C_axis") && identical(args[[2]], 1) &&
        is.character(args[[4]])) args[[4]]
  }))
  expect_gt(length(labels), 2L)
  expect_true(all(endsWith(labels, "%")))
  expect_true(all(fp(10^round(log10(as.numeric(sub("%$", "", labels))))) == labels))
  expect_true("1e-20%" %in% labels || "1e-10%" %in% labels)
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
  # With power out of reach the search goes to a million controls, where
  # the power is far below 1e-10: no precision warnings on the way.
  expect_no_warning(expect_error(profile_power(c(0, 0, 0), r = 0.5, power = 0.8),
                                 "chi-square quantile"))
  # A power near 1e-28 (delta' R^-1 delta = 0.375, n = 100), where pf()'s
  # noncentral upper tail gives 6e-10.
  tiny <- profile_power(c(0.5, 0, 0), r = 0.5, n = 100)
  expect_equal(tiny$distance, 0.375)
  expect_equal(tiny$power, reference_prob(101 * stats::qf(0.95, 3, 97), 3, 97, 37.5, FALSE),
               tolerance = 1e-8)
  expect_lt(tiny$power, 1e-20)
  expect_error(profile_power(delta, r = 0.5, n = 6), "from 7")
  expect_error(profile_power(delta, r = -0.3, n = 10), "positive definite")
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(curve))
  expect_output(print(found), "power wanted")
})
