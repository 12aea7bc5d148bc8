controls <- data.frame(
  a = c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46),
  b = c(50, 49, 57, 41, 51, 47, 45, 60, 40, 52, 50, 43)
)
case <- c(42, 50)

run <- function(..., nsim = 2000) {
  set.seed(42)
  bayes_diff_test(..., nsim = nsim, progress = FALSE)
}

test_that("it returns a complete htest object", {
  res <- run(case, controls)
  expect_s3_class(res, c("bayes_diff_test", "htest"))
  expect_named(res, c("statistic", "parameter", "p.value", "conf.int", "estimate",
                      "alternative", "method", "data.name", "effect.int", "mc.se",
                      "more.extreme", "prior", "standardized", "test", "nsim", "conf.level",
                      "note", "label", "draws", "effect.draws", "case"))
  expect_length(res$draws, 2000)
  expect_length(res$effect.draws, 2000)
  expect_equal(attr(res$conf.int, "conf.level"), 0.95)
  expect_equal(attr(res$effect.int, "conf.level"), 0.95)
  expect_identical(res$data.name, "case and controls")
  expect_identical(res$prior, "matching")
  expect_identical(run(case, controls, standardized = FALSE)$prior, "standard")
  expect_named(res$statistic, "effect size")
  expect_named(run(c(a = 42, b = 50), controls)$estimate,
               c("effect size", "% more extreme", "% more extreme (median)"))
  expect_true(res$conf.int[1] <= res$estimate[[2]] && res$estimate[[2]] <= res$conf.int[2])
  expect_true(res$effect.int[1] <= res$statistic && res$statistic <= res$effect.int[2])
})

test_that("the statistics follow from the draws", {
  for (alt in c("two.sided", "less", "greater")) {
    res <- run(case, controls, alternative = alt)
    p_less <- mean(res$draws)
    expect_equal(res$p.value, switch(alt, less = p_less, greater = 1 - p_less,
                                     two.sided = 2 * min(p_less, 1 - p_less)))
    above <- alt == "greater" || (alt == "two.sided" && p_less > 0.5)
    percent <- 100 * if (above) 1 - res$draws else res$draws
    expect_identical(res$more.extreme, if (above) "above" else "below")
    expect_equal(res$estimate[[2]], mean(percent))
    expect_equal(res$estimate[[3]], median(percent))
    expect_equal(c(res$conf.int), unname(quantile(percent, c(0.025, 0.975))))
    expect_equal(c(res$effect.int), unname(quantile(res$effect.draws, c(0.025, 0.975))))
    expect_equal(res$mc.se, (if (alt == "two.sided") 2 else 1) * sd(res$draws) / sqrt(2000))
  }
})

test_that("the effect size is the difference of z-scores, or of raw scores", {
  m <- colMeans(controls)
  s <- apply(controls, 2, sd)
  r <- cor(controls)[1, 2]
  z <- (case - m) / s
  expect_equal(run(case, controls)$statistic[[1]], (z[[1]] - z[[2]]) / sqrt(2 - 2 * r))
  raw <- run(case, controls, standardized = FALSE)
  expect_equal(raw$statistic[[1]],
               unname((case[1] - case[2] - (m[1] - m[2])) / sd(controls$a - controls$b)))
})

test_that("summary statistics give the same answer as the raw sample", {
  m <- colMeans(controls)
  s <- apply(controls, 2, sd)
  r <- cor(controls)[1, 2]
  for (standardized in c(TRUE, FALSE)) {
    from_data <- run(case, controls, standardized = standardized)
    from_summary <- run(case, mean = m, sd = s, r = r, n = nrow(controls),
                        standardized = standardized)
    expect_equal(from_summary$draws, from_data$draws, tolerance = 1e-12)
    expect_match(from_summary$data.name, "n = 12")
  }
})

test_that("unstandardized p-values under the standard prior converge to the t-based result", {
  d <- controls$a - controls$b
  n <- length(d)
  t_stat <- ((case[1] - case[2]) - mean(d)) / (sd(d) * sqrt((n + 1) / n))
  res <- run(case, controls, standardized = FALSE, prior = "standard", alternative = "less",
             nsim = 200000)
  expect_lt(abs(res$p.value - pt(t_stat, n - 1)), 4 * res$mc.se)
  two <- run(case, controls, standardized = FALSE, prior = "standard", nsim = 200000)
  expect_lt(abs(two$p.value - 2 * pt(-abs(t_stat), n - 1)), 4 * two$mc.se)
})

test_that("the same seed gives the same result, and chunks change nothing", {
  expect_identical(run(case, controls), run(case, controls))
  f <- fixture
  for (prior in c("standard", "calibrated")) {
    set.seed(7)
    one_call <- native_effects(prior == "calibrated", f$n, 10007, 1, f$score, f$mean, f$scale)
    state <- .Random.seed
    set.seed(7)
    kept <- kestrium:::keep_draws()
    model <- list(k = 2L, n = f$n, m = 0L, centre = f$mean, scale = f$scale,
                  divisor = sqrt(f$n))
    sampler <- kestrium:::sampler_for(model, f$score, TRUE, prior)
    kestrium:::posterior_draws(sampler, 10007, collect = kept$collect, chunk = 1000)
    expect_identical(kept$draws(), one_call)
    expect_identical(.Random.seed, state)
  }
})

test_that("the draws are the entry points' stream from the seed, bit for bit", {
  # With the standard prior, those of DiffBayesBatch_C on the sample's own
  # statistics (the package's earlier draws); with the calibrated prior,
  # those of DiffBayesCalibrated_C. Units scaled by powers of two change
  # nothing, so the example data's draws are the unscaled entry's.
  m <- colMeans(memory_controls)
  v <- cov(memory_controls)
  sd <- sqrt(diag(v))
  cov12 <- v[1, 2] / (sd[1] * sd[2]) * sd[1] * sd[2]
  scale <- (nrow(memory_controls) - 1) * matrix(c(sd[1]^2, cov12, cov12, sd[2]^2), 2)
  for (standardized in c(TRUE, FALSE)) {
    for (prior in c("standard", "calibrated")) {
      entry <- if (prior == "standard") "DiffBayesBatch_C" else "DiffBayesCalibrated_C"
      set.seed(31)
      want <- native_draws(entry, 28, 3000, standardized, memory_case, m, scale)
      state <- .Random.seed
      set.seed(31)
      res <- bayes_diff_test(memory_case, memory_controls, standardized = standardized,
                             prior = prior, nsim = 3000, progress = FALSE)
      expect_identical(res$draws, want, label = paste(prior, standardized))
      expect_identical(.Random.seed, state)
    }
  }
})

test_that("na.rm drops incomplete control rows", {
  with_na <- rbind(controls, data.frame(a = NA, b = 50), data.frame(a = 40, b = NaN))
  expect_error(run(case, with_na), "`controls` must be free of missing values")
  expect_identical(run(case, with_na, na.rm = TRUE)$draws, run(case, controls)$draws)
})

test_that("a matrix, a data frame and a one-row case all work", {
  ref <- run(case, controls)$draws
  expect_identical(run(case, as.matrix(controls))$draws, ref)
  expect_identical(run(data.frame(a = case[1], b = case[2]), controls)$draws, ref)
  expect_identical(run(matrix(case, 1), controls)$draws, ref)
})

test_that("bad input is refused before any draw, naming the argument", {
  bad <- list(
    list(list(case = "a", controls = controls), "`case` must be"),
    list(list(case = 1:3, controls = controls), "`case` must be"),
    list(list(case = c(1, NA), controls = controls), "`case` must be"),
    list(list(case = c(1, Inf), controls = controls), "`case` must be"),
    list(list(case = case), "either as `controls` or as"),
    list(list(case = case, controls = controls, n = 10), "not both"),
    list(list(case = case, controls = controls[, 1, drop = FALSE]), "`controls` must be a numeric matrix"),
    list(list(case = case, controls = letters), "`controls` must be a numeric matrix"),
    list(list(case = case, controls = data.frame(a = 1:5, b = letters[1:5])), "`controls` must be numeric"),
    list(list(case = case, controls = controls[1:2, ]), "at least 3 controls"),
    list(list(case = case, controls = rbind(controls, c(Inf, 1))), "`controls` must be finite"),
    list(list(case = case, controls = cbind(controls$a, 5)), "a measure is constant"),
    list(list(case = case, controls = cbind(controls$a, 2 * controls$a + 1)), "perfectly correlated"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 1), r = 0), "missing: `n`"),
    list(list(case = case, mean = 0, sd = c(1, 1), r = 0, n = 10), "`mean` must be"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 0), r = 0, n = 10), "`sd` must be"),
    list(list(case = case, mean = c(0, 0), sd = c(1, -2), r = 0, n = 10), "`sd` must be"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 1), r = 1, n = 10), "`r` must be"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 1), r = -1.5, n = 10), "`r` must be"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 1), r = 0, n = 2), "`n` must be a whole number"),
    list(list(case = case, mean = c(0, 0), sd = c(1, 1), r = 0, n = 10.5), "`n` must be a whole number"),
    list(list(case = case, controls = controls, nsim = 0), "`nsim` must be a whole number"),
    list(list(case = case, controls = controls, nsim = 2^31), "`nsim` must be a whole number"),
    list(list(case = case, controls = controls, nsim = 10.5), "`nsim` must be a whole number"),
    list(list(case = case, controls = controls, conf.level = 1), "`conf.level` must be"),
    list(list(case = case, controls = controls, conf.level = 0), "`conf.level` must be"),
    list(list(case = case, controls = controls, alternative = "bigger"), "`alternative` must be one of \"two.sided\", \"less\", \"greater\", not \"bigger\""),
    list(list(case = case, controls = controls, standardized = NA), "`standardized` must be TRUE or FALSE"),
    list(list(case = case, controls = controls, standardized = "yes"), "`standardized` must be TRUE or FALSE"),
    list(list(case = case, controls = controls, na.rm = 1), "`na.rm` must be TRUE or FALSE")
  )
  for (b in bad) expect_error_before_draws(do.call(bayes_diff_test, b[[1]]), b[[2]])
})

test_that("print and plot show the result", {
  res <- run(case, controls)
  out <- capture.output(print(res))
  expect_match(out, "Bayesian test for a difference between two scores (z-scores)", fixed = TRUE, all = FALSE)
  expect_match(out, "95 percent credible interval", fixed = TRUE, all = FALSE)
  expect_match(out, "Monte Carlo: 2,000 draws", fixed = TRUE, all = FALSE)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  expect_identical(plot(res), res)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
})

test_that("a long kept two-sided run takes its upper tails after the draws, to the same bits", {
  for (case in list(c(30, 10), c(10, 30))) {
    set.seed(17)
    with_tails <- bayes_diff_test(case, memory_controls, nsim = 3000L)
    old <- kestrium:::kept_upper_draws
    utils::assignInNamespace("kept_upper_draws", 1000, "kestrium")
    set.seed(17)
    after <- tryCatch(bayes_diff_test(case, memory_controls, nsim = 3000L),
                      finally = utils::assignInNamespace("kept_upper_draws", old, "kestrium"))
    expect_identical(after, with_tails)
  }
})
