# The profile test's noncentral F in native code (src/difftest/noncentral_f.h)
# gives the doubles the R implementation gave (helper-noncentral-f.R), bit
# for bit: the noncentralities of the interval and the median-unbiased
# estimate, and P(F' <= q) in either tail and on either scale, over awkward
# inputs and a seeded random sweep; where the R implementation failed, the
# native code fails with the same message.

ns <- asNamespace("kestrium")

# A value, or the message of the error it raised.
outcome <- function(expr) tryCatch(expr, error = function(e) paste("error:", conditionMessage(e)))

# Each row of `cases` through the native function and the reference alike.
expect_rows_identical <- function(cases, native, reference, what) {
  for (i in seq_len(nrow(cases))) {
    row <- as.list(cases[i, , drop = FALSE])
    got <- outcome(do.call(native, row))
    want <- outcome(do.call(reference, row))
    expect_identical(got, want, label = sprintf("%s(%s)", what, paste(
      names(row), vapply(row, function(v) format(v, digits = 17), ""), sep = " = ",
      collapse = ", ")))
  }
}

test_that("the noncentrality at each probability is the R implementation's, bit for bit", {
  # df1 = k tasks (nu = df1 / 2 - 1 from 0 to 5); df2 from 3 to 500; q from
  # below the central F's quantiles (the root 0) to far beyond them.
  cases <- expand.grid(q = c(0.01, 0.3, 1, 2.5, 10, 66.893492342850408, 1e3, 1e5),
                       df1 = c(2, 3, 5, 8, 12), df2 = c(3, 10, 22, 100, 500),
                       p = c(0.025, 0.5, 0.975))
  expect_rows_identical(cases, ns$noncentral_f_ncp, ref_noncentral_f_ncp, "noncentral_f_ncp")
})

test_that("extreme probabilities, Debye's orders, huge and tiny roots are the R implementation's", {
  cases <- rbind(
    # Probabilities far out: the bracket grows far from the guess.
    expand.grid(q = c(0.5, 4, 300), df1 = c(2, 6), df2 = c(4, 60),
                p = c(1e-10, 1e-4, 0.999, 1 - 1e-9)),
    # nu = 24, 25 (Debye's expansion from here) and 29: df1 = 50, 52, 60.
    expand.grid(q = c(0.8, 1.6, 5, 40), df1 = c(50, 52, 60), df2 = c(5, 80), p = c(0.025, 0.5, 0.975)),
    # The noncentrality in the millions (few controls, far out) and just
    # above 0 (q just above the central F's quantile).
    data.frame(q = c(1693, 6774, 18816, 1e7, stats::qf(0.5, 5, 20) * (1 + 1e-9),
                     stats::qf(0.975, 3, 7) * (1 + 1e-12), stats::qf(0.025, 8, 3) * 1.0001),
               df1 = c(5, 5, 5, 3, 5, 3, 8), df2 = c(2, 2, 2, 30, 20, 7, 3),
               p = c(0.5, 0.025, 0.975, 0.5, 0.5, 0.975, 0.025)),
    # P(F <= q) <= p: 0 at once (q at or below 0 included, and p = 1).
    data.frame(q = c(0.01, 0, -3, 2, stats::qf(0.5, 4, 9)), df1 = c(5, 3, 3, 4, 4),
               df2 = c(20, 8, 8, 9, 9), p = c(0.975, 0.5, 0.025, 1, 0.5)))
  expect_rows_identical(cases, ns$noncentral_f_ncp, ref_noncentral_f_ncp, "noncentral_f_ncp")
  expect_identical(ns$noncentral_f_ncp(0.01, 5, 20, 0.975), 0)
  expect_identical(ns$noncentral_f_ncp(-3, 3, 8, 0.025), 0)
})

test_that("the limits and the median are the R implementation's, bit for bit", {
  cases <- expand.grid(q = c(0.2, 1.7, 9, 66.893492342850408, 2500), df1 = c(2, 4, 8, 30),
                       df2 = c(3, 22, 200), conf.level = c(0.8, 0.95, 0.99))
  expect_rows_identical(cases, ns$noncentral_f_limits, ref_noncentral_f_limits,
                        "noncentral_f_limits")
  median_cases <- unique(cases[c("q", "df1", "df2")])
  expect_rows_identical(median_cases, ns$noncentral_f_median, ref_noncentral_f_median,
                        "noncentral_f_median")
  # Hotelling's F of k tasks against n controls as the benchmark takes them
  # (bench/profile-interval.R): q = F (n + 1) on (k, n - k), up to F = 1e12,
  # k = 100 (Debye's expansion) and n = 10,000.
  hotelling <- expand.grid(F = c(0.1, 3, 1e4, 1e12), k = c(30, 100), n = c(0, 200, 10000))
  hotelling$n[hotelling$n == 0] <- hotelling$k[hotelling$n == 0] + 2
  hotelling <- data.frame(q = hotelling$F * (hotelling$n + 1), df1 = hotelling$k,
                          df2 = hotelling$n - hotelling$k, conf.level = 0.95)
  expect_rows_identical(hotelling, ns$noncentral_f_limits, ref_noncentral_f_limits,
                        "noncentral_f_limits")
  expect_rows_identical(hotelling[1:3], ns$noncentral_f_median, ref_noncentral_f_median,
                        "noncentral_f_median")
  # The battery's eight-task profile (P2), as run_profile() asks it.
  expect_identical(c(ns$noncentral_f_limits(66.893492342850408, 8L, 22, 0.95),
                     ns$noncentral_f_median(66.893492342850408, 8L, 22)),
                   c(ref_noncentral_f_limits(66.893492342850408, 8L, 22, 0.95),
                     ref_noncentral_f_median(66.893492342850408, 8L, 22)))
})

test_that("P(F' <= q) in either tail and on either scale is the R implementation's, bit for bit", {
  # The noncentrality from 1e-8 (the power series near 0) to 1e6 (Hankel's
  # series throughout), df2 = 500 (W's tail a sharp step, a break of the
  # integral); ncp = 0, q <= 0 and q = Inf are the central F's; some of
  # the lower tails are so small that the R implementation's integral
  # failed, and so must the native one.
  cases <- expand.grid(q = c(0.05, 0.9, 3, 40, 1e4), df1 = c(2, 5, 12, 60), df2 = c(3, 30, 500),
                       ncp = c(1e-8, 1e-3, 0.5, 7, 250, 1e4, 1e6),
                       lower.tail = c(TRUE, FALSE), log.p = c(FALSE, TRUE))
  cases <- rbind(cases, expand.grid(q = c(0, -1, Inf, 2), df1 = 3, df2 = 9, ncp = c(0, 4),
                                    lower.tail = c(TRUE, FALSE), log.p = c(FALSE, TRUE)))
  expect_rows_identical(cases, ns$noncentral_f_prob, ref_noncentral_f_prob, "noncentral_f_prob")
  # The power's form: the upper tail at Hotelling's critical value.
  expect_identical(ns$noncentral_f_prob(11 * stats::qf(0.95, 3, 7), 3, 7, 10 * 2.5, lower.tail = FALSE),
                   ref_noncentral_f_prob(11 * stats::qf(0.95, 3, 7), 3, 7, 10 * 2.5, lower.tail = FALSE))
})

test_that("the integral's failure is the R implementation's error, with its message", {
  # A lower tail near e^-5000: QUADPACK finds the integral divergent.
  expect_error(ns$noncentral_f_prob(0.05, 2, 500, 1e4),
               "The noncentral F's probability failed: the integral is probably divergent.",
               fixed = TRUE)
  expect_error(ref_noncentral_f_prob(0.05, 2, 500, 1e4),
               "The noncentral F's probability failed: the integral is probably divergent.",
               fixed = TRUE)
})

test_that("a seeded random sweep of roots and probabilities is the R implementation's, bit for bit", {
  set.seed(20240611)
  n <- 250L
  roots <- data.frame(q = exp(stats::runif(n, log(0.05), log(1e4))),
                      df1 = sample(2:12, n, replace = TRUE),
                      df2 = round(exp(stats::runif(n, log(3), log(500)))),
                      p = sample(c(0.025, 0.5, 0.975, stats::runif(1)), n, replace = TRUE))
  expect_rows_identical(roots, ns$noncentral_f_ncp, ref_noncentral_f_ncp, "noncentral_f_ncp")
  probs <- data.frame(q = exp(stats::runif(n, log(0.05), log(1e4))),
                      df1 = sample(2:12, n, replace = TRUE) + sample(c(0, 0.5), n, replace = TRUE),
                      df2 = round(exp(stats::runif(n, log(3), log(500)))),
                      ncp = exp(stats::runif(n, log(1e-8), log(1e6))),
                      lower.tail = stats::runif(n) < 0.5, log.p = stats::runif(n) < 0.5)
  expect_rows_identical(probs, ns$noncentral_f_prob, ref_noncentral_f_prob, "noncentral_f_prob")
})

test_that("the R layer refuses what the native code is not given", {
  cases <- list(
    list(quote(ns$noncentral_f_ncp(NA_real_, 3, 8, 0.5)), "`q` must be a number"),
    list(quote(ns$noncentral_f_ncp(Inf, 3, 8, 0.5)), "`q` must be a number below Inf"),
    list(quote(ns$noncentral_f_ncp(c(1, 2), 3, 8, 0.5)), "`q` must be a number"),
    list(quote(ns$noncentral_f_ncp(2, 0, 8, 0.5)), "`df1` must be a positive number"),
    list(quote(ns$noncentral_f_ncp(2, 3, Inf, 0.5)), "`df2` must be a positive number"),
    list(quote(ns$noncentral_f_ncp(2, 3, 8, 0)), "`p` must be a probability above 0"),
    list(quote(ns$noncentral_f_ncp(2, 3, 8, 1.5)), "`p` must be a probability above 0"),
    list(quote(ns$noncentral_f_prob(2, 3, 8, -1)), "`ncp` must be a noncentrality of 0 or more"),
    list(quote(ns$noncentral_f_prob(2, 3, 8, NaN)), "`ncp` must be a noncentrality of 0 or more"),
    list(quote(ns$noncentral_f_prob(2, 3, 8, 1, lower.tail = NA)), "`lower.tail` must be TRUE or FALSE"),
    list(quote(ns$noncentral_f_prob(2, 3, 8, 1, log.p = "yes")), "`log.p` must be TRUE or FALSE"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE,
                                   label = deparse(case[[1]]))
})
