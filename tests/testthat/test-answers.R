# What a user reads off a result: names, both tails, units, intervals,
# warnings, memory and the methods.

ctl <- data.frame(a = c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46),
                  b = c(50, 49, 57, 41, 51, 47, 45, 60, 40, 52, 50, 43))

quiet_run <- function(..., nsim = 4000, seed = 3) {
  set.seed(seed)
  bayes_diff_test(..., nsim = nsim, progress = FALSE)
}

test_that("named measures are matched by name, and a mismatch is refused", {
  ref <- quiet_run(c(42, 50), ctl)
  same <- list(
    reordered_vector = list(c(b = 50, a = 42), ctl),
    reordered_columns = list(c(a = 42, b = 50), ctl[c("b", "a")]),
    one_row_data_frame = list(data.frame(b = 50, a = 42), ctl),
    summary_means = list(c(b = 50, a = 42),
                         NULL)
  )
  for (k in names(same)[1:3]) {
    res <- do.call(quiet_run, same[[k]])
    x <- if (k == "reordered_columns") c(50, 42) else c(42, 50)
    if (k == "reordered_columns") {
      # the controls' order leads: measure 1 is b here
      expect_identical(res$draws, quiet_run(x, ctl[c("b", "a")])$draws, label = k)
    } else {
      expect_identical(res$draws, ref$draws, label = k)
    }
    expect_match(res$data.name, "measures matched by name", label = k)
  }
  s <- quiet_run(c(b = 50, a = 42), mean = c(a = 50, b = 49), sd = c(6, 6), r = 0.8, n = 12)
  expect_identical(s$draws, quiet_run(c(42, 50), mean = c(50, 49), sd = c(6, 6), r = 0.8,
                                      n = 12)$draws)
  expect_error(quiet_run(c(visual = 53, verbal = 36), ctl),
               "names of the case's scores (visual, verbal) are not those of the control sample's columns (a, b)",
               fixed = TRUE)
  expect_identical(quiet_run(c(42, 50), ctl)$data.name, "c(42, 50) and ctl")
})

test_that("the example data's named case is matched to the controls' columns", {
  a <- quiet_run(c(visual = 53, verbal = 36), memory_controls)
  b <- quiet_run(memory_case, memory_controls)
  expect_identical(a$draws, b$draws)
  expect_lt(a$statistic, 0)
})

test_that("both tails keep their digits far out", {
  expect_warning(res <- quiet_run(c(100, 0), mean = c(50, 50), sd = c(10, 10), r = 0.6, n = 20,
                                  alternative = "greater", nsim = 20000), "effective draws")
  expect_identical(res$draws, pnorm(res$effect.draws))
  expect_gt(res$conf.int[1], 0)
  expect_gt(res$p.value, 0)
  expect_equal(res$estimate[[2]], 100 * mean(pnorm(res$effect.draws, lower.tail = FALSE)))
  expect_true(res$conf.int[1] <= res$estimate[[3]] && res$estimate[[3]] <= res$conf.int[2])
  # as 1 - Phi(Q) the upper tail would round to 0 in some draws
  expect_true(any(1 - res$draws == 0))
  expect_true(all(pnorm(res$effect.draws, lower.tail = FALSE) > 0))
})

test_that("a common change of origin and unit changes nothing but rounding", {
  for (standardized in c(TRUE, FALSE)) {
    for (prior in c("calibrated", "standard")) {
      ref <- quiet_run(c(42, 50), ctl, standardized = standardized, prior = prior)
      for (s in c(1e-80, 1e-3, 7, 1e140)) {
        for (o in c(0, -3e4, 1e9) * s) {
          label <- sprintf("scale %g, origin %g, %s, %s", s, o, standardized, prior)
          res <- quiet_run(c(42, 50) * s + o, ctl * s + o, standardized = standardized,
                           prior = prior)
          expect_equal(res$p.value, ref$p.value, tolerance = 1e-6, label = label)
          expect_equal(c(res$conf.int, res$effect.int), c(ref$conf.int, ref$effect.int),
                       tolerance = 1e-6, label = label)
          expect_equal(res$statistic, ref$statistic, tolerance = 1e-6, label = label)
          m <- colMeans(ctl * s + o)
          sds <- apply(ctl * s + o, 2, sd)
          summ <- quiet_run(c(42, 50) * s + o, mean = m, sd = sds, r = cor(ctl)[1, 2], n = 12,
                            standardized = standardized, prior = prior)
          expect_equal(summ$p.value, ref$p.value, tolerance = 1e-6, label = paste(label, "summary"))
        }
      }
    }
  }
})

test_that("constant and perfectly correlated are judged on the centred data, alike for both routes", {
  # near 1e6 with an SD of 0.01: ordinary, once centred
  near <- quiet_run(c(42, 50) / 100 + 1e6, ctl / 100 + 1e6)
  expect_equal(near$p.value, quiet_run(c(42, 50), ctl)$p.value, tolerance = 1e-6)
  bad <- list(
    list(list(c(1, 2), cbind(ctl$a, 1e6)), "a measure is constant"),
    list(list(c(1, 2), cbind(ctl$a, 3 * ctl$a - 1)), "perfectly correlated"),
    list(list(c(1, 2), mean = c(0, 0), sd = c(1, 1), r = 1 - 1e-15, n = 10),
         "`r` must be a correlation with 1 - r^2 of at least 1e-10"),
    list(list(c(1, 2), mean = c(0, 0), sd = c(1, 1), r = -(1 - 1e-12), n = 10),
         "`r` must be a correlation with 1 - r^2 of at least 1e-10")
  )
  for (b in bad) expect_error(do.call(quiet_run, b[[1]]), b[[2]], fixed = TRUE)
})

test_that("the calibrated prior refuses correlations that would make a run endless", {
  r <- 1 - 1e-8
  expect_error(quiet_run(c(1, 2), mean = c(0, 0), sd = c(1, 1), r = r, n = 10,
                         prior = "calibrated"),
               "would need about 7,071 proposals per draw; use prior = \"standard\"", fixed = TRUE)
  expect_s3_class(quiet_run(c(1, 1.0001), mean = c(0, 0), sd = c(1, 1), r = r, n = 10,
                            prior = "standard", nsim = 1000), "bayes_diff_test")
  # 0.999 is fine: about 22 proposals per draw
  expect_s3_class(quiet_run(c(1, 1.01), mean = c(0, 0), sd = c(1, 1), r = 0.999, n = 10,
                            prior = "calibrated", nsim = 1000), "bayes_diff_test")
  # The matching prior needs about (1 - r^2)^(-1/4) proposals, 84 here: it
  # draws up to the limit every prior shares, 1 - r^2 >= 1e-10.
  expect_s3_class(quiet_run(c(1, 1.0001), mean = c(0, 0), sd = c(1, 1), r = r, n = 10,
                            prior = "matching", nsim = 1000), "bayes_diff_test")
})

test_that("too few draws are said, and so is a p-value that rests on a few draws", {
  expect_warning(quiet_run(c(42, 50), ctl, nsim = 1), "no Monte Carlo standard error")
  expect_warning(quiet_run(c(42, 50), ctl, nsim = 10000, conf.level = 0.999999),
                 "Only about 0.005 draws lie beyond each limit")
  expect_warning(quiet_run(c(100, 0), mean = c(50, 50), sd = c(10, 10), r = 0.6, n = 20,
                           alternative = "greater", nsim = 1e5), "effective draws")
  expect_no_warning(quiet_run(c(42, 50), ctl, nsim = 20000))
})

test_that("keep.draws = FALSE gives the same p-value, to rounding, and intervals within the stated error", {
  for (alt in c("two.sided", "less", "greater")) {
    kept <- quiet_run(c(42, 50), ctl, alternative = alt, nsim = 120000)
    summ <- quiet_run(c(42, 50), ctl, alternative = alt, nsim = 120000, keep.draws = FALSE)
    expect_null(summ$draws)
    expect_null(summ$effect.draws)
    expect_equal(summ$p.value, kept$p.value, tolerance = 1e-12)
    expect_equal(summ$mc.se, kept$mc.se, tolerance = 1e-12)
    expect_lte(max(abs(summ$effect.int - kept$effect.int)), summ$quantile.error)
    # the percentage's limits are Phi of Q's, so within the same error in Q
    q_kept <- qnorm(c(kept$conf.int) / 100)
    q_summ <- qnorm(c(summ$conf.int) / 100)
    expect_lte(max(abs(q_kept - q_summ)), summ$quantile.error + 1e-12)
  }
  expect_error(quiet_run(c(42, 50), ctl, nsim = 2e8), "`nsim` must be a whole number from 1 to 100,000,000")
  # kept draws must fit in what the machine has free
  expect_error(kestrium:::check_memory(1e7, available = 1e8),
               "Keeping 10,000,000 draws needs about 0.4 GB of memory and 0.1 GB is free", fixed = TRUE)
  expect_identical(kestrium:::check_memory(1e7, available = 1e9), 1e7)
  expect_identical(kestrium:::check_memory(1e7, available = NA_real_), 1e7)
  expect_true(is.na(kestrium:::available_memory()) || kestrium:::available_memory() > 0)
})

test_that("confint gives both intervals in stats::confint's shape", {
  res <- quiet_run(c(42, 50), ctl)
  ci <- confint(res)
  expect_identical(dimnames(ci), list(c("% more extreme", "effect size"), c("2.5 %", "97.5 %")))
  expect_equal(ci[1, ], c(res$conf.int), ignore_attr = TRUE)
  expect_equal(ci[2, ], c(res$effect.int), ignore_attr = TRUE)
  ci90 <- confint(res, "effect", level = 0.9)
  expect_identical(dimnames(ci90), list("effect size", c("5 %", "95 %")))
  expect_equal(ci90[1, ], quantile(res$effect.draws, c(0.05, 0.95)), ignore_attr = TRUE)
  summ <- quiet_run(c(42, 50), ctl, keep.draws = FALSE)
  expect_error(confint(summ, level = 0.9), "keep.draws = TRUE")
  expect_error(confint(res, "slope"), "`parm` must be")
})

test_that("the plot takes every documented argument and both posteriors", {
  res <- quiet_run(c(42, 50), ctl)
  greater <- quiet_run(c(56, 44), ctl, alternative = "greater", nsim = 20000)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(res, freq = TRUE), res)
  expect_identical(plot(res, which = "effect", breaks = 30, col = "steelblue"), res)
  expect_identical(plot(res, log = TRUE, range = c(0, 1), legend = "topleft"), res)
  expect_identical(plot(greater, main = "m", xlab = "x", legend = NULL), greater)
  expect_error(plot(res, which = "other"), "'arg' should be one of")
  expect_error(plot(res, range = c(0.5, 0.1)), "`range` must be")
  expect_error(plot(quiet_run(c(42, 50), ctl, keep.draws = FALSE)), "keep.draws = TRUE")
})

test_that("print shows the prior, both intervals and the median", {
  out <- capture.output(print(quiet_run(c(42, 50), ctl, prior = "standard")))
  expect_match(out, "prior: standard", fixed = TRUE, all = FALSE)
  expect_match(out, "credible interval for the effect size", fixed = TRUE, all = FALSE)
  expect_match(out, "% more extreme (median)", fixed = TRUE, all = FALSE)
})

test_that("messages say what was wrong, and progress stays off standard output", {
  bad <- list(
    list(list(c(1, 2), matrix(letters[1:6], 3)), "not a character matrix with 2 columns"),
    list(list(c(1, 2), ctl, na.rm = NA), "`na.rm` must be TRUE or FALSE, not NA."),
    list(list(c(1, 2), mean = c(0, 0), sd = c(-1, 1), r = 0, n = 5), "not -1 and 1."),
    list(list(c(1, 2), ctl, keep.draws = "no"), "`keep.draws` must be TRUE or FALSE"),
    list(list(c(1, 2), ctl, prior = "flat"), "`prior` must be one of \"matching\", \"standard\", \"calibrated\"")
  )
  for (b in bad) expect_error(do.call(quiet_run, b[[1]]), b[[2]], fixed = TRUE)
  set.seed(1)
  out <- capture.output(res <- bayes_diff_test(c(42, 50), ctl, nsim = 120000, progress = TRUE))
  expect_identical(out, character(0))
})

test_that("every named statistic is matched by name, and disagreeing names are refused", {
  # The SDs given in the other order: matched by their names, as the means are.
  named <- quiet_run(c(letter = 22, design = 13), mean = c(letter = 38.92, design = 12.08),
                     sd = c(design = 2.43, letter = 5.47), r = 0.52, n = 12, nsim = 2000)
  ordered <- quiet_run(c(22, 13), mean = c(38.92, 12.08), sd = c(5.47, 2.43), r = 0.52, n = 12,
                       nsim = 2000)
  expect_identical(named$draws, ordered$draws)
  expect_equal(named$statistic[[1]], ((22 - 38.92) / 5.47 - (13 - 12.08) / 2.43) / sqrt(2 - 2 * 0.52))
  # sd named, means not: the SDs' names name the measures, and the means'
  # order is said to be assumed
  expect_warning(by_sd <- quiet_run(c(design = 13, letter = 22), mean = c(38.92, 12.08),
                                    sd = c(letter = 5.47, design = 2.43), r = 0.52, n = 12,
                                    nsim = 2000), "`mean` is not named and `sd` is", fixed = TRUE)
  expect_identical(by_sd$draws, ordered$draws)
  expect_error(quiet_run(c(22, 13), mean = c(letter = 38.92, design = 12.08),
                         sd = c(letter = 5.47, block = 2.43), r = 0.52, n = 12),
               "The names of `mean` (letter, design) and of `sd` (letter, block) disagree",
               fixed = TRUE)
})

test_that("a named case against unnamed statistics or columns is matched by position, with a warning", {
  expect_warning(s <- quiet_run(c(b = 50, a = 42), mean = c(50, 49), sd = c(6, 6), r = 0.8, n = 12),
                 "named (b, a) but the summary statistics are not: they are matched by position",
                 fixed = TRUE)
  expect_identical(s$draws, quiet_run(c(50, 42), mean = c(50, 49), sd = c(6, 6), r = 0.8,
                                      n = 12)$draws)
  expect_warning(m <- quiet_run(c(b = 50, a = 42), unname(as.matrix(ctl))),
                 "the control sample's columns are not: they are matched by position", fixed = TRUE)
  expect_identical(m$draws, quiet_run(c(50, 42), ctl)$draws)
  expect_no_warning(quiet_run(c(42, 50), ctl))
})

test_that("a data frame with more columns works when the case's names pick them", {
  wide <- data.frame(id = seq_len(nrow(ctl)), group = "control", b = ctl$b, age = 30:41, a = ctl$a)
  picked <- quiet_run(c(a = 42, b = 50), wide)
  # the controls' order leads: b is measure 1 here
  expect_identical(picked$draws, quiet_run(c(50, 42), ctl[c("b", "a")])$draws)
  expect_error(quiet_run(c(42, 50), wide),
               "The control sample has 4 columns (id, b, age, a), and the test uses 2: name the case's scores after the columns to use, e.g. case = c(id = ..., b = ...).",
               fixed = TRUE)
  expect_error(quiet_run(c(42, 50), cbind(1:5, 2:6, c(1, 3, 2, 5, 4))),
               "The control sample has 3 unnamed columns, and the test uses 2", fixed = TRUE)
  expect_error(quiet_run(c(a = 42, c = 50), wide), "none named c", fixed = TRUE)
  expect_error(quiet_run(c(a = 42, b = 50), wide[c("a", "b", "group")][, 3, drop = FALSE]),
               "`controls` must be numeric", fixed = TRUE)
})

test_that("raw scores on different scales are warned of", {
  wide_sd <- data.frame(a = ctl$a, b = ctl$b / 5)
  expect_warning(quiet_run(c(42, 10), wide_sd, standardized = FALSE),
                 "differ by more than a factor of two", fixed = TRUE)
  expect_no_warning(quiet_run(c(42, 10), wide_sd))
  expect_warning(quiet_run(c(42, 10), mean = c(50, 10), sd = c(6, 1), r = 0.5, n = 12,
                           standardized = FALSE), "Consider comparing z-scores")
})

test_that("Monte Carlo warnings say how many draws would do, and a zero p-value prints as a bound", {
  w <- tryCatch(quiet_run(c(100, 0), mean = c(50, 50), sd = c(10, 10), r = 0.6, n = 20,
                          alternative = "greater", nsim = 20000), warning = conditionMessage)
  expect_match(w, "effective draws of 20,000")
  expect_match(w, "about [0-9,]+ draws \\(nsim = [0-9,]+\\) would make it reliable")
  need <- as.numeric(gsub(",", "", sub(".*about ([0-9,]+) draws.*", "\\1", w)))
  expect_gt(need, 20000)
  expect_identical(kestrium:::draws_for_reliable_se(30, 1000), 10000)
  expect_identical(kestrium:::draws_for_reliable_se(7, 1000), 43000)
  set.seed(1)
  expect_warning(expect_warning(zero <- deficit_test(-1e6, mean = 0, sd = 1, n = 10, nsim = 1000,
                                                     progress = FALSE), "no feasible number of draws"),
                 "control SDs from the controls' mean")
  expect_identical(zero$p.value, 0)
  out <- capture.output(print(zero))
  expect_match(out, "p-value < 4.9e-324", fixed = TRUE, all = FALSE)
  # Every draw's percentage underflows to 0: the limits say 0, without
  # the fixed decimals of a column formatted as one.
  expect_identical(trimws(out[grep("more extreme:", out) + 1]), "0 0")
})

test_that("the help's reporting sentence is the function's output", {
  db <- tools::Rd_db("kestrium")
  help <- paste(utils::capture.output(tools::Rd2txt(db[["bayes_diff_test.Rd"]],
                                                     options = list(underline_titles = FALSE))),
                collapse = " ")
  squish <- function(x) gsub("\\s+", " ", x)
  set.seed(1)
  sentence <- reporting_sentence(bayes_diff_test(memory_case, memory_controls, progress = FALSE))
  expect_true(grepl(squish(sentence), squish(help), fixed = TRUE))
})

test_that("the vignettes are installed with the package", {
  items <- utils::vignette(package = "kestrium")$results[, "Item"]
  expect_true(all(c("planning", "dissociations", "battery") %in% items))
})
