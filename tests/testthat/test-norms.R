# Published regression equations as norms: the same tests as the normative
# sample they were fitted to, and refusals in the user's terms.

norm_sample <- local({
  set.seed(11)
  n <- 40
  age <- round(runif(n, 50, 90))
  education <- round(pmin(20, pmax(6, 14 - 0.1 * (age - 70) + rnorm(n, 0, 3))))
  e <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(16, 7, 7, 20), 2))
  data.frame(naming = 50 - 0.25 * age + 0.6 * education + e[, 1],
             recall = 36 - 0.3 * age + 0.5 * education + e[, 2],
             age = age, education = education)
})
preds <- c("age", "education")

# The equation of `task` from the sample's exact statistics, or rounded as a
# paper prints them (coefficients to `coef_digits`, the rest to 2).
equation_of <- function(task, data = norm_sample, round_to = NULL, coef_digits = 3L) {
  fit <- lm(reformulate(preds, task), data = data)
  r <- if (is.null(round_to)) identity else function(x) round(x, round_to)
  rc <- if (is.null(round_to)) identity else function(x) round(x, coef_digits)
  norms_equation(rc(coef(fit)), sigma = r(sigma(fit)), n = nrow(data),
                 mean = r(colMeans(data[preds])), sd = r(sapply(data[preds], sd)),
                 cor = r(cor(data[preds])), task = task)
}
eq_naming <- equation_of("naming")
eq_recall <- equation_of("recall")
res_cor <- cor(residuals(lm(cbind(naming, recall) ~ age + education, data = norm_sample)))[1, 2]
old_case <- c(naming = 22, recall = 19, age = 86, education = 9)

seeded <- function(f, ..., seed = 4) {
  set.seed(seed)
  f(..., progress = FALSE)
}

test_that("an equation gives the deficit tests of the sample it was fitted to", {
  case <- old_case[c("naming", preds)]
  for (alt in c("less", "greater", "two.sided")) {
    eq <- deficit_test(case, eq_naming, method = "t", alternative = alt)
    raw <- deficit_test(case, norm_sample, covariates = preds, method = "t", alternative = alt)
    for (part in c("statistic", "parameter", "p.value", "estimate", "conf.int", "effect.int")) {
      expect_equal(unname(eq[[part]]), unname(raw[[part]]), tolerance = 1e-12,
                   label = paste(alt, part))
    }
    # The regression t by hand, from lm()'s prediction and its standard error.
    fit <- lm(naming ~ age + education, norm_sample)
    pr <- predict(fit, data.frame(age = 86, education = 9), se.fit = TRUE)
    expect_equal(eq$statistic[[1]], unname((22 - pr$fit) / sqrt(sigma(fit)^2 + pr$se.fit^2)),
                 tolerance = 1e-12)
    b_eq <- seeded(deficit_test, case, eq_naming, alternative = alt, nsim = 5000)
    b_raw <- seeded(deficit_test, case, norm_sample, covariates = preds, alternative = alt,
                    nsim = 5000)
    expect_equal(b_eq$effect.draws, b_raw$effect.draws, tolerance = 1e-12, label = alt)
    expect_equal(b_eq$draws, b_raw$draws, tolerance = 1e-12, label = alt)
    expect_equal(b_eq$p.value, b_raw$p.value, tolerance = 1e-12, label = alt)
    expect_equal(b_eq$conf.int, b_raw$conf.int, tolerance = 1e-12, label = alt)
  }
  # The equation's own task name picks the score from a case with more.
  expect_equal(deficit_test(old_case, eq_naming, method = "t")$p.value,
               deficit_test(case, eq_naming, method = "t")$p.value)
  unnamed_task <- equation_of("naming")
  unnamed_task$task <- NULL
  expect_equal(deficit_test(case, unnamed_task, method = "t")$p.value,
               deficit_test(case, eq_naming, method = "t")$p.value)
  # A one-row data frame as the case.
  expect_equal(deficit_test(as.data.frame(t(case)), eq_naming, method = "t")$p.value,
               deficit_test(case, eq_naming, method = "t")$p.value)
})

test_that("two equations from one sample give the dissociation of that sample", {
  eqs <- list(naming = eq_naming, recall = eq_recall)
  for (deficit in list("lower", c("lower", "higher"))) {
    for (method in c("bayes", "frequentist")) {
      label <- paste(method, paste(deficit, collapse = "/"))
      eq <- seeded(dissociation, old_case, eqs, r = res_cor, method = method, deficit = deficit,
                   nsim = 4000)
      raw <- seeded(dissociation, old_case, norm_sample, covariates = preds, method = method,
                    deficit = deficit, nsim = 4000)
      expect_equal(eq$p.values, raw$p.values, tolerance = 1e-10, label = label)
      expect_equal(eq$z, raw$z, tolerance = 1e-12, label = label)
      expect_identical(eq$verdict, raw$verdict, label = label)
      expect_equal(eq$tests$difference$effect.draws, raw$tests$difference$effect.draws,
                   tolerance = 1e-10, label = label)
      expect_false(any(grepl("normative sample", eq$note)), label = label)
    }
  }
  # The difference of raw scores, too.
  eq <- seeded(bayes_diff_test, old_case, eqs, r = res_cor, standardized = FALSE, nsim = 4000)
  raw <- seeded(bayes_diff_test, old_case, norm_sample, covariates = preds, standardized = FALSE,
                nsim = 4000)
  expect_equal(eq$effect.draws, raw$effect.draws, tolerance = 1e-10)
  # The order of the list is the order of the tasks.
  swapped <- seeded(dissociation, old_case, eqs[2:1], r = res_cor, method = "frequentist",
                    nsim = 2000)
  expect_identical(names(swapped$tests), c("recall", "naming", "difference"))
})

test_that("a patient series against two equations is each patient's analysis", {
  eqs <- list(naming = eq_naming, recall = eq_recall)
  patients <- data.frame(naming = c(22, 30, 25), recall = c(19, 14, 9), age = c(86, 70, 62),
                         education = c(9, 14, 16), row.names = c("A", "B", "C"))
  series <- dissociation(patients, eqs, r = res_cor, method = "frequentist", nsim = 2000,
                         progress = FALSE)
  for (id in rownames(patients)) {
    one <- dissociation(unlist(patients[id, ]), eqs, r = res_cor, method = "frequentist",
                        nsim = 2000, progress = FALSE)
    expect_equal(series[id, "p_naming"], one$p.values[["naming"]], label = id)
    expect_equal(series[id, "z_recall"], one$z[["recall"]], label = id)
  }
})

test_that("the residual correlation from the tasks' correlation is the sample's", {
  r_y <- cor(norm_sample$naming, norm_sample$recall)
  expect_equal(norms_residual_cor(eq_naming, eq_recall, r_y), res_cor, tolerance = 1e-12)
  expect_equal(norms_residual_cor(eq_naming, eq_recall, r_y,
                                  sd = sapply(norm_sample[c("naming", "recall")], sd)),
               res_cor, tolerance = 1e-12)
  expect_error(norms_residual_cor(eq_naming, eq_recall, -0.99), "not possible with these two")
  other <- equation_of("recall", norm_sample[1:30, ])
  expect_error(norms_residual_cor(eq_naming, other, r_y), "n = 40 and 30", fixed = TRUE)
})

test_that("a rounded publication moves the regression t's p-value little", {
  # Coefficients to 3 decimals, sigma, means, SDs and the correlation to 2,
  # for a patient 2 of the sample's SDs above its mean age: here p moves
  # from 0.0387 to 0.0391; over 1,000 such samples of 40 the change had
  # median 0.0004 and 95th percentile 0.0008 (data-raw/norms-rounding.R).
  # Coefficients to 2 decimals moved p here to 0.0312, and by a median
  # 0.004 (95th percentile 0.008) over the samples.
  case <- c(naming = 0, age = round(mean(norm_sample$age) + 2 * sd(norm_sample$age)),
            education = 12)
  fit <- lm(naming ~ age + education, norm_sample)
  case[["naming"]] <- round(predict(fit, as.data.frame(t(case))) - 2 * sigma(fit))
  raw <- deficit_test(case, norm_sample, covariates = preds, method = "t")
  printed <- deficit_test(case, equation_of("naming", round_to = 2L), method = "t")
  expect_lt(abs(printed$p.value - raw$p.value), 0.001)
  expect_lt(abs(printed$statistic - raw$statistic), 0.02)
  # Coefficients to 2 decimals can move the expected score of an old
  # patient by a fair part of a point, and p by more.
  coarse <- deficit_test(case, equation_of("naming", round_to = 2L, coef_digits = 2L),
                         method = "t")
  expect_gt(abs(coarse$p.value - raw$p.value), abs(printed$p.value - raw$p.value))
})

test_that("equations from different samples draw conservatively, and say so", {
  other <- equation_of("recall", norm_sample[1:30, ])
  eqs <- list(naming = eq_naming, recall = other)
  setup <- kestrium:::case_setup(old_case, eqs, NULL, NULL, 0.3, NULL, 2L)
  one <- lapply(1:2, function(j) kestrium:::task_model(setup$model, j))
  h <- vapply(one, function(m) m$h, double(1))
  expect_identical(setup$model$df, min(one[[1]]$df, one[[2]]$df))
  expect_equal(setup$model$h * (2 - 2 * 0.3), h[1] + h[2] + 2 * 0.3 * sqrt(h[1] * h[2]))
  expect_gt(setup$model$h * (2 - 2 * 0.3), sum(h))
  # With recall's scale reversed the bound is taken for the reversed
  # correlation.
  turned <- kestrium:::reversed_model(setup$model, 2L)
  expect_equal(turned$h * (2 + 2 * 0.3), h[1] + h[2] + 2 * 0.3 * sqrt(h[1] * h[2]))
  expect_identical(turned$r, -0.3)
  expect_identical(turned$centre, setup$model$centre * c(1, -1))
  # The plan's difference test draws from that model, at the reversed score.
  settings <- kestrium:::dissociation_settings("bayes", c("lower", "higher"), 0.05, NULL, 0.95,
                                               2000, FALSE, norms = TRUE)
  setup$deficit <- c(naming = "lower", recall = "higher")
  plan <- kestrium:::dissociation_plan(setup, settings)
  expect_identical(plan$tests$difference$model$h, turned$h)
  expect_identical(plan$tests$difference$score, setup$case * c(1, -1))
  res <- seeded(dissociation, old_case, eqs, r = 0.3, nsim = 2000)
  expect_match(res$note, "do not share one normative sample (n = 40 and 30)", fixed = TRUE,
               all = FALSE)
  expect_match(res$data.name, "normative samples of n = 40 and 30", fixed = TRUE)
  expect_match(reporting_sentence(res), "normative samples of 40 and 30 people", fixed = TRUE)
  # Each deficit test is its own equation's, exactly.
  for (task in c("naming", "recall")) {
    alone <- deficit_test(old_case[c(task, preds)], eqs[[task]], method = "t")
    ft <- dissociation(old_case, eqs, r = 0.3, method = "frequentist", nsim = 2000,
                       progress = FALSE)
    expect_identical(ft$tests[[task]]$p.value, alone$p.value, label = task)
  }
  # Different predictors are not one sample either.
  age_only <- norms_equation(coef(lm(recall ~ age, norm_sample)),
                             sigma = sigma(lm(recall ~ age, norm_sample)), n = 40,
                             mean = c(age = mean(norm_sample$age)), sd = c(age = sd(norm_sample$age)))
  res <- seeded(dissociation, old_case, list(naming = eq_naming, recall = age_only), r = 0.3,
                nsim = 2000)
  expect_match(res$note, "predictors age, education and age", fixed = TRUE, all = FALSE)
})

test_that("a report says the norms were a published equation, with its n", {
  t1 <- deficit_test(old_case[c("naming", preds)], eq_naming, method = "t")
  expect_match(reporting_sentence(t1),
               "a published regression equation's normative sample of 40 people", fixed = TRUE)
  expect_match(reporting_sentence(t1), "regression t-test", fixed = TRUE)
  expect_match(t1$data.name, "a published regression equation on age and education (n = 40)",
               fixed = TRUE)
  d <- seeded(dissociation, old_case, list(naming = eq_naming, recall = eq_recall), r = res_cor,
              nsim = 2000)
  expect_match(reporting_sentence(d), "two published regression equations' normative sample of 40",
               fixed = TRUE)
  expect_match(d$data.name, "one normative sample, n = 40", fixed = TRUE)
  expect_output(print(eq_naming), "normative sample of n = 40")
})

test_that("a predictor far outside the normative sample is warned of by name", {
  far <- replace(old_case, "age", mean(norm_sample$age) + 4.5 * sd(norm_sample$age))
  expect_warning(res <- deficit_test(far[c("naming", preds)], eq_naming, method = "t"),
                 "The patient's age .* lies 4.5 of the normative sample's SDs above its mean")
  expect_s3_class(res, "deficit_test")
  # Once, though both equations use it.
  w <- character(0)
  withCallingHandlers(
    seeded(dissociation, far, list(naming = eq_naming, recall = eq_recall), r = res_cor,
           nsim = 2000),
    warning = function(cnd) {
      w <<- c(w, conditionMessage(cnd))
      invokeRestart("muffleWarning")
    })
  expect_identical(sum(grepl("patient's age", w)), 1L)
  expect_silent(deficit_test(old_case[c("naming", preds)], eq_naming, method = "t"))
})

test_that("bad equations and cases are refused in the user's terms, before any draw", {
  b <- coef(lm(naming ~ age + education, norm_sample))
  m <- colMeans(norm_sample[preds])
  s <- sapply(norm_sample[preds], sd)
  r <- cor(norm_sample[preds])
  eq <- function(...) {
    args <- modifyList(list(coef = b, sigma = 4, n = 40, mean = m, sd = s, cor = r), list(...))
    do.call(norms_equation, args)
  }
  r_other <- r
  dimnames(r_other) <- list(c("age", "years"), c("age", "years"))
  r_bad <- r
  r_bad[1, 2] <- 0.5
  eqs <- list(naming = eq_naming, recall = eq_recall)
  bad <- list(
    # The equation
    list(quote(eq(sigma = 0)), "`sigma` must be the equation's standard error of estimate, a single finite number > 0, not 0."),
    list(quote(eq(sigma = -1.5)), "not -1.5"),
    list(quote(eq(n = 3)), "`n` must be the size of the normative sample, a whole number of at least 4 (more than the equation's 3 coefficients), not 3."),
    list(quote(eq(n = 40.5)), "`n` must be the size of the normative sample"),
    list(quote(eq(mean = m["age"])), "`mean` must be the normative sample's mean of every predictor (age, education), named, not means without education."),
    list(quote(eq(sd = s["education"])), "`sd` must be the normative sample's SD of every predictor (age, education), named, each > 0, not SDs without age."),
    list(quote(eq(sd = unname(s))), "not SDs without distinct names"),
    list(quote(eq(sd = c(age = 10, education = 0))), "each > 0, not 10 and 0"),
    list(quote(eq(mean = c(m, years = 3))), "not means also of years, which the equation does not use"),
    list(quote(eq(mean = NULL)), "`mean` must be the normative sample's mean of every predictor (age, education), named, not NULL."),
    list(quote(norms_equation(b, sigma = 4, n = 40)), "`mean` must be the normative sample's mean"),
    list(quote(eq(coef = unname(b))), "`coef` must be the equation's intercept and one coefficient per predictor, named"),
    list(quote(eq(coef = b[-1])), "not coefficients without an intercept"),
    list(quote(eq(coef = c(b, intercept = 2))), "not two intercepts"),
    list(quote(eq(cor = NULL)), "`cor` must be the normative correlation matrix of the predictors (age, education), with their names, or their correlation, not NULL."),
    list(quote(eq(cor = r_other)), "not a matrix of age, years"),
    list(quote(eq(cor = unname(r))), "not a matrix without row and column names"),
    list(quote(eq(cor = diag(3))), "not a 3 x 3 matrix"),
    list(quote(eq(cor = r_bad)), "`cor` must be the normative correlation matrix of the 2 variables, symmetric and positive definite, not a matrix that is not symmetric."),
    list(quote(eq(cor = 1)), "`cor` must be the predictors' correlation, strictly between -1 and 1, not 1."),
    list(quote(norms_equation(b[1:2], sigma = 4, n = 40, mean = m[1], sd = s[1], cor = r)),
         "`cor` must be NULL for an equation with one predictor (age)"),
    list(quote(eq(task = "age")), "`task` must be NULL or the name of the task's score, which is not a predictor"),
    # The case against it
    list(quote(deficit_test(old_case[c("naming", "age")], eq_naming)),
         "`case` must be the patient's score and the predictors (age, education), named, not a case without education."),
    list(quote(deficit_test(unname(old_case[c("naming", preds)]), eq_naming)), "not a case without names"),
    list(quote(deficit_test(replace(old_case[c("naming", preds)], "age", NA), eq_naming)),
         "`case` must be finite in its predictors (age, education)"),
    list(quote(deficit_test(old_case[preds], eq_naming)), "not a case without a score for naming"),
    list(quote(deficit_test(old_case[c("naming", preds)], eq_naming, mean = 3)),
         "A published equation carries its own n, means and SDs: leave out `mean`."),
    list(quote(deficit_test(old_case[c("naming", preds)], eq_naming, r = 0.3)),
         "`r` must be NULL for one task against a published equation"),
    list(quote(deficit_test(old_case[c("naming", preds)], eq_naming, covariates = "age")),
         "`covariates` must be NULL with a published equation"),
    list(quote(deficit_test(old_case[c("naming", preds)], eqs)),
         "`controls` must be one published equation (norms_equation()) for one task, not a list of 2."),
    # Two tasks
    list(quote(dissociation(old_case, eqs)), "`r` must be the correlation of the two tasks' residuals"),
    list(quote(dissociation(old_case, eqs, r = 1)), "not 1."),
    list(quote(dissociation(old_case, eq_naming, r = 0.3)), "not one equation"),
    list(quote(dissociation(old_case, list(naming = eq_naming, naming2 = eq_naming), r = 0.3)),
         "The list names an equation naming2 whose task is naming"),
    list(quote(dissociation(old_case[c("naming", preds)], eqs, r = 0.3)),
         "not a case without a score for recall"),
    list(quote(dissociation(old_case, list(naming = eq_naming, recall = equation_of("recall", norm_sample[1:4, ])), r = 0.3)),
         "Two tasks need a normative sample of at least 5 for an equation with 2 predictors; the equation for recall has n = 4."),
    list(quote(dissociation(old_case, eqs, r = 0.3, prior = "calibrated", n = 40)),
         "leave out `n`")
  )
  for (case in bad) {
    set.seed(1)
    before <- .Random.seed
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse1(case[[1]]))
    expect_identical(.Random.seed, before, label = deparse1(case[[1]]))
  }
  # A case with several scores and an equation without a task.
  free <- eq()
  expect_error(deficit_test(old_case, free),
               "The case holds naming, recall besides the equation's predictors", fixed = TRUE)
  # What is accepted: "intercept", two predictors' correlation as a number,
  # one predictor without `cor`.
  e2 <- eq(coef = setNames(b, c("intercept", preds)), cor = r[1, 2])
  expect_equal(e2$cor, r)
  e1 <- norms_equation(b[1:2], sigma = 4, n = 40, mean = m[1], sd = s[1])
  expect_identical(e1$predictors, "age")
})

test_that("tasks picks the scores tested against equations from a wide case", {
  eqs <- list(naming = eq_naming, recall = eq_recall)
  wide <- c(old_case, fluency = 40, id = 7)
  set.seed(11)
  picked <- dissociation(wide, eqs, r = res_cor, tasks = c("naming", "recall"), nsim = 2000,
                         progress = FALSE)
  set.seed(11)
  plain <- dissociation(old_case, eqs, r = res_cor, nsim = 2000, progress = FALSE)
  expect_identical(picked$p.values, plain$p.values)
  one <- deficit_test(wide, eq_naming, tasks = "naming", method = "t")
  expect_identical(one$p.value, deficit_test(old_case[c("naming", preds)], eq_naming,
                                             method = "t")$p.value)
})
