# One result for every test, one table for every result.

quietly <- function(expr) suppressWarnings(expr)

results <- function() {
  set.seed(3)
  ctl <- c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46)
  freq <- dissociation(memory_case, memory_controls, method = "frequentist")
  list(
    bayes_deficit = deficit_test(31, ctl, nsim = 2000, progress = FALSE),
    t_deficit = deficit_test(31, ctl, method = "t"),
    bayes_difference = bayes_diff_test(memory_case, memory_controls, nsim = 2000,
                                       progress = FALSE),
    rsdt = freq$tests$difference,
    streamed = bayes_diff_test(memory_case, memory_controls, nsim = 2000, keep.draws = FALSE,
                               progress = FALSE)
  )
}

test_that("every test's result has the same fields, from one constructor", {
  res <- results()
  shared <- c("statistic", "parameter", "p.value", "conf.int", "estimate", "alternative",
              "method", "data.name", "effect.int", "mc.se", "more.extreme", "prior",
              "standardized", "test", "nsim", "conf.level", "note", "label", "case")
  for (nm in names(res)) {
    x <- res[[nm]]
    expect_s3_class(x, c("kestrium_test", "htest"))
    expect_true(all(shared %in% names(x)), label = nm)
    if (nm != "rsdt") {
      expect_length(x$conf.int, 2L)
      expect_length(x$effect.int, 2L)
      expect_identical(attr(x$conf.int, "conf.level"), 0.95, label = nm)
    }
    expect_false(is.null(x$case$n), label = nm)
  }
  expect_identical(res$rsdt$test, "rsdt")
  expect_null(res$rsdt$effect.int)
  expect_true(is.na(res$t_deficit$mc.se))
})

test_that("print, confint, as.data.frame, reporting_sentence and plot serve every test", {
  res <- results()
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (nm in names(res)) {
    x <- res[[nm]]
    expect_output(print(x), "p-value", label = nm)
    expect_identical(dim(confint(x)), c(2L, 2L), label = nm)
    expect_identical(nrow(as.data.frame(x)), 1L, label = nm)
    expect_match(reporting_sentence(x), "p [=<] ", label = nm)
    if (nm != "streamed") expect_identical(plot(x), x, label = nm)
  }
  expect_match(reporting_sentence(res$rsdt), "revised standardized difference test")
})

test_that("every result's table has one row per test, in one vocabulary", {
  res <- results()
  cols <- c("test", "method", "prior", "alternative", "effect", "effect.lower", "effect.upper",
            "percent", "percent.lower", "percent.upper", "statistic", "parameter", "p.value",
            "mc.se", "nsim",
            "conf.level", "n", "note")
  rows <- do.call(rbind, lapply(res, as.data.frame))
  expect_named(rows, cols)
  expect_identical(rows$p.value, unname(vapply(res, `[[`, 0, "p.value")))
  expect_identical(rows$effect.lower[2], res$t_deficit$effect.int[1])
  set.seed(1)
  d <- dissociation(memory_case, memory_controls, nsim = 2000, progress = FALSE)
  tab <- as.data.frame(d)
  expect_identical(nrow(tab), 3L)
  expect_named(tab, c(cols, "verdict", "alpha"))
  expect_identical(tab$test, c("verbal", "visual", "difference"))
  expect_identical(tab$p.value, unname(d$p.values))
  future::plan(future::sequential)
  set.seed(1)
  series <- dissociation(recognition_patients[c("words", "faces")],
                         recognition_controls[c("words", "faces")], method = "frequentist",
                         progress = FALSE)
  long <- as.data.frame(series)
  expect_identical(nrow(long), 3L * nrow(series))
  expect_true(all(c("patient", "test", "effect", "p.value", "method", "verdict") %in% names(long)))
  expect_identical(long$p.value[long$test == "difference"], series$p_difference)
  power <- deficit_power(-2, n = 20)
  expect_identical(as.data.frame(power)$power, power$power)
  curve <- deficit_power(c(-2, -3), n = c(5, 10))
  expect_identical(nrow(as.data.frame(curve)), 4L)
  expect_true("test" %in% names(as.data.frame(curve)))
})

test_that("tidy() and glance() give the tables in broom's names", {
  skip_if_not_installed("generics")
  res <- results()
  broom <- c("estimate", "conf.low", "conf.high", "p.value", "method", "alternative")
  for (nm in names(res)) {
    td <- generics::tidy(res[[nm]])
    expect_true(all(broom %in% names(td)), label = nm)
    expect_identical(td$estimate, unname(res[[nm]]$estimate[["effect size"]]), label = nm)
    expect_identical(nrow(generics::glance(res[[nm]])), 1L)
  }
  set.seed(1)
  d <- dissociation(memory_case, memory_controls, method = "frequentist")
  expect_identical(nrow(generics::tidy(d)), 3L)
  expect_identical(generics::glance(d)$verdict, d$verdict)
  expect_identical(generics::tidy(deficit_power(-2, n = 20))$estimate,
                   deficit_power(-2, n = 20)$power)
})

test_that("the kept draws' limits and median are stats::quantile()'s and median()'s, bit for bit", {
  set.seed(9)
  for (n in c(1L, 2L, 7L, 2000L, 60001L)) {
    effect <- c(rnorm(n - 1L, -1.5), 0)
    for (below in c(TRUE, FALSE)) {
      for (probs in list(c(0.025, 0.975), c(0.05, 0.95), c(0.1, 0.9))) {
        percent <- kestrium:::percent_more_extreme(effect, below)
        q <- kestrium:::kept_quantiles(effect, probs, below)
        label <- paste(n, below, probs[1])
        expect_identical(q$effect.int, stats::quantile(effect, probs, names = FALSE), label = label)
        expect_identical(q$conf.int, stats::quantile(percent, probs, names = FALSE), label = label)
        expect_identical(q$median_percent, stats::median(percent), label = label)
      }
    }
  }
})

test_that("order statistics from bins are those of a sort, for any values", {
  set.seed(11)
  n <- 60000L
  samples <- list(
    normal = rnorm(n), skewed = rexp(n)^3, ties = round(rnorm(n), 1),
    signed_zeros = c(rep(c(-0, 0), n / 4), rnorm(n / 2)), constant = rep(2.5, n),
    spike = c(rep(1, n - 10L), 1e300, -1e300, rnorm(8)), infinite = c(rnorm(n - 1L), Inf),
    both_infinities = c(rnorm(n - 2L), -Inf, Inf), far_from_zero = 1e12 + rnorm(n) * 1e-3,
    denormal_spread = sample(c(0, 5e-324, 1e-323), n, replace = TRUE)
  )
  ranks <- c(1L, 2L, 1500L, 1501L, n / 2, n / 2 + 1L, n - 1500L, n)
  for (nm in names(samples)) {
    x <- samples[[nm]]
    expect_identical(kestrium:::order_statistics(x, ranks), sort(x)[ranks], label = nm)
  }
  # Missing values are told by the range pass; the callers then take
  # stats::quantile()'s own answer, an error naming them.
  for (gap in c(NA, NaN)) {
    for (len in c(10L, n)) {
      x <- replace(rnorm(len), len %/% 2L, gap)
      expect_null(kestrium:::order_statistics(x, 1:3), label = paste(gap, len))
      expect_error(kestrium:::draw_quantiles(x, 0.5), "missing values", label = paste(gap, len))
      expect_error(kestrium:::kept_quantiles(x, c(0.025, 0.975), TRUE), "missing values")
    }
  }
})

test_that("the shown table writes the one table with the formatters", {
  set.seed(1)
  d <- dissociation(memory_case, memory_controls, method = "frequentist")
  shown <- kestrium:::shown_table(d)
  expect_identical(nrow(shown), 3L)
  expect_identical(shown$p, kestrium:::format_p_number(unname(d$p.values)))
  expect_identical(shown[[4]][3], "")
  expect_match(shown[[3]][1], "^-1.07 \\(-1.53 to -0.594\\)$")
  expect_identical(shown[[5]], unname(ifelse(d$p.values < 0.05, "yes", "no")))
})
