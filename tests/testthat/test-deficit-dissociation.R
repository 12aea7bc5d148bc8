# The deficit test and the dissociation verdict as a user meets them.

ctl1 <- c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46)
ctl2 <- data.frame(a = ctl1, b = c(50, 49, 57, 41, 51, 47, 45, 60, 40, 52, 50, 43))

quiet <- function(f, ..., nsim = 4000, seed = 3) {
  set.seed(seed)
  f(..., nsim = nsim, progress = FALSE)
}

test_that("the Bayesian deficit test draws the native entry's stream for the sample's statistics", {
  n <- length(ctl1)
  for (x in c(31, 49, 70)) {
    set.seed(5)
    want <- .C("DeficitBayes_C", as.double(n - 1), 3000L, as.double(x), mean(ctl1),
               (n - 1) * sd(ctl1)^2, sqrt(n), prob = double(3000), effect = double(3000),
               PACKAGE = "kestrium")
    state <- .Random.seed
    set.seed(5)
    res <- deficit_test(x, ctl1, nsim = 3000, progress = FALSE)
    expect_identical(res$draws, want$prob)
    expect_identical(res$effect.draws, want$effect)
    expect_identical(.Random.seed, state)
  }
})

test_that("a deficit result has the structure of a difference result", {
  b <- quiet(deficit_test, 31, ctl1)
  t <- deficit_test(31, ctl1, method = "t")
  expect_s3_class(b, c("deficit_test", "htest"))
  expect_named(b$estimate, c("effect size", "% more extreme", "% more extreme (median)"))
  expect_named(t$estimate, c("effect size", "% more extreme"))
  expect_identical(b$estimate[["effect size"]], t$estimate[["effect size"]])
  expect_equal(b$estimate[["effect size"]], (31 - mean(ctl1)) / sd(ctl1))
  expect_named(t$statistic, "t")
  expect_named(t$parameter, "df")
  n <- length(ctl1)
  expect_equal(t$statistic[[1]], (31 - mean(ctl1)) / (sd(ctl1) * sqrt((n + 1) / n)))
  for (alt in c("less", "greater", "two.sided")) {
    res <- quiet(deficit_test, 31, ctl1, alternative = alt)
    p_less <- mean(res$draws)
    expect_equal(res$p.value, switch(alt, less = p_less, greater = 1 - p_less,
                                     two.sided = 2 * min(p_less, 1 - p_less)), label = alt)
  }
  # print, plot, confint and the reporting sentence
  expect_output(print(b), "Bayesian test for a deficit")
  expect_output(print(t), "95 percent confidence interval for the effect size")
  expect_equal(dim(confint(t, level = 0.9)), c(2L, 2L))
  expect_equal(unname(confint(t)[2, ]), c(t$effect.int))
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  # the classical test plots the case's effect size and its interval
  expect_identical(plot(t), t)
  expect_identical(plot(b), b)
  grDevices::dev.off()
  expect_match(reporting_sentence(t), "modified t-test for a single case \\(t = -2\\.75, df = 11\\)")
  expect_match(reporting_sentence(b), "; one-sided p = 0.0[0-9]+\\.$")
  rows <- rbind(as.data.frame(b), as.data.frame(t),
                as.data.frame(quiet(bayes_diff_test, c(42, 50), ctl2)))
  expect_identical(nrow(rows), 3L)
})

test_that("the Bayesian p-value is the modified t-test's in expectation", {
  n <- length(ctl1)
  for (x in c(35, 60)) {
    res <- quiet(deficit_test, x, ctl1, nsim = 200000)
    t <- deficit_test(x, ctl1, method = "t")
    expect_lt(abs(res$p.value - t$p.value), 4 * res$mc.se)
  }
})

test_that("one task can be given as a vector, a one-column frame, a picked column or summaries", {
  ref <- quiet(deficit_test, 31, ctl1)$draws
  expect_identical(quiet(deficit_test, 31, data.frame(a = ctl1))$draws, ref)
  expect_identical(quiet(deficit_test, c(a = 31), ctl2)$draws, ref)
  s <- quiet(deficit_test, 31, mean = mean(ctl1), sd = sd(ctl1), n = length(ctl1))
  expect_equal(s$draws, ref, tolerance = 1e-12)
  expect_error(quiet(deficit_test, 31, ctl2), "has 2 columns (a, b), and the test uses 1",
               fixed = TRUE)
})

test_that("bad input to the deficit test is refused, naming the argument", {
  bad <- list(
    list(list(case = "a", controls = ctl1), "`case` must be"),
    list(list(case = NA_real_, controls = ctl1), "`case` must be"),
    list(list(case = Inf, controls = ctl1), "`case` must be"),
    list(list(case = c(1, 2), controls = ctl1), "`case` must be the person's finite score"),
    list(list(case = 1, controls = c(ctl1, NA)), "`controls` must be free of missing values"),
    list(list(case = 1, controls = rep(5, 6)), "a measure is constant"),
    list(list(case = 1, controls = 3), "at least 2 controls"),
    list(list(case = 1, mean = 0, sd = 0, n = 10), "`sd` must be"),
    list(list(case = 1, mean = 0, sd = 1, n = 1), "`n` must be a whole number from 2"),
    list(list(case = 1, mean = 0, sd = 1), "missing: `n`"),
    list(list(case = 1, mean = 0, sd = 1, n = 10, r = 0.5), "`r` must be NULL"),
    list(list(case = 1, controls = ctl1, conf.level = 1.5), "`conf.level` must be"),
    list(list(case = 1, controls = ctl1, method = "z"), "`method` must be \"bayes\" for the Bayesian test or \"t\" for the modified t-test, not \"z\""),
    list(list(case = 1, controls = ctl1, alternative = "lower"), "`alternative` must be one of \"less\", \"greater\", \"two.sided\"")
  )
  for (b in bad) expect_error_before_draws(do.call(deficit_test, b[[1]]), b[[2]])
  expect_error(deficit_test(1, ctl1, method = "t", conf.level = 0), "`conf.level` must be")
})

# Control summary statistics (mean 0, SD 1 on both tasks, r = 0.5, n = 30)
# and cases whose verdict is certain at any seed.
known <- list(
  list(case = c(-4, 0), verdict = "classical dissociation", task = "task 1"),
  list(case = c(0.2, -4.5), verdict = "classical dissociation", task = "task 2"),
  list(case = c(-7, -3), verdict = "strong dissociation", task = "task 1"),
  list(case = c(-2.6, -1.4), verdict = "deficit on one task", task = "task 1"),
  list(case = c(-3.5, -3.5), verdict = "deficits on both tasks", task = NA),
  list(case = c(0.5, 0), verdict = "no deficit", task = NA)
)

analyse <- function(case, method, deficit = "lower", nsim = 20000, ...) {
  set.seed(11)
  dissociation(case, mean = c(0, 0), sd = c(1, 1), r = 0.5, n = 30, method = method,
               deficit = deficit, nsim = nsim, progress = FALSE, ...)
}

test_that("the verdicts on cases with known answers, for both methods and both directions", {
  for (method in c("bayes", "frequentist")) {
    for (k in known) {
      label <- paste(method, paste(k$case, collapse = ", "))
      res <- analyse(k$case, method)
      expect_identical(res$verdict, k$verdict, label = label)
      if (!is.na(k$task)) expect_identical(res$task, k$task, label = label)
      if (k$verdict == "deficits on both tasks") expect_true(res$task %in% c("task 1", "task 2"))
      if (k$verdict == "no deficit") expect_identical(res$task, NA_character_)
      mirrored <- analyse(-k$case, method, deficit = "higher")
      expect_identical(mirrored$verdict, k$verdict, label = paste(label, "higher"))
    }
  }
  # One direction per task: a high score on task 2 is its deficit, and the
  # difference is taken with task 2 reversed, so equal impairments do not
  # dissociate.
  for (method in c("bayes", "frequentist")) {
    both <- analyse(c(-4, 4), method, deficit = c("lower", "higher"))
    expect_identical(both$verdict, "deficits on both tasks")
    expect_match(both$note, "task 2 reversed", all = FALSE)
    expect_identical(analyse(c(-7, 3), method, deficit = c("lower", "higher"))$verdict,
                     "strong dissociation")
  }
})

test_that("a dissociation holds its three tests, prints them and reports the verdict", {
  res <- analyse(c(-4, 0), "bayes", nsim = 5000)
  expect_s3_class(res, "dissociation")
  expect_named(res$tests, c("task 1", "task 2", "difference"))
  expect_s3_class(res$tests[[1]], "deficit_test")
  expect_s3_class(res$tests$difference, "bayes_diff_test")
  expect_identical(res$tests$difference$prior, "matching")
  expect_identical(res$tests[[1]]$alternative, "less")
  expect_identical(res$tests$difference$alternative, "two.sided")
  out <- capture.output(print(res))
  expect_match(out, "difference (z-scores)", fixed = TRUE, all = FALSE)
  expect_match(paste(out, collapse = " "), "Verdict: Classical dissociation: a deficit on task 1")
  expect_match(reporting_sentence(res), "Verdict: Classical dissociation")
  freq <- analyse(c(-4, 0), "frequentist")
  expect_identical(freq$tests$difference$method, "Revised standardized difference test")
  rsdt <- kestrium:::rsdt(-4, 0, 0.5, 30)
  expect_identical(freq$p.values[["difference"]], rsdt$p.value)
  expect_identical(freq$tests[[1]]$p.value, deficit_test(-4, mean = 0, sd = 1, n = 30,
                                                         method = "t")$p.value)
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_identical(plot(res), res)
  grDevices::dev.off()
  expect_gt(file.size(f), 0)
  named <- quiet(dissociation, c(b = 50, a = 30), ctl2, nsim = 2000)
  expect_named(named$tests, c("a", "b", "difference"))
  expect_identical(unname(named$case$scores), c(30, 50))
})

test_that("a patient series gives one row per patient, with its verdict", {
  patients <- as.data.frame(do.call(rbind, lapply(known, function(k) k$case)))
  names(patients) <- c("a", "b")
  rownames(patients) <- paste0("P", seq_len(nrow(patients)))
  future::plan(future::sequential)
  set.seed(4)
  series <- dissociation(patients, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                         nsim = 5000, progress = FALSE)
  expect_s3_class(series, c("dissociation_series", "data.frame"))
  expect_identical(rownames(series), rownames(patients))
  expect_named(series, c("a", "b", "z_a", "z_b", "p_a", "p_b", "p_difference", "verdict"))
  expect_identical(as.character(series$verdict), vapply(known, `[[`, "", "verdict"))
  counts <- summary(series)$counts
  expect_equal(unname(counts[["classical dissociation"]]), 2)
  expect_equal(sum(counts), nrow(patients))
  expect_output(print(summary(series)), "Verdicts for 6 patients")
  expect_length(reporting_sentence(series), 6L)
  # the same seed, the same series
  set.seed(4)
  again <- dissociation(patients, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                        nsim = 5000, progress = FALSE)
  expect_identical(again, series)
  # A patient with a missing score has a row without a verdict, with the
  # reason; the others are analysed as before.
  bad <- patients
  bad$a[3] <- NA
  set.seed(4)
  partial <- dissociation(bad, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                          nsim = 5000, progress = FALSE)
  expect_identical(nrow(partial), nrow(patients))
  expect_true(is.na(partial$verdict[3]))
  expect_identical(attr(partial, "reasons")[["P3"]], "missing a")
  expect_output(print(partial), "P3: no verdict, missing a")
  expect_true(all(is.na(unlist(partial[3, c("p_a", "p_b", "p_difference")]))))
  expect_identical(as.character(partial$verdict[-3]), as.character(series$verdict[-3]))
  # and a patient's unusable value still names the patient
  worse <- patients
  worse$a[3] <- Inf
  expect_error(dissociation(worse, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                            nsim = 1000, progress = FALSE), "Patient P3: `case` must be")
})

test_that("bad input to the dissociation is refused, naming the argument", {
  bad <- list(
    list(list(case = c(1, 2), controls = ctl2, deficit = "worse"), "`deficit` must be"),
    list(list(case = c(1, 2), controls = ctl2, deficit = c("lower", "higher", "lower")),
         "`deficit` must be"),
    list(list(case = c(1, 2), controls = ctl2, alpha = 0), "`alpha` must be"),
    list(list(case = c(1, 2), controls = ctl2, alpha = 1), "`alpha` must be"),
    list(list(case = 1, controls = ctl2), "`case` must be"),
    list(list(case = c(x = 1, y = 2), controls = ctl2), "are not those of the control sample's columns"),
    list(list(case = c(1, 2), mean = c(0, 0), sd = c(1, 1), r = 0.5, n = 3),
         "The matching prior needs at least 4 controls"),
    list(list(case = c(1, 2), mean = c(0, 0), sd = c(1, 1), r = 0.5, n = 2), "`n` must be a whole number from 3"),
    list(list(case = c(1, 2), controls = ctl2, method = "classical"), "`method` must be \"bayes\" for the Bayesian tests")
  )
  for (b in bad) {
    expect_error_before_draws(do.call(dissociation, c(b[[1]], nsim = 1000, progress = FALSE)),
                              b[[2]])
  }
  # n = 3 works with the calibrated prior, and with the frequentist tests
  expect_s3_class(dissociation(c(1, 2), mean = c(0, 0), sd = c(1, 1), r = 0.5, n = 3,
                               prior = "calibrated", nsim = 1000, progress = FALSE), "dissociation")
  expect_s3_class(dissociation(c(1, 2), mean = c(0, 0), sd = c(1, 1), r = 0.5, n = 3,
                               method = "frequentist"), "dissociation")
})

test_that("the p-value alone is the full run's, bit for bit, on either side of the case", {
  model <- kestrium:::control_model(kestrium:::check_summary(c(0, 0), c(1, 1), 0.6, 12, TRUE))
  one <- kestrium:::task_model(model, 1L)
  # (test, draws, chunk): one native call or several; the tail that makes
  # the p-value below or above the case; upper tails from the sampler or
  # taken of the statistics.
  cases <- list(
    list(kestrium:::test_description(one, -2.5, "bayes", "less", nsim = 3000), 3000),
    list(kestrium:::test_description(one, -2.5, "bayes", "greater", nsim = 3000), 3000),
    list(kestrium:::test_description(one, 1.5, "bayes", "two.sided", nsim = 3000), 3000),
    list(kestrium:::test_description(model, c(-2, 1), "bayes", "two.sided", nsim = 3000,
                                     prior = "matching"), 3000),
    list(kestrium:::test_description(model, c(1.5, -1), "bayes", "two.sided", nsim = 3000,
                                     prior = "standard"), 3000),
    list(kestrium:::test_description(model, c(1.5, -1), "bayes", "greater", nsim = 3000,
                                     prior = "standard"), 3000),
    list(kestrium:::test_description(model, c(1.5, -1), "bayes", "two.sided", nsim = 2500,
                                     prior = "calibrated"), 1000),
    list(kestrium:::test_description(one, 0.8, "bayes", "greater", nsim = 2500), 1000))
  for (i in seq_along(cases)) {
    test <- cases[[i]][[1L]]
    chunk <- cases[[i]][[2L]]
    sampler <- kestrium:::sampler_for(test$model, test$score, TRUE,
                                      if (is.null(test$prior)) "standard" else test$prior)
    set.seed(i)
    p <- kestrium:::posterior_p(sampler, test$nsim, test$alternative, chunk)
    set.seed(i)
    full <- kestrium:::posterior_summary(sampler, test$nsim, test$alternative, 0.95, TRUE,
                                         chunk = chunk, warn_se = FALSE)
    expect_identical(p, full[c("p.value", "effective", "mc.se")], label = paste("case", i))
    # A power simulation's p-value alone, from the tails' means.
    set.seed(i)
    bare <- kestrium:::posterior_p(sampler, test$nsim, test$alternative, chunk, error = FALSE)
    expect_identical(bare$p.value, full$p.value, label = paste("case", i, "without its error"))
    if (test$nsim <= chunk) {
      expect_identical(c(bare$effective, bare$mc.se), c(NA_real_, NA_real_),
                       label = paste("case", i))
    }
  }
})

test_that("a series row holds the p-values dissociation() draws for that patient, bit for bit", {
  covs <- c("age", "education")
  row <- recognition_patients["P6", ]
  for (method in c("bayes", "frequentist")) {
    for (covariates in list(NULL, covs)) {
      case <- if (is.null(covariates)) row[c("words", "faces")] else row
      set.seed(17)
      one <- dissociation(case, recognition_controls, covariates = covariates, method = method,
                          nsim = 3000, progress = FALSE)
      set.seed(17)
      fast <- kestrium:::series_patient(case, recognition_controls, NULL, NULL, NULL, NULL,
                                        covariates, method, c("lower", "lower"), 0.05,
                                        "matching", 3000)
      label <- paste(method, length(covariates))
      expect_identical(fast$p, unname(one$p.values), label = label)
      expect_identical(fast$z, unname(one$z), label = label)
      expect_identical(fast$verdict, one$verdict, label = label)
      want <- kestrium:::series_row(one)
      rownames(want) <- "P6"
      expect_identical(kestrium:::series_table(list(fast), "P6"), want, label = label)
    }
  }
})

test_that("the plan a series' patients share is each patient's own plan", {
  ns <- asNamespace("kestrium")
  ctl <- recognition_controls[c("words", "faces")]
  patients <- recognition_patients[, c("words", "faces")]
  stats <- list(mean = colMeans(ctl), sd = vapply(ctl, stats::sd, 0), r = stats::cor(ctl)[1L, 2L],
                n = nrow(ctl))
  cases <- list(
    list(method = "bayes", deficit = "lower", prior = NULL, summary = FALSE),
    list(method = "bayes", deficit = c("lower", "higher"), prior = "calibrated", summary = FALSE),
    list(method = "bayes", deficit = c(words = "higher"), prior = NULL, summary = TRUE),
    list(method = "frequentist", deficit = "higher", prior = NULL, summary = FALSE),
    list(method = "frequentist", deficit = c("higher", "lower"), prior = NULL, summary = TRUE)
  )
  for (k in cases) {
    settings <- ns$dissociation_settings(k$method, k$deficit, 0.05, k$prior, 0.95, 2000, FALSE)
    controls <- if (!k$summary) ctl
    s <- if (k$summary) stats else list()
    rows <- lapply(seq_len(nrow(patients)), function(i) unlist(patients[i, ]))
    reading <- ns$dissociation_reading(rows[[1L]], controls, s$mean, s$sd, s$r, s$n, NULL, settings)
    expect_false(is.null(reading$plan))
    label <- paste(k$method, paste(k$deficit, collapse = " "), k$summary)
    for (row in rows) {
      setup <- ns$dissociation_setup(row, controls, s$mean, s$sd, s$r, s$n, NULL, settings,
                                     reading = reading)
      expect_true(ns$plan_shares(reading$plan, setup), label = label)
      expect_identical(ns$dissociation_plan(setup, settings, shared = reading$plan),
                       ns$dissociation_plan(setup, settings), label = label)
    }
  }
})
