# What a new user runs into, each shown by a small case.

rc <- recognition_controls
rp <- recognition_patients
two <- rc[c("words", "faces")]

test_that("deficit directions are matched by name, as the case is", {
  swapped <- c(faces = 24, words = 9)
  ordered <- c(words = 9, faces = 24)
  by_name <- dissociation(swapped, two, deficit = c(faces = "higher", words = "lower"),
                          method = "frequentist")
  want <- dissociation(ordered, two, deficit = c("lower", "higher"), method = "frequentist")
  expect_identical(by_name$verdict, want$verdict)
  expect_identical(by_name$deficit, c(words = "lower", faces = "higher"))
  expect_identical(by_name$p.values, want$p.values)
  expect_error(dissociation(ordered, two, deficit = c(face = "higher", words = "lower"),
                            method = "frequentist"), "\"face\"")
  # unnamed, in the tasks' order, and said so when the case's order differs
  expect_warning(unnamed <- dissociation(swapped, two, deficit = c("higher", "lower"),
                                         method = "frequentist"),
                 "follows that order")
  expect_identical(unnamed$deficit, c(words = "higher", faces = "lower"))
  expect_silent(dissociation(swapped, two, deficit = "higher", method = "frequentist"))
})

test_that("every test that reads raw controls takes na.rm", {
  holed <- rbind(two, data.frame(words = NA, faces = 30))
  expect_error(dissociation(c(words = 9, faces = 24), holed, method = "frequentist"),
               "na.rm = TRUE")
  dropped <- dissociation(c(words = 9, faces = 24), holed, method = "frequentist", na.rm = TRUE)
  expect_identical(dropped$p.values,
                   dissociation(c(words = 9, faces = 24), two, method = "frequentist")$p.values)
})

test_that("tasks picks the tasks by name from wide case and controls", {
  set.seed(2)
  wide <- dissociation(unlist(rp["P2", ]), rc, tasks = c("words", "faces"), method = "frequentist")
  narrow <- dissociation(unlist(rp["P2", c("words", "faces")]), two, method = "frequentist")
  expect_identical(wide$p.values, narrow$p.values)
  d <- deficit_test(unlist(rp["P3", ]), rc, tasks = "faces", method = "t")
  expect_identical(d$p.value, deficit_test(rp["P3", "faces"], rc$faces, method = "t")$p.value)
  expect_error(dissociation(unlist(rp["P2", ]), rc, tasks = c("words", "age"),
                            covariates = "age"), "both as a task and as a covariate")
  expect_error(dissociation(unlist(rp["P2", ]), rc, tasks = c("words", "face")), "no face")
})

test_that("a series ignores unused columns, takes an id column, and goes past a missing score", {
  future::plan(future::sequential)
  patients <- data.frame(id = rownames(rp), rp, row.names = NULL)
  series <- dissociation(patients, rc, tasks = c("words", "faces"), method = "frequentist")
  expect_identical(rownames(series), rownames(rp))
  want <- dissociation(rp[c("words", "faces")], two, method = "frequentist")
  expect_identical(series$p_difference, want$p_difference)
  patients$faces[2] <- NA
  partial <- dissociation(patients, rc, tasks = c("words", "faces"), method = "frequentist")
  expect_true(is.na(partial$verdict[2]))
  expect_identical(attr(partial, "reasons")[["P2"]], "missing faces")
  expect_identical(partial$p_difference[-2], want$p_difference[-2])
  expect_error(dissociation(rp, rc, method = "frequentist"), "tasks = c\\(")
})

test_that("case = NULL draws the patient from the control population", {
  future::plan(future::sequential)
  expect_identical(deficit_power(NULL, n = 10)$power, 0.05)
  set.seed(5)
  drawn <- dissociation_power(NULL, r = 0.5, n = 10, method = "frequentist", nsim = 2000)
  set.seed(5)
  at_mean <- dissociation_power(c(0, 0), r = 0.5, n = 10, method = "frequentist", nsim = 2000)
  expect_match(drawn$note, "error rates")
  # A patient at the mean is less often flagged than one from the population.
  false_drawn <- 1 - drawn$verdicts$probability[drawn$verdicts$verdict == "no deficit"]
  false_mean <- 1 - at_mean$verdicts$probability[at_mean$verdicts$verdict == "no deficit"]
  expect_gt(false_drawn, false_mean)
  set.seed(6)
  bayes <- deficit_power(NULL, n = 10, method = "bayes", nsim = 400, draws = 500)
  expect_lt(abs(bayes$power - 0.05), 4 * sqrt(0.05 * 0.95 / 400))
})

test_that("plot() serves every result the package returns", {
  future::plan(future::sequential)
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off(), add = TRUE)
  set.seed(1)
  results <- list(
    deficit_power(-2, n = 20),
    deficit_power(-2, n = 10, method = "bayes", nsim = 20, draws = 200),
    dissociation_power(c(-3, 0), r = 0.5, n = 10, method = "frequentist", nsim = 20),
    bayes_diff_power(c(0, 2), n = 10, nsim = 10, draws = 200),
    deficit_power(c(-2, -3), n = 20),
    dissociation_power(c(-3, 0), r = 0.5, n = c(5, 10), method = "frequentist", nsim = 20),
    dissociation(rp[c("words", "faces")], two, method = "frequentist"),
    dissociation(c(words = 9, faces = 24), two, method = "frequentist")
  )
  for (x in results) expect_identical(plot(x), x)
})

test_that("warnings for a covariate outside the controls' range, a far score, an effect against the alternative", {
  old <- c(words = 30, faces = 30, age = 150, education = 12)
  expect_warning(deficit_test(old[c("words", "age")], rc, covariates = "age", method = "t"),
                 "age \\(150\\) lies outside the controls' range \\(45 to 80\\)")
  expect_warning(deficit_test(2e5, rc$words, method = "t"), "control SDs from the controls' mean")
  expect_silent(deficit_test(20, rc$words, method = "t"))
  expect_warning(deficit_power(2, n = 10), "looks the other way")
  expect_warning(bayes_diff_power(c(2, 0), n = 10, alternative = "less", nsim = 2, draws = 10),
                 "looks the other way")
  expect_warning(dissociation_power(c(2, 1), r = 0.5, n = 10, method = "frequentist", nsim = 2),
                 "Neither true score")
})

test_that("messages say what is wrong, in the user's terms", {
  expect_error(dissociation(c(words = 1, faces = 2), rc[0, ]), "an empty data frame")
  expect_error(dissociation(c(words = 30, age = 60), rc, covariates = "words"),
               "is a task named as a covariate")
  expect_error(dissociation(c(words = 1, faces = 2), two, method = "t"),
               "`method` must be \"bayes\"", fixed = TRUE)
})

test_that("a series sentence says the method, the covariates and the task with the deficit", {
  future::plan(future::sequential)
  series <- dissociation(rp, rc, covariates = c("age", "education"), method = "frequentist")
  s <- reporting_sentence(series)
  expect_false(any(grepl("= <", s, fixed = TRUE)))
  expect_match(s[2], "p < 0.001", fixed = TRUE)
  expect_match(s[2], "conditional on age and education", fixed = TRUE)
  expect_match(s[1], "frequentist deficit tests and the Bayesian difference test", fixed = TRUE)
  expect_match(s[1], "deficit on words", fixed = TRUE)
})

test_that("the profile plot's band is the deficit tests' one-sided criterion", {
  res <- dissociation(c(words = 9, faces = 24), two, method = "frequentist",
                      deficit = c(words = "lower", faces = "higher"))
  for (task in c("words", "faces")) {
    t <- res$tests[[task]]
    c <- kestrium:::deficit_criterion(t, res$alpha)
    k <- t$classical
    # A score exactly at the criterion has p = alpha.
    at <- kestrium:::modified_t(k$centre + c * k$s, k$centre, k$s, k$h, k$df, t$alternative)
    expect_equal(at$p.value, res$alpha, tolerance = 1e-12, label = task)
  }
  expect_gt(kestrium:::deficit_criterion(res$tests$faces, 0.05), 0)
  expect_lt(kestrium:::deficit_criterion(res$tests$words, 0.05), -1.645)
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(res), res)
})
