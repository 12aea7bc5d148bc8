# Messages a user can act on: what is assumed, what is wrong, and what to do.

rc <- recognition_controls
ctl <- c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46)
cm <- colMeans(rc)
cs <- vapply(rc, stats::sd, 0)
cr <- stats::cor(rc)
p1 <- unlist(recognition_patients["P1", ])

# The warnings of `expr` (its value discarded), in order.
warnings_of <- function(expr) {
  found <- character(0)
  withCallingHandlers(expr, warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  found
}

seeded_diff <- function(...) {
  set.seed(4)
  bayes_diff_test(..., nsim = 2000, progress = FALSE)
}

test_that("a statistic left unnamed beside named ones is taken in their order, and said so", {
  named <- list(mean = c(faces = 50, words = 40), sd = c(faces = 8, words = 10), r = 0.5, n = 20)
  cases <- list(
    list(args = list(mean = c(faces = 50, words = 40), sd = c(8, 10)),
         says = "`sd` is not named and `mean` is: the values of `sd` are taken in the order of the names of `mean` (faces, words)"),
    list(args = list(mean = c(50, 40), sd = c(faces = 8, words = 10)),
         says = "`mean` is not named and `sd` is: the values of `mean` are taken in the order of the names of `sd` (faces, words)"),
    # equal values have no order to assume
    list(args = list(mean = c(faces = 50, words = 40), sd = c(9, 9)), says = NULL)
  )
  want <- do.call(seeded_diff, c(list(c(faces = 37, words = 22)), named))
  for (cs_ in cases) {
    args <- utils::modifyList(named, cs_$args)
    w <- warnings_of(got <- do.call(seeded_diff, c(list(c(faces = 37, words = 22)), args)))
    if (is.null(cs_$says)) {
      expect_identical(w, character(0))
      next
    }
    expect_identical(length(w), 1L)
    expect_match(w, cs_$says, fixed = TRUE)
    # the order said is the order used
    expect_identical(got$draws, want$draws)
  }
  # covariates: an unnamed correlation matrix beside named means and SDs
  w <- warnings_of(unnamed_r <- seeded_diff(p1, mean = cm, sd = cs, r = unname(cr), n = nrow(rc),
                                            covariates = c("age", "education")))
  expect_match(w, "`r` is not named and `mean` is", fixed = TRUE)
  by_name <- seeded_diff(p1, mean = cm, sd = cs, r = cr, n = nrow(rc),
                         covariates = c("age", "education"))
  expect_identical(unnamed_r$draws, by_name$draws)
  # a matrix named by its columns alone is matched by them, silently
  shuffled <- cr[, c(3, 1, 4, 2)]
  rownames(shuffled) <- NULL
  shuffled <- shuffled[c(3, 1, 4, 2), ]
  expect_silent(by_cols <- seeded_diff(p1, mean = cm, sd = cs, r = shuffled, n = nrow(rc),
                                       covariates = c("age", "education")))
  expect_identical(by_cols$draws, by_name$draws)
})

test_that("names that cannot say which value is which are refused before any draw", {
  refused <- list(
    list(list(mean = c(faces = 50, 40), sd = c(8, 10)),
         "`mean` must be named once per value, every value, or not named at all, not one with names for some values only (faces, \"\")."),
    list(list(mean = c(50, 40), sd = c(faces = 8, faces = 10)),
         "`sd` must be named once per value, every value, or not named at all, not one naming faces twice."),
    list(list(mean = c(faces = 50, words = 40), sd = c(faces = 8, word = 10)),
         "The names of `mean` (faces, words) and of `sd` (faces, word) disagree")
  )
  for (b in refused) {
    expect_error_before_draws(do.call(bayes_diff_test, c(list(c(37, 22)), b[[1]],
                                                         list(r = 0.5, n = 20, nsim = 100))),
                              b[[2]])
  }
})

test_that("a one-sided difference in another order than the case's names is said, with the way to the other", {
  norms <- list(naming = naming_norms, recall = recall_norms)
  patient <- c(recall = 14, naming = 24, age = 84, education = 9)
  cases <- list(
    list(quote(bayes_diff_test(c(faces = 37, words = 22), rc, alternative = "greater")),
         c("taken in the controls' order, words - faces, not in the case's (faces - words)",
           "asks whether words - faces is unusually high",
           "To ask that of faces - words, use alternative = \"less\"",
           "put the controls' columns in the order faces, words")),
    list(quote(bayes_diff_test(c(faces = 37, words = 22), mean = cm[1:2], sd = cs[1:2], r = 0.3,
                               n = 24, alternative = "less")),
         c("the summary statistics' order, words - faces",
           "use alternative = \"greater\", or give `mean` and `sd` in the order faces, words")),
    list(quote(bayes_diff_test(p1, rc, tasks = c("faces", "words"), alternative = "less")),
         "the controls' order, words - faces, not in the case's (faces - words)"),
    list(quote(bayes_diff_test(patient, norms, r = 0.3, alternative = "greater")),
         c("the equations' order, naming - recall", "list the equations in the order recall, naming")),
    # two-sided, or named in the test's order: nothing to say
    list(quote(bayes_diff_test(c(faces = 37, words = 22), rc)), NULL),
    list(quote(bayes_diff_test(c(words = 22, faces = 37), rc, alternative = "less")), NULL)
  )
  for (cs_ in cases) {
    call <- cs_[[1]]
    call$nsim <- 2000
    call$progress <- FALSE
    w <- warnings_of(eval(call))
    if (is.null(cs_[[2]])) {
      expect_identical(w, character(0), label = deparse1(cs_[[1]]))
      next
    }
    # one warning: the order's, not also the effect against the alternative it explains
    expect_identical(length(w), 1L, label = deparse1(cs_[[1]]))
    for (s in cs_[[2]]) expect_match(w, s, fixed = TRUE, label = deparse1(cs_[[1]]))
  }
  # The advice holds: the reversed difference's effect size is the negated one.
  a <- suppressWarnings(seeded_diff(c(faces = 37, words = 22), rc, alternative = "greater"))
  b <- seeded_diff(c(faces = 37, words = 22), rc[c("faces", "words")], alternative = "greater")
  expect_equal(unname(b$statistic), -unname(a$statistic), tolerance = 1e-12)
})

test_that("a one-sided alternative looking away from the case is said, beyond 1 SD on the other side", {
  eq_case <- c(naming = 24, age = 84, education = 9)
  cases <- list(
    list(quote(deficit_test(22, rc$words, alternative = "greater", method = "t")),
         "The case's score (22) lies 3.1 control SDs below the controls' mean, and alternative = \"greater\" looks the other way"),
    list(quote(deficit_test(61, mean = 50, sd = 10, n = 20, method = "t")),
         "lies 1.1 control SDs above the controls' mean, and alternative = \"less\" looks the other way"),
    list(quote(deficit_test(c(words = 22, age = 70), rc, covariates = "age", alternative = "greater",
                            method = "t")),
         "residual SDs below the controls' expected score at the case's age"),
    list(quote(deficit_test(eq_case, naming_norms, alternative = "greater", method = "t")),
         "below the score the published equation expects at the case's age and education"),
    list(quote(bayes_diff_test(c(words = 22, faces = 37), rc, alternative = "greater", nsim = 2000,
                               progress = FALSE)),
         "The case's difference words - faces lies 3.26 SDs of the difference below the controls' mean difference"),
    # within 1 SD, on the alternative's side, or two-sided: nothing to say
    list(quote(deficit_test(59, mean = 50, sd = 10, n = 20, method = "t")), NULL),
    list(quote(deficit_test(22, rc$words, method = "t")), NULL),
    list(quote(deficit_test(22, rc$words, alternative = "two.sided", method = "t")), NULL)
  )
  for (cs_ in cases) {
    set.seed(1)
    w <- warnings_of(x <- eval(cs_[[1]]))
    if (is.null(cs_[[2]])) {
      expect_identical(w, character(0), label = deparse1(cs_[[1]]))
      next
    }
    expect_identical(length(w), 1L, label = deparse1(cs_[[1]]))
    expect_match(w, cs_[[2]], fixed = TRUE, label = deparse1(cs_[[1]]))
    expect_match(w, "Did you mean alternative = \"", fixed = TRUE)
    # the power functions' words
    expect_match(w, "looks the other way: ", fixed = TRUE)
    expect_gt(x$p.value, 0.5)
  }
  # Just beyond 1 SD with the fewest controls the p-value is still above 0.5.
  expect_warning(few <- deficit_test(60.01, mean = 50, sd = 10, n = 2, method = "t"),
                 "lies 1 control SD above")
  expect_gt(few$p.value, 0.5)
})

test_that("refusals say what is wrong in the user's terms and what to do", {
  two <- rc[c("words", "faces")]
  refused <- list(
    list(quote(deficit_test(22, numeric(0))),
         "`controls` must be the controls' scores on the task, one per control, not an empty vector."),
    list(quote(dissociation(c(words = 22, faces = 37, age = 70), rc)),
         "not 3 values (words, faces, age): the test uses 2, one per task; pick the tasks with `tasks` (e.g. tasks = c(\"words\", \"faces\")), or name the others with `covariates` if they are covariates (e.g. covariates = \"age\")."),
    list(quote(bayes_diff_test(c(22, 37, 70), two)),
         "not 3 values: the test uses 2, one per task; give only the tasks' scores, or name the values and pick the tasks with `tasks` or name the covariates with `covariates`."),
    list(quote(deficit_test(c(1, 2), ctl)),
         "`case` must be the person's finite score on the task, not 2 values: the test uses one;"),
    list(quote(deficit_test(1, rep(5, 6))),
         "a measure is constant: every control scores 5 on the task, which leaves no SD to compare the case with."),
    list(quote(bayes_diff_test(c(words = 1, faces = 2), data.frame(words = 1:6, faces = 7))),
         "every control scores 7 on faces"),
    list(quote(bayes_diff_test(c(1, 2), cbind(1:6, 7))), "every control scores 7 on task 2 (column 2)"),
    list(quote(deficit_test(22, c(1, NA, NA), na.rm = TRUE)),
         "`controls` must be a sample of at least 2 controls (an SD needs two), not 1 control: only 1 of its 3 rows has every value used, and na.rm = TRUE dropped the rest."),
    list(quote(deficit_test(1, 3)), "at least 2 controls (an SD needs two), not 1 control."),
    list(quote(bayes_diff_test(c(1, 2), cbind(1:2, 2:1))),
         "at least 3 controls for two tasks (the correlation of two controls' scores is always 1 or -1), not 2 controls."),
    list(quote(deficit_test(c(words = 1, age = 60), rc[1:2, ], covariates = "age")),
         "at least 3 controls for one task and 1 covariate (more than the regression's 2 coefficients, so that a residual SD remains), not 2 controls."),
    list(quote(bayes_diff_test(c(1, 2), cbind(c(1, 2, 3), c(3, 1, 2)))),
         "The matching prior needs at least 4 controls, and there are 3."),
    list(quote(bayes_diff_test(c(words = 1, faces = 2, age = 50), rc[1:4, ], covariates = "age")),
         "needs at least 5 controls with 1 covariate, and there are 4. Its draws of the controls' SDs and correlation have 1.5 degrees of freedom fewer than the standard prior's, and 4 controls would leave one part of each draw 0.5 degrees of freedom, where it needs at least 1.5. Use prior = \"calibrated\" (or \"standard\"), which needs 4, or more controls."),
    list(quote(deficit_test(1, c(ctl, NA))), "not a sample with a missing value in 1 of its 13 rows."),
    list(quote(bayes_diff_test(c(a = 1, b = 2), data.frame(a = c(1, NA, 3), b = c(3, 1, NA)))),
         "a missing value in 2 of its 3 rows (a, b)"),
    list(quote(bayes_diff_test(c(words = 1, faces = 2), data.frame(words = 1:5, faces = letters[1:5]))),
         "not a data frame whose column faces is not numeric."),
    list(quote(bayes_diff_test(c(words = 22, faces = 37), mean = c(words = 36, faces = 40, age = 60),
                               sd = c(words = 5, faces = 6, age = 10), r = 0.4, n = 24)),
         "The summary statistics describe words, faces, age, and the case names only words, faces: name the others with `covariates` if they are covariates (e.g. covariates = \"age\")"),
    list(quote(bayes_diff_test(rbind(c(words = 1, faces = 2), c(words = 1, faces = 2)), rc)),
         "one person's row, not a matrix with 2 rows."),
    list(quote(bayes_diff_test(c(naming = 24, recall = 14, age = 84, education = 9),
                               list(naming = naming_norms))),
         "not a list of 1 equation.")
  )
  for (b in refused) expect_error_before_draws(eval(b[[1]]), b[[2]])
})

test_that("a score far from what the controls or the equation expect names the right yardstick", {
  cases <- list(
    list(quote(deficit_test(2e5, rc$words, method = "t")),
         "The case's score on the task (2e+05) lies 39,200 control SDs from the controls' mean: are the case and the controls in the same units?"),
    list(quote(deficit_test(c(words = 2000, age = 70), rc, covariates = "age", method = "t",
                            alternative = "greater")),
         "The case's score on words (2,000) lies 398 of the controls' residual SDs from their expected score at the case's age (36.11): are the case and the controls in the same units?"),
    list(quote(deficit_test(c(naming = 2400, age = 84, education = 9), naming_norms, method = "t",
                            alternative = "greater")),
         "The case's score on naming (2,400) lies 674 of the published equation's residual SDs (its standard error of estimate) from the score the equation for naming expects at the case's age and education (34.05): are the case and the equation in the same units?")
  )
  for (cs_ in cases) {
    w <- warnings_of(eval(cs_[[1]]))
    expect_true(cs_[[2]] %in% w, label = deparse1(cs_[[1]]))
  }
})

test_that("a Bayesian test of very few draws says that its p-value and intervals are not reliable", {
  runs <- expand.grid(test = c("deficit", "difference"), nsim = c(1, 5, 29), keep = c(TRUE, FALSE),
                      stringsAsFactors = FALSE)
  for (i in seq_len(nrow(runs))) {
    run <- runs[i, ]
    set.seed(2)
    w <- warnings_of(x <- if (run$test == "deficit") {
      deficit_test(22, rc$words, nsim = run$nsim, keep.draws = run$keep, progress = FALSE)
    } else {
      bayes_diff_test(c(words = 22, faces = 37), rc, nsim = run$nsim, keep.draws = run$keep,
                      progress = FALSE)
    })
    label <- paste(run, collapse = " ")
    expect_match(w, sprintf("With nsim = %d the p-value and the intervals", run$nsim), fixed = TRUE,
                 all = FALSE, label = label)
    expect_match(w, "not reliable", fixed = TRUE, all = FALSE, label = label)
    expect_true(is.finite(x$p.value) && x$p.value > 0 && x$p.value < 1, label = label)
    expect_true(all(is.finite(x$conf.int)), label = label)
    expect_gt(length(utils::capture.output(print(x))), 5L)
  }
  # From 30 draws the p-value's own checks take over; the interval's warning stays.
  set.seed(2)
  w <- warnings_of(deficit_test(22, rc$words, nsim = 30, progress = FALSE))
  expect_identical(w, "Only about 0.75 draws lie beyond each limit of the 95% interval: use nsim of at least 400 for stable limits.")
})
