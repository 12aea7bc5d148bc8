# bayes_diff_power(): the simulation, its reproducibility on any plan, and
# what it measures.

# The closed forms are checked on both sides of the population mean, so
# the warning for an effect against the alternative is expected here (and
# tested in test-faults.R).
deficit_power <- function(...) {
  withCallingHandlers(kestrium::deficit_power(...), warning = function(w) {
    if (grepl("looks the other way", conditionMessage(w))) invokeRestart("muffleWarning")
  })
}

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

test_that("a simulation leaves the session's generator where future_lapply() leaves it, on any plan", {
  on.exit({
    future::plan(future::sequential)
    RNGkind("default")
  }, add = TRUE)
  after <- function(set_plan, kind, run) {
    set_plan()
    RNGkind(kind)
    set.seed(3)
    run()
    list(kind = RNGkind()[1L], seed = .Random.seed, next_draw = runif(1))
  }
  by_future <- function() {
    invisible(future.apply::future_lapply(1:3, function(i) runif(1), future.seed = TRUE))
  }
  power <- function() invisible(deficit_power(-2, n = 6, method = "bayes", nsim = 3, draws = 50,
                                              progress = FALSE))
  sequential <- function() future::plan(future::sequential)
  multisession <- function() future::plan(future::multisession, workers = 2)
  for (kind in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
    want <- after(sequential, kind, by_future)
    expect_identical(after(sequential, kind, power), want, label = kind)
    expect_identical(after(multisession, kind, power), want, label = kind)
  }
  # An element that fails leaves the session's generator as a run that
  # succeeds does.
  future::plan(future::sequential)
  RNGkind("Mersenne-Twister")
  set.seed(4)
  expect_error(kestrium:::run_elements(1:2, function(i) stop("no draw")), "no draw")
  failed <- .Random.seed
  set.seed(4)
  kestrium:::run_elements(1:2, function(i) runif(1))
  expect_identical(failed, .Random.seed)
  expect_identical(RNGkind()[1L], "Mersenne-Twister")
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
    list(list(n = 10, prior = "flat"), "`prior` must be one of"),
    list(list(n = 10, progress = "yes"), "`progress` must be")
  )
  for (b in bad) expect_error_before_draws(do.call(bayes_diff_power, b[[1]]), b[[2]])
})

test_that("it prints like power.t.test, without the p-values", {
  future::plan(future::sequential)
  out <- capture.output(print(power_run(n = 5, nsim = 20, draws = 200)))
  expect_match(out, "power = ", fixed = TRUE, all = FALSE)
  expect_match(out, "case = drawn from the control population", fixed = TRUE, all = FALSE)
  expect_match(out, "false-positive rate", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("p.values", out, fixed = TRUE)))
})

test_that("a bad entry among several n is refused before any simulation", {
  expect_error_before_draws(bayes_diff_power(n = c(5, 2.5), nsim = 10, draws = 10),
                            "`n` must be a whole number from 3")
})

# deficit_power(): the modified t's power in closed form, the n it needs,
# and the Bayesian test's power by simulation.

test_that("the closed form is the modified t-test's rejection rate on simulated samples", {
  # Samples simulated in bulk; the t and its p-value as deficit_test() takes
  # them (checked against deficit_test() itself below).
  rate <- function(case, n, alternative, alpha, reps) {
    x <- matrix(rnorm(reps * n), reps)
    m <- rowMeans(x)
    s <- sqrt(rowSums((x - m)^2) / (n - 1))
    t <- (case - m) / (s * sqrt((n + 1) / n))
    p <- switch(alternative, less = pt(t, n - 1), greater = pt(t, n - 1, lower.tail = FALSE),
                two.sided = 2 * pt(-abs(t), n - 1))
    mean(p < alpha)
  }
  cases <- list(
    list(case = -2, n = 10, alternative = "less", alpha = 0.05),
    list(case = 1.5, n = 6, alternative = "greater", alpha = 0.05),
    list(case = -2.5, n = 15, alternative = "two.sided", alpha = 0.05),
    list(case = 0.5, n = 4, alternative = "two.sided", alpha = 0.2),
    list(case = -3, n = 3, alternative = "less", alpha = 0.01),
    list(case = -4, n = 200, alternative = "less", alpha = 0.05) # ncp beyond pt()'s range
  )
  set.seed(11)
  reps <- 20000
  for (k in cases) {
    want <- deficit_power(k$case, n = k$n, alpha = k$alpha, alternative = k$alternative)$power
    got <- rate(k$case, k$n, k$alternative, k$alpha, reps)
    expect_lt(abs(got - want), 4 * sqrt(want * (1 - want) / reps) + 1e-4,
              label = paste(k$case, k$n, k$alternative))
  }
  # And deficit_test() itself, on a few thousand samples.
  for (k in cases[1:2]) {
    reps <- 2000
    p <- vapply(seq_len(reps), function(i) {
      suppressWarnings(deficit_test(k$case, rnorm(k$n), method = "t",
                                    alternative = k$alternative))$p.value
    }, 0)
    want <- deficit_power(k$case, n = k$n, alternative = k$alternative)$power
    expect_lt(abs(mean(p < k$alpha) - want), 4 * sqrt(want * (1 - want) / reps),
              label = paste("deficit_test", k$case, k$n))
  }
})

test_that("the closed form is the noncentral t of the modified t, where pt() holds", {
  for (n in c(2, 5, 30)) {
    for (case in c(-3, -1, 0, 2)) {
      ncp <- case * sqrt(n)
      q <- qt(0.05, n - 1) * sqrt(n + 1)
      expect_equal(deficit_power(case, n = n)$power, pt(q, n - 1, ncp = ncp), tolerance = 1e-10)
      expect_equal(deficit_power(case, n = n, alternative = "greater")$power,
                   pt(-q, n - 1, ncp = ncp, lower.tail = FALSE), tolerance = 1e-10)
      q2 <- qt(0.025, n - 1) * sqrt(n + 1)
      expect_equal(deficit_power(case, n = n, alternative = "two.sided")$power,
                   pt(q2, n - 1, ncp = ncp) + pt(-q2, n - 1, ncp = ncp, lower.tail = FALSE),
                   tolerance = 1e-10)
    }
  }
})

test_that("the n found is the smallest whose power reaches the target", {
  cases <- list(
    list(case = -2, power = 0.8, alternative = "less", alpha = 0.05),
    list(case = -3, power = 0.9, alternative = "less", alpha = 0.05),
    list(case = 2.5, power = 0.8, alternative = "greater", alpha = 0.01),
    list(case = -2.2, power = 0.8, alternative = "two.sided", alpha = 0.05),
    list(case = -1.7, power = 0.6, alternative = "less", alpha = 0.05),   # hundreds of controls
    list(case = -6, power = 0.5, alternative = "less", alpha = 0.05),     # the least n, 2
    list(case = -1.5, power = 0.2, alternative = "less", alpha = 0.05)    # power rises, then falls
  )
  for (k in cases) {
    res <- deficit_power(k$case, power = k$power, alpha = k$alpha, alternative = k$alternative)
    at <- function(n) deficit_power(k$case, n = n, alpha = k$alpha, alternative = k$alternative)$power
    label <- paste(k$case, k$power, k$alternative)
    expect_s3_class(res, c("deficit_power", "power.htest"))
    expect_gte(res$n, 2L)
    expect_gte(res$power, k$power)
    expect_identical(res$power, at(res$n))
    if (res$n > 2L) expect_lt(at(res$n - 1L), k$power, label = label)
  }
  expect_identical(deficit_power(-6, power = 0.5)$n, 2L)
  expect_gt(deficit_power(-1.7, power = 0.6)$n, 100L)
})

test_that("the power tends to 1 beyond the normal quantile and to 0 within it", {
  # Monotone for a true score beyond the quantile; within it, up and then down.
  beyond <- deficit_power(-2.5, n = 2:300)$power
  expect_true(all(diff(beyond) >= -1e-12)) # flat, to rounding, at 1
  expect_gt(deficit_power(-1.7, n = 1e5)$power, 0.99)
  within <- deficit_power(-1.4, n = c(2:200, 1000, 1e4, 1e5))$power
  top <- which.max(within)
  expect_gt(top, 2)
  expect_true(all(diff(within[top:length(within)]) <= 0))
  expect_lt(within[length(within)], 1e-6)
  # Lower true scores are found more often, at any n.
  by_case <- deficit_power(c(-3, -2, -1, 0, 1), n = 12)
  expect_true(all(diff(by_case$power) < 0))
})

test_that("a power that no n reaches is refused, saying why", {
  expect_error(deficit_power(0, power = 0.8), "No n up to 1,000,000 gives power 0.8")
  expect_error(deficit_power(0, power = 0.8), "within the normal quantile")
  expect_error(deficit_power(2, power = 0.5), "falls to 0 as n grows")
  expect_error(deficit_power(-1.5, power = 0.9), "the most found is 0.2", fixed = TRUE)
})

test_that("each simulated data set of the Bayesian deficit power is deficit_test() on a sample", {
  future::plan(future::sequential)
  for (alternative in c("less", "two.sided", "greater")) {
    set.seed(3)
    res <- deficit_power(-1.5, n = 7, method = "bayes", alternative = alternative, nsim = 5,
                         draws = 400, progress = FALSE)
    set.seed(3)
    by_hand <- future.apply::future_lapply(1:5, function(i) {
      suppressWarnings(deficit_test(-1.5, rnorm(7), nsim = 400, alternative = alternative,
                                    progress = FALSE)$p.value)
    }, future.seed = TRUE)
    expect_identical(res$p.values, unlist(by_hand), label = alternative)
    expect_identical(res$power, mean(res$p.values < 0.05))
    expect_identical(res$mc.se, sqrt(res$power * (1 - res$power) / 5))
  }
})

test_that("the Bayesian test's power is the modified t's, whose p-value is its expectation", {
  future::plan(future::sequential)
  set.seed(4)
  cases <- list(list(case = -2, n = 10, alternative = "less"),
                list(case = -2.5, n = 6, alternative = "two.sided"))
  for (k in cases) {
    bayes <- deficit_power(k$case, n = k$n, method = "bayes", alternative = k$alternative,
                           nsim = 800, draws = 1000, progress = FALSE)
    t <- deficit_power(k$case, n = k$n, alternative = k$alternative)
    expect_lt(abs(bayes$power - t$power), 4 * sqrt(t$power * (1 - t$power) / 800),
              label = paste(k$case, k$n))
  }
})

# dissociation_power(): each data set is dissociation() on a sample; the
# verdicts' rates against theory; reproducible on any plan.

test_that("each simulated data set of dissociation_power() is dissociation() on a sample", {
  future::plan(future::sequential)
  cases <- list(
    list(method = "bayes", deficit = "lower", case = c(-2.5, 0)),
    list(method = "frequentist", deficit = "lower", case = c(-2.5, -0.5)),
    list(method = "bayes", deficit = c("lower", "higher"), case = c(-2.5, 1)),
    list(method = "frequentist", deficit = c("higher", "lower"), case = c(2.5, -2.5))
  )
  factor <- chol(matrix(c(1, 0.4, 0.4, 1), 2))
  for (k in cases) {
    set.seed(5)
    res <- dissociation_power(k$case, r = 0.4, n = 8, method = k$method, deficit = k$deficit,
                              nsim = 6, draws = 500, progress = FALSE)
    set.seed(5)
    by_hand <- future.apply::future_lapply(1:6, function(i) {
      x <- matrix(rnorm(16), 8) %*% factor
      suppressWarnings(dissociation(k$case, x, method = k$method, deficit = k$deficit,
                                    nsim = 500, progress = FALSE))
    }, future.seed = TRUE)
    label <- paste(k$method, paste(k$deficit, collapse = "/"))
    expect_identical(unname(res$p.values),
                     t(vapply(by_hand, function(d) unname(d$p.values), double(3))), label = label)
    expect_identical(as.character(res$outcomes), vapply(by_hand, function(d) d$verdict, ""),
                     label = label)
    expect_identical(res$verdicts$verdict, verdicts)
    expect_identical(res$verdicts$probability,
                     as.vector(table(factor(res$outcomes, levels = verdicts))) / 6)
    expect_identical(res$power, res$verdicts$probability[1])
  }
})

test_that("the deficit rates within the frequentist verdicts are the modified t's power", {
  future::plan(future::sequential)
  set.seed(7)
  nsim <- 3000
  for (k in list(list(case = c(-2, 0), n = 10), list(case = c(0, -1.8), n = 25),
                 list(case = c(0, 0), n = 4))) {
    res <- dissociation_power(k$case, r = 0.5, n = k$n, method = "frequentist", nsim = nsim,
                              progress = FALSE)
    for (j in 1:2) {
      want <- deficit_power(k$case[j], n = k$n)$power
      got <- mean(res$p.values[, j] < 0.05)
      expect_lt(abs(got - want), 4 * sqrt(want * (1 - want) / nsim) + 1e-3,
                label = paste(k$case[j], k$n))
    }
    expect_equal(sum(res$verdicts$probability), 1)
    expect_equal(res$verdicts$mc.se, sqrt(res$verdicts$probability *
                                             (1 - res$verdicts$probability) / nsim))
  }
})

test_that("a patient at the population mean is rarely given a false verdict", {
  future::plan(future::sequential)
  set.seed(8)
  # A classical dissociation needs a deficit on one task: at most the two
  # deficit tests' rates, each the closed form at case = 0.
  for (k in list(list(method = "frequentist", n = 4, nsim = 4000, draws = 1),
                 list(method = "bayes", n = 5, nsim = 300, draws = 1000))) {
    res <- dissociation_power(c(0, 0), r = 0.5, n = k$n, method = k$method, nsim = k$nsim,
                              draws = k$draws, progress = FALSE)
    bound <- 2 * deficit_power(0, n = k$n)$power
    expect_lte(res$power, bound + 4 * sqrt(bound / k$nsim), label = k$method)
    expect_gt(res$verdicts$probability[res$verdicts$verdict == "no deficit"], 1 - 2 * bound - 0.02)
    expect_match(res$note, "every verdict but \"no deficit\" is false", fixed = TRUE)
  }
})

test_that("classical-dissociation power grows with n and with the deficit", {
  future::plan(future::sequential)
  set.seed(10)
  curve <- dissociation_power(c(-3, 0), r = 0.5, n = c(4, 8, 16, 32), method = "frequentist",
                              nsim = 1000, progress = FALSE)
  expect_s3_class(curve, c("power_curve", "data.frame"))
  expect_identical(names(curve), c("n", "case", "power", "mc.se"))
  expect_identical(unique(curve$case), "(-3, 0)")
  steps <- diff(curve$power)
  expect_true(all(steps > -3 * sqrt(head(curve$mc.se, -1)^2 + tail(curve$mc.se, -1)^2)))
  expect_gt(curve$power[4] - curve$power[1], 0.3)
  small <- dissociation_power(c(-2, 0), r = 0.5, n = 16, method = "frequentist", nsim = 1000,
                              progress = FALSE)
  expect_gt(curve$power[3] - small$power, 4 * sqrt(curve$mc.se[3]^2 + small$mc.se^2))
})

test_that("the simulations are the same on a plan with workers", {
  args <- function() {
    list(deficit = deficit_power(-2, n = 6, method = "bayes", nsim = 150, draws = 200,
                                 progress = FALSE),
         dissociation = dissociation_power(c(-2.5, 0), r = 0.3, n = 6, nsim = 150, draws = 200,
                                           progress = FALSE))
  }
  future::plan(future::sequential)
  set.seed(12)
  one <- args()
  future::plan(future::multisession, workers = 2)
  on.exit(future::plan(future::sequential), add = TRUE)
  set.seed(12)
  two <- args()
  expect_identical(two$deficit$p.values, one$deficit$p.values)
  expect_identical(two$dissociation$p.values, one$dissociation$p.values)
  expect_identical(two$dissociation$outcomes, one$dissociation$outcomes)
  expect_identical(two$dissociation$verdicts, one$dissociation$verdicts)
})

# Power curves: several n (or true scores) give the scalar calculations in
# turn, as a data frame that plots itself.

test_that("a curve is the scalar calculations in turn", {
  future::plan(future::sequential)
  calls <- list(
    deficit = function(n) deficit_power(-2, n = n, method = "bayes", nsim = 30, draws = 300,
                                        progress = FALSE),
    dissociation = function(n) dissociation_power(c(-3, 0), r = 0.5, n = n, nsim = 20,
                                                  draws = 300, progress = FALSE),
    difference = function(n) bayes_diff_power(case = c(0, 2), n = n, nsim = 20, draws = 300,
                                              progress = FALSE),
    closed = function(n) deficit_power(-2, n = n)
  )
  for (nm in names(calls)) {
    set.seed(9)
    curve <- calls[[nm]](c(5, 9))
    set.seed(9)
    one <- calls[[nm]](5)
    two <- calls[[nm]](9)
    expect_s3_class(curve, c("power_curve", "data.frame"))
    expect_identical(curve$n, c(5L, 9L), label = nm)
    expect_identical(curve$power, c(one$power, two$power), label = nm)
    expect_identical(curve$mc.se, c(one$mc.se, two$mc.se), label = nm)
  }
  grid <- deficit_power(c(-2, -3), n = c(5, 10, 20))
  expect_identical(grid$case, rep(c(-2, -3), each = 3))
  expect_identical(grid$n, rep(c(5L, 10L, 20L), 2))
  expect_identical(grid$mc.se, rep(0, 6))
  expect_identical(grid$power[5], deficit_power(-3, n = 10)$power)
})

test_that("plot() draws each curve with error bars only where the power was simulated", {
  counter <- new.env()
  counter$bars <- 0
  bump <- function() counter$bars <- counter$bars + 1
  suppressMessages(trace("arrows", where = asNamespace("graphics"), print = FALSE,
                         tracer = bquote(.(bump)())))
  on.exit(suppressMessages(untrace("arrows", where = asNamespace("graphics"))), add = TRUE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  future::plan(future::sequential)
  set.seed(13)
  simulated <- dissociation_power(c(-3, 0), r = 0.5, n = c(5, 10), method = "frequentist",
                                  nsim = 50, progress = FALSE)
  curves <- list(
    list(curve = deficit_power(c(-2, -3), n = c(5, 10, 20)), bars = 0),
    list(curve = deficit_power(c(-3, -2, -1), n = 10), bars = 0),
    list(curve = simulated, bars = 1)
  )
  for (k in curves) {
    counter$bars <- 0
    expect_invisible(plot(k$curve))
    expect_identical(counter$bars, k$bars)
  }
})

# Messages, printing and bad input.

test_that("a run expected to take more than a minute says so and reports progress", {
  future::plan(future::sequential)
  expect_message(on <- check_progress(FALSE, TRUE, 3600), "about 60 minutes on 1 worker")
  expect_true(on)
  expect_message(off <- check_progress(FALSE, FALSE, 3600), "expected to take")
  expect_false(off)
  expect_silent(short <- check_progress(FALSE, TRUE, 30))
  expect_false(short)
})

test_that("the results print like power.t.test", {
  future::plan(future::sequential)
  out <- capture.output(print(deficit_power(-2, power = 0.8)))
  expect_match(out, "power wanted = 0.8", fixed = TRUE, all = FALSE)
  expect_match(out, "n = 25", fixed = TRUE, all = FALSE)
  expect_match(out, "smallest number of controls", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("mc.se", out, fixed = TRUE)))
  set.seed(1)
  out <- capture.output(print(deficit_power(-2, n = 8, method = "bayes", nsim = 20, draws = 200,
                                            progress = FALSE)))
  expect_match(out, "mc.se = ", fixed = TRUE, all = FALSE)
  expect_match(out, "posterior draws = 200", fixed = TRUE, all = FALSE)
  out <- capture.output(print(dissociation_power(c(-3, 0), r = 0.5, n = 6,
                                                 method = "frequentist", nsim = 20,
                                                 progress = FALSE)))
  expect_match(out, "verdict = classical dissociation", fixed = TRUE, all = FALSE)
  expect_match(out, "deficits on both tasks", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("posterior draws", out, fixed = TRUE)))
  out <- capture.output(print(deficit_power(c(-2, -3), n = c(5, 10))))
  expect_match(out, "Power of the modified t-test for a deficit", fixed = TRUE, all = FALSE)
})

test_that("bad arguments of the deficit and dissociation power stop, naming the argument", {
  bad <- list(
    list(deficit_power, list(), "`case` must be given"),
    list(deficit_power, list(case = "a", n = 5), "`case` must be"),
    list(deficit_power, list(case = NA, n = 5), "`case` must be"),
    list(deficit_power, list(case = -2), "Give exactly one of `n`"),
    list(deficit_power, list(case = -2, n = 5, power = 0.8), "Give exactly one of `n`"),
    list(deficit_power, list(case = -2, n = 1), "`n` must be a whole number from 2"),
    list(deficit_power, list(case = -2, n = c(5, 7.5)), "`n` must be a whole number from 2"),
    list(deficit_power, list(case = -2, power = 1), "`power` must be a single number strictly between 0 and 1"),
    list(deficit_power, list(case = -2, power = 0), "`power` must be"),
    list(deficit_power, list(case = c(-2, -3), power = 0.8), "`case` must be a single number"),
    list(deficit_power, list(case = -2, power = 0.8, method = "bayes"), "`power` can be given only with method = \"t\""),
    list(deficit_power, list(case = -2, n = 5, alpha = 0), "`alpha` must be"),
    list(deficit_power, list(case = -2, n = 5, alpha = 1.5), "`alpha` must be"),
    list(deficit_power, list(case = -2, n = 5, nsim = 10.5), "`nsim` must be a whole number"),
    list(deficit_power, list(case = -2, n = 5, draws = 0), "`draws` must be a whole number"),
    list(deficit_power, list(case = -2, n = 5, progress = NA), "`progress` must be"),
    list(deficit_power, list(case = -2, n = 5, method = "z"), "`method` must be \"t\" for the modified t-test"),
    list(dissociation_power, list(r = 0.5, n = 10), "`case` must be given"),
    list(dissociation_power, list(case = -3, r = 0.5, n = 10), "`case` must be the patient's two true z-scores"),
    list(dissociation_power, list(case = c(-3, NA), r = 0.5, n = 10), "`case` must be"),
    list(dissociation_power, list(case = c(-3, 0), n = 10), "`r` must be given"),
    list(dissociation_power, list(case = c(-3, 0), r = 1, n = 10), "`r` must be the population correlation"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5), "`n` must be given"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 3), "`n` must be a whole number from 4"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 2, method = "frequentist"), "`n` must be a whole number from 3"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = c(10, 3)), "`n` must be a whole number from 4"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, alpha = 1), "`alpha` must be"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, deficit = "low"), "`deficit` must be"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, verdict = "dissociation"), "`verdict` must be one of \"classical dissociation\""),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, verdict = c("no deficit", "no deficit")), "`verdict` must be"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, nsim = 0), "`nsim` must be"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, draws = 2.5), "`draws` must be"),
    list(dissociation_power, list(case = c(-3, 0), r = 0.5, n = 10, method = "t"), "`method` must be \"bayes\" or \"frequentist\", not \"t\"")
  )
  for (b in bad) expect_error_before_draws(do.call(b[[1]], b[[2]]), b[[3]])
})
