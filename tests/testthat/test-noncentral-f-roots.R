# What the noncentral F's roots mean, checked on a few cases small enough
# to run under valgrind (the valgrind target runs this file): each root is
# the noncentrality at which P(F' <= q) is the probability asked for, the
# limits bracket the median-unbiased estimate, the probability falls as
# the noncentrality grows, and the two tails add to 1.

ns <- asNamespace("kestrium")

test_that("each root gives the probability asked for, and the limits bracket the estimate", {
  cases <- data.frame(q = c(66.893492342850408, 12, 3, 250), df1 = c(8, 3, 5, 2),
                      df2 = c(22, 10, 40, 6))
  for (i in seq_len(nrow(cases))) {
    q <- cases$q[i]
    df1 <- cases$df1[i]
    df2 <- cases$df2[i]
    limits <- ns$noncentral_f_limits(q, df1, df2, 0.95)
    estimate <- ns$noncentral_f_median(q, df1, df2)
    expect_true(limits[1L] <= estimate && estimate <= limits[2L], label = paste("case", i))
    for (at in list(c(limits[2L], 0.025), c(estimate, 0.5), c(limits[1L], 0.975))) {
      if (at[1L] > 0) {
        expect_equal(ns$noncentral_f_prob(q, df1, df2, at[1L]), at[2L], tolerance = 1e-8,
                     label = sprintf("case %d at p = %s", i, at[2L]))
      }
    }
  }
})

test_that("the probability falls with the noncentrality, and its two tails add to 1", {
  ncp <- c(0, 1e-8, 0.5, 5, 50, 500, 5e4)
  lower <- vapply(ncp, function(l) ns$noncentral_f_prob(4, 5, 30, l), double(1))
  upper <- vapply(ncp, function(l) ns$noncentral_f_prob(4, 5, 30, l, lower.tail = FALSE), double(1))
  expect_true(all(diff(lower) <= 0))
  expect_equal(lower + upper, rep(1, length(ncp)), tolerance = 1e-9)
  expect_equal(lower[1L], stats::pf(4, 5, 30))
  expect_equal(ns$noncentral_f_prob(4, 5, 30, 5, log.p = TRUE), log(lower[4L]), tolerance = 1e-12)
  # Far below the central F's quantile the root is 0.
  expect_identical(ns$noncentral_f_ncp(0.01, 5, 30, 0.975), 0)
})
