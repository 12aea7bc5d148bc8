# change_test(): the regression of the second score on the first.

ctl <- retest_controls
pat <- retest_patients

# The regression t of a case's second score given its first (and
# covariates), from lm(): the prediction's standard error and the residual
# SD, t = (y2 - fit) / sqrt(s^2 + se.fit^2) on the residual df.
lm_change_p <- function(case, task, covariates = NULL, lower = TRUE) {
  y1 <- paste0(task, "_1")
  y2 <- paste0(task, "_2")
  fit <- stats::lm(stats::reformulate(c(y1, covariates), y2), ctl)
  new <- as.data.frame(as.list(case[c(y1, covariates)]))
  pr <- stats::predict(fit, new, se.fit = TRUE)
  t <- (case[[y2]] - pr$fit) / sqrt(summary(fit)$sigma^2 + pr$se.fit^2)
  stats::pt(if (lower) t else -t, fit$df.residual)
}

time_cols <- names(ctl)[1:6]

test_that("each task's test is the regression t of its second score given its first", {
  cases <- list(
    list(patient = "R2", covariates = NULL, deficit = "lower"),
    list(patient = "R2", covariates = "age", deficit = "lower"),
    list(patient = "R3", covariates = c("age", "education"), deficit = "lower"),
    list(patient = "R1", covariates = NULL, deficit = "higher")
  )
  for (cs in cases) {
    case <- unlist(pat[cs$patient, ])
    res <- change_test(pat[cs$patient, c(time_cols, cs$covariates)], ctl,
                       covariates = cs$covariates, method = "t", deficit = cs$deficit)
    want <- vapply(c("naming", "story_recall", "copy"), function(task) {
      unname(lm_change_p(case, task, cs$covariates, cs$deficit == "lower"))
    }, double(1))
    expect_equal(res$p.values, want, tolerance = 1e-10, label = paste(cs$patient, cs$covariates))
    expect_equal(res$tests$naming$parameter[[1L]], nrow(ctl) - length(cs$covariates) - 2,
                 label = "df n - m - 2")
  }
})

test_that("summary statistics give the raw controls' test, and the Bayesian test matches it in expectation", {
  cols <- c("story_recall_1", "story_recall_2", "age")
  case <- unlist(pat["R2", cols])
  raw <- change_test(case, ctl, covariates = "age", method = "t", progress = FALSE)
  stats <- change_test(case, mean = colMeans(ctl[cols]), sd = apply(ctl[cols], 2, sd),
                       r = cor(ctl[cols]), n = nrow(ctl), covariates = "age", method = "t",
                       progress = FALSE)
  expect_equal(stats$p.values, raw$p.values, tolerance = 1e-10)
  # Without covariates the test-retest correlation alone, named by task.
  two <- c("naming_1", "naming_2")
  r <- c(naming = cor(ctl$naming_1, ctl$naming_2))
  plain <- change_test(unlist(pat["R1", two]), ctl[two], method = "t", deficit = "higher")
  from_r <- change_test(unlist(pat["R1", two]), mean = colMeans(ctl[two]),
                        sd = apply(ctl[two], 2, sd), r = r, n = 30, method = "t", deficit = "higher")
  expect_equal(from_r$p.values, plain$p.values, tolerance = 1e-10)
  set.seed(3)
  bayes <- change_test(case, ctl, covariates = "age", nsim = 40000, progress = FALSE)
  expect_lt(abs(bayes$p.values - raw$p.values), 4 * bayes$tests[[1L]]$mc.se + 1e-3)
})

test_that("a naive difference would call R3 a decline; the regression, given its high first scores, does not", {
  res <- change_test(pat["R3", ], ctl, method = "t", progress = FALSE)
  expect_true(all(res$p.values > 0.1))
  d <- ctl$story_recall_2 - ctl$story_recall_1
  naive <- pt((pat["R3", "story_recall_2"] - pat["R3", "story_recall_1"] - mean(d)) /
                (sd(d) * sqrt(31 / 30)), 29)
  expect_lt(naive, res$p.values[["story_recall"]])
})

test_that("the shortcut count of unusual changes is that of p.adjust() on each draw's t", {
  set.seed(11)
  criteria <- list(k = 4L, shift = stats::rnorm(8), g = stats::runif(4, 0.5, 2))
  deviations <- matrix(stats::rnorm(400 * 8), 400, 8)
  deviations[, 5:8] <- deviations[, 5:8] - 1.5
  p <- stats::pt(kestrium:::control_change_t(deviations, criteria), 12)
  for (adjust in c("none", "holm", "BH")) {
    want <- apply(p, 1L, function(v) sum(stats::p.adjust(v, adjust) < 0.05))
    got <- kestrium:::count_unusual(deviations, criteria, 12, 0.05, adjust)
    expect_identical(got, as.integer(want), label = adjust)
  }
  expect_gt(sum(p < 0.05), 100)
})

test_that("a healthy person drawn from the predictive is judged by the patient's regression t, which is then t on n - m - 2", {
  tasks <- c("naming", "story_recall", "copy")
  deficit <- c(naming = "lower", story_recall = "higher", copy = "lower")
  for (covariates in list(NULL, c("age", "education"))) {
    s <- kestrium:::change_settings("t", deficit, 0.05, "none", 0.95, 40000L, FALSE, covariates,
                                    c("_1", "_2"))
    case <- unlist(pat["R2", ])
    plan <- kestrium:::change_plan(case, tasks, ctl, NULL, NULL, NULL, NULL, s)
    predictive <- kestrium:::predictive_changes(plan$joint, case[covariates])
    criteria <- kestrium:::change_criteria(plan, deficit, s, predictive$location)
    set.seed(13)
    t <- kestrium:::control_change_t(kestrium:::predictive_draws(predictive, 40000L,
                                                                 criteria$basis), criteria)
    set.seed(13)
    scores <- kestrium:::predictive_draws(predictive, 40000L)
    df <- nrow(ctl) - length(covariates) - 2
    for (i in 1:3) {
      y <- c(predictive$location + scores[i, ], case[covariates])
      want <- vapply(tasks, function(task) lm_change_p(y, task, covariates, deficit[[task]] == "lower"),
                     double(1))
      expect_equal(stats::pt(t[i, ], df), unname(want), tolerance = 1e-10)
    }
    # Each task's share below its threshold is the level (SE at most 0.0025).
    for (level in c(0.05, 0.5)) {
      share <- colMeans(t < stats::qt(level, df))
      expect_true(all(abs(share - level) < 4 * sqrt(level * (1 - level) / 40000)),
                  label = sprintf("%s at %s", paste(covariates, collapse = ","), level))
    }
  }
})

test_that("the base rate: every healthy person shows at least no change; it is left out without a joint model", {
  set.seed(5)
  res <- change_test(pat["R1", time_cols], ctl, method = "t", nsim = 2000, progress = FALSE)
  expect_identical(res$changes, 0L)
  expect_identical(res$at_least, 100)
  set.seed(5)
  r2 <- suppressWarnings(change_test(pat["R2", time_cols], ctl, method = "t", nsim = 4000,
                                     progress = FALSE))
  expect_gte(r2$changes, 1L)
  expect_true(r2$at_least > 0 && r2$at_least < 50)
  cols <- names(ctl)[1:6]
  sep <- change_test(unlist(pat["R2", cols]), mean = colMeans(ctl[cols]),
                     sd = apply(ctl[cols], 2, sd),
                     r = c(naming = 0.8, story_recall = 0.6, copy = 0.7), n = 30, method = "t")
  expect_true(is.na(sep$at_least))
  expect_match(sep$note, "joint model", fixed = TRUE)
})

test_that("bad input is refused in the user's terms before any draw", {
  refusals <- list(
    list(quote(change_test(c(naming_1 = 40, story_recall_1 = 50), ctl)),
         "The case has naming_1, story_recall_1 but no score at the second time"),
    list(quote(change_test(c(naming_1 = 40, naming_2 = 30, copy_1 = 50), ctl)),
         "The case has no copy_2: a change needs each task at both times"),
    list(quote(change_test(c(naming_1 = 40, naming_2 = 30), ctl[c("naming_1", "copy_2")])),
         "The controls have no naming_2"),
    list(quote(change_test(c(naming_1 = 40, naming_2 = 30, age = 70), ctl[1:3, ],
                           covariates = "age")),
         "needs at least 4 controls seen twice; there are 3"),
    list(quote(change_test(c(naming_1 = 40, naming_2 = 30), mean = c(naming_1 = 50, naming_2 = 50),
                           sd = c(naming_1 = 10, naming_2 = 10), r = 1.2, n = 20)),
         "`r` must be the test-retest correlation"),
    list(quote(change_test(c(naming_1 = 40, naming_2 = 30), ctl, times = c("_1", "_1"))),
         "`times` must be two distinct suffixes")
  )
  for (x in refusals) expect_error_before_draws(eval(x[[1L]]), x[[2L]])
})

test_that("a series runs each patient on its own stream; a missing score is a row with its reason", {
  pats <- rbind(pat, R4 = pat["R1", ])
  pats["R4", "copy_2"] <- NA
  set.seed(9)
  s <- suppressWarnings(change_test(pats, ctl, method = "t", adjust = "holm", nsim = 1000,
                                    progress = FALSE))
  expect_s3_class(s, "change_series")
  expect_identical(rownames(s), c("R1", "R2", "R3", "R4"))
  one <- suppressWarnings(change_test(pat["R2", ], ctl, method = "t", adjust = "holm",
                                      nsim = 1000))
  expect_equal(unlist(s["R2", paste0("p_", names(one$tests))], use.names = FALSE),
               unname(one$p.adjusted))
  expect_true(is.na(s["R4", "p_copy"]))
  expect_match(attr(s, "reasons")[["R4"]], "missing copy_2", fixed = TRUE)
  set.seed(9)
  again <- suppressWarnings(change_test(pats, ctl, method = "t", adjust = "holm", nsim = 1000,
                                        progress = FALSE))
  expect_identical(again, s)
})

test_that("change_power: the smallest n for a power, and a simulation agree", {
  p <- change_power(-2.5, power = 0.6)
  expect_gte(p$power, 0.6)
  expect_lt(change_power(-2.5, n = p$n - 1L)$power, 0.6)
  # A case at the controls' mean first score, 2 residual SDs below its
  # population expectation: the share of calls is the closed form's
  # (1,000 data sets, standard error about 0.016).
  set.seed(21)
  n <- 12
  rho <- 0.7
  calls <- vapply(1:1000, function(i) {
    x <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(1, rho, rho, 1), 2))
    d <- data.frame(a_1 = x[, 1], a_2 = x[, 2])
    y1 <- mean(d$a_1)
    case <- c(a_1 = y1, a_2 = rho * y1 - 2 * sqrt(1 - rho^2))
    change_test(case, d, method = "t")$p.values < 0.05
  }, logical(1))
  expect_lt(abs(mean(calls) - change_power(-2, n = n)$power), 4 * 0.016)
})
