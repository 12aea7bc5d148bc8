# bayes_diff_power(): the simulation, its reproducibility on any plan, and
# what it measures.

power_run <- function(..., seed = 1) {
  set.seed(seed)
  bayes_diff_power(..., progress = FALSE)
}

test_that("each simulation is bayes_diff_test() on a simulated sample", {
  future::plan(future::sequential)
  res <- power_run(case = c(0, 1.5), mean = c(10, 20), sd = c(2, 3), r = 0.4, n = 8,
                   nsim = 4, draws = 500)
  factor <- chol(matrix(c(4, 0.4 * 6, 0.4 * 6, 9), 2))
  # Four simulations make four groups of one, each with its own stream.
  set.seed(1)
  by_hand <- future.apply::future_lapply(1:4, function(i) {
    x <- matrix(rnorm(16), 8) %*% factor + rep(c(10, 20), each = 8)
    bayes_diff_test(c(0, 1.5), x, nsim = 500, progress = FALSE)$p.value
  }, future.seed = TRUE)
  expect_identical(res$p.values, unlist(by_hand))
  expect_s3_class(res, c("bayes_diff_power", "power.htest"))
  expect_identical(res$power, mean(res$p.values < 0.05))
  expect_identical(res$mc.se, sqrt(res$power * (1 - res$power) / 4))
})

test_that("the p-values are the same on any plan and any number of workers", {
  args <- list(r = 0.3, n = 6, nsim = 250, draws = 100) # 84 groups of up to 3
  future::plan(future::sequential)
  one <- do.call(power_run, args)
  future::plan(future::multisession, workers = 2)
  on.exit(future::plan(future::sequential), add = TRUE)
  two <- do.call(power_run, args)
  expect_identical(two$p.values, one$p.values)
  expect_length(one$p.values, 250)
})

test_that("with case = NULL it measures the false-positive rate of the measured table", {
  future::plan(future::sequential)
  table <- utils::read.csv(system.file("extdata", "false-positives.csv", package = "kestrium"))
  for (prior in c("calibrated", "standard")) {
    fp <- power_run(n = 5, r = 0.5, prior = prior, nsim = 3000, draws = 1000, seed = 11)
    want <- table[table$n == 5 & table$r == 0.5 & table$prior == prior & table$standardized, ]
    expect_lt(abs(fp$power - want$rate), 4 * sqrt(fp$mc.se^2 + want$se^2), label = prior)
  }
})

test_that("power grows with the effect and with n", {
  future::plan(future::sequential)
  effect <- function(d) c(d / 2, -d / 2) # r = 0.5: the difference has SD 1
  small <- power_run(case = effect(1), n = 10, nsim = 300, draws = 1000)
  large <- power_run(case = effect(3.5), n = 10, nsim = 300, draws = 1000)
  expect_gt(large$power - small$power, 4 * sqrt(large$mc.se^2 + small$mc.se^2))
  few <- power_run(case = effect(2.5), n = 4, nsim = 300, draws = 1000, alternative = "greater")
  many <- power_run(case = effect(2.5), n = 60, nsim = 300, draws = 1000, alternative = "greater")
  expect_gt(many$power - few$power, 3 * sqrt(many$mc.se^2 + few$mc.se^2))
})

test_that("bad arguments stop before any simulation, naming the argument", {
  bad <- list(
    list(list(n = 2), "`n` must be a whole number from 3"),
    list(list(), "`n` must be given"),
    list(list(n = 10, case = 1), "`case` must be"),
    list(list(n = 10, mean = c(0, NA)), "`mean` must be"),
    list(list(n = 10, sd = c(1, 0)), "`sd` must be"),
    list(list(n = 10, r = 1), "`r` must be"),
    list(list(n = 10, alpha = 0), "`alpha` must be"),
    list(list(n = 10, nsim = 0), "`nsim` must be"),
    list(list(n = 10, draws = 1.5), "`draws` must be"),
    list(list(n = 10, standardized = NA), "`standardized` must be"),
    list(list(n = 10, prior = "flat"), "'arg' should be one of"),
    list(list(n = 10, progress = "yes"), "`progress` must be")
  )
  for (b in bad) {
    set.seed(1)
    before <- .Random.seed
    expect_error(do.call(bayes_diff_power, b[[1]]), b[[2]], fixed = TRUE)
    expect_identical(.Random.seed, before)
  }
})

test_that("it prints like power.t.test, without the p-values", {
  future::plan(future::sequential)
  out <- capture.output(print(power_run(n = 5, nsim = 20, draws = 200)))
  expect_match(out, "power = ", fixed = TRUE, all = FALSE)
  expect_match(out, "case = drawn from the control population", fixed = TRUE, all = FALSE)
  expect_match(out, "false-positive rate", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("p.values", out, fixed = TRUE)))
})
