# Covariates: the controls' scores regressed on age and education, the case
# judged at their own values.

cov_controls <- local({
  set.seed(5)
  n <- 20
  age <- round(runif(n, 40, 80))
  edu <- round(runif(n, 8, 20))
  data.frame(id = seq_len(n),
             a = 40 - 0.15 * age + 0.4 * edu + rnorm(n, 0, 4),
             b = 38 - 0.1 * age + 0.5 * edu + rnorm(n, 0, 5),
             age = age, edu = edu)
})
cov_case <- c(a = 20, b = 31, age = 75, edu = 10)
vars <- c("a", "b", "age", "edu")
summaries <- list(mean = colMeans(cov_controls[vars]), sd = sapply(cov_controls[vars], sd),
                  r = cor(cov_controls[vars]), n = nrow(cov_controls))

seeded <- function(f, ..., nsim = 3000, seed = 3) {
  set.seed(seed)
  f(..., nsim = nsim, progress = FALSE)
}

# The regression by lm(): prediction, residual SSP and leverage h at x*.
lm_model <- function(tasks, covariates, x_star) {
  fit <- lm(as.formula(sprintf("cbind(%s) ~ %s", paste(tasks, collapse = ", "),
                               paste(covariates, collapse = " + "))), cov_controls)
  X <- model.matrix(fit)
  xs <- c(1, x_star)
  list(centre = drop(xs %*% coef(fit)), scale = crossprod(as.matrix(residuals(fit))),
       h = drop(t(xs) %*% solve(crossprod(X), xs)), df = nrow(X) - ncol(X))
}

test_that("the control model is the least-squares regression, from raw data or summaries", {
  for (covs in list("age", c("age", "edu"))) {
    want <- lm_model(c("a", "b"), covs, cov_case[covs])
    for (route in c("raw", "summary")) {
      setup <- if (route == "raw") {
        kestrium:::case_setup(cov_case[c("a", "b", covs)], cov_controls, NULL, NULL, NULL, NULL,
                              2L, covs)
      } else {
        keep <- c("a", "b", covs)
        kestrium:::case_setup(cov_case[keep], NULL, summaries$mean[keep], summaries$sd[keep],
                              summaries$r[keep, keep], summaries$n, 2L, covs)
      }
      m <- setup$model
      u <- setup$desc$frame$unit
      label <- paste(route, paste(covs, collapse = "+"))
      expect_equal(m$centre * u, unname(want$centre), tolerance = 1e-12, label = label)
      expect_equal(m$scale * outer(u, u), unname(want$scale), tolerance = 1e-12, label = label)
      expect_equal(m$h, want$h, tolerance = 1e-12, label = label)
      expect_equal(m$df, want$df, label = label)
      expect_equal(m$divisor, 1 / sqrt(want$h), tolerance = 1e-12, label = label)
    }
  }
})

test_that("the draws are the native stream for the model's constants, and raw = summaries", {
  covs <- c("age", "edu")
  for (prior in c("standard", "calibrated", "matching")) {
    for (standardized in c(TRUE, FALSE)) {
      label <- paste(prior, standardized)
      setup <- kestrium:::case_setup(cov_case, cov_controls, NULL, NULL, NULL, NULL, 2L, covs,
                                     standardized)
      m <- setup$model
      df <- 20 - 2 - switch(prior, standard = 0, calibrated = 1, matching = 1.5)
      set.seed(8)
      want <- .C("DiffBayesPosterior_C", kestrium:::priors[[prior]], as.double(df), 2000L,
                 as.integer(standardized), setup$case, m$centre, m$scale, m$divisor,
                 prob = double(2000), effect = double(2000), PACKAGE = "kestrium")
      state <- .Random.seed
      set.seed(8)
      raw <- bayes_diff_test(cov_case, cov_controls, covariates = covs, prior = prior,
                             standardized = standardized, nsim = 2000, progress = FALSE)
      expect_identical(raw$draws, want$prob, label = label)
      expect_identical(raw$effect.draws, want$effect, label = label)
      expect_identical(.Random.seed, state, label = label)
      summ <- seeded(bayes_diff_test, cov_case, mean = summaries$mean, sd = summaries$sd,
                     r = summaries$r, n = summaries$n, covariates = covs, prior = prior,
                     standardized = standardized, nsim = 2000, seed = 8)
      expect_equal(summ$draws, raw$draws, tolerance = 1e-10, label = label)
    }
  }
  # One task: the deficit entry with df = n - m - 1.
  setup <- kestrium:::case_setup(cov_case[c("a", covs)], cov_controls, NULL, NULL, NULL, NULL, 1L,
                                 covs)
  m <- setup$model
  set.seed(9)
  want <- .C("DeficitBayes_C", 17, 2000L, setup$case, m$centre, m$scale, m$divisor,
             prob = double(2000), effect = double(2000), PACKAGE = "kestrium")
  res <- seeded(deficit_test, cov_case[c("a", covs)], cov_controls, covariates = covs,
                nsim = 2000, seed = 9)
  expect_identical(res$draws, want$prob)
})

test_that("the regression t and its meaning for the Bayesian tests", {
  covs <- c("age", "edu")
  fit <- lm(a ~ age + edu, cov_controls)
  pr <- predict(fit, data.frame(age = 75, edu = 10), se.fit = TRUE)
  s_res <- pr$residual.scale
  t_want <- unname((20 - pr$fit) / sqrt(s_res^2 + pr$se.fit^2))
  t <- deficit_test(cov_case[c("a", covs)], cov_controls, covariates = covs, method = "t")
  expect_equal(t$statistic[[1]], t_want, tolerance = 1e-12)
  expect_equal(t$parameter[[1]], 17)
  expect_equal(t$p.value, pt(t_want, 17), tolerance = 1e-12)
  expect_equal(t$estimate[["effect size"]], unname((20 - pr$fit) / s_res), tolerance = 1e-12)
  # The Bayesian deficit test's p-value is the regression t's in expectation.
  b <- seeded(deficit_test, cov_case[c("a", covs)], cov_controls, covariates = covs,
              nsim = 200000)
  expect_lt(abs(b$p.value - t$p.value), 4 * b$mc.se)
  # The raw-score difference under the standard prior is the regression t
  # of the differences.
  d <- transform(cov_controls, d = a - b)
  fd <- lm(d ~ age + edu, d)
  pd <- predict(fd, data.frame(age = 75, edu = 10), se.fit = TRUE)
  td <- unname(((20 - 31) - pd$fit) / sqrt(pd$residual.scale^2 + pd$se.fit^2))
  raw <- seeded(bayes_diff_test, cov_case, cov_controls, covariates = covs, standardized = FALSE,
                prior = "standard", alternative = "less", nsim = 200000)
  expect_lt(abs(raw$p.value - pt(td, 17)), 4 * raw$mc.se)
})

test_that("without covariates nothing changes, and with them the case is judged at its values", {
  plain <- seeded(bayes_diff_test, cov_case[c("a", "b")], cov_controls[c("a", "b")])
  expect_identical(seeded(bayes_diff_test, c(20, 31), cov_controls[c("a", "b")])$draws,
                   plain$draws)
  old <- seeded(dissociation, cov_case, cov_controls, covariates = c("age", "edu"),
                nsim = 20000)
  expect_match(old$data.name, "conditional on age and edu")
  expect_match(reporting_sentence(old), "at the patient's age of 75 and edu of 10, residual SDs")
  freq <- dissociation(cov_case, cov_controls, covariates = c("age", "edu"),
                       method = "frequentist", nsim = 5000, progress = FALSE)
  expect_match(freq$note, "no form with covariates", all = FALSE)
  expect_s3_class(freq$tests$difference, "bayes_diff_test")
  expect_identical(freq$tests[[1]]$statistic[[1]],
                   deficit_test(cov_case[c("a", "age", "edu")], cov_controls,
                                covariates = c("age", "edu"), method = "t")$statistic[[1]])
})

test_that("bad covariates are refused, naming the argument", {
  covs <- c("age", "edu")
  const <- transform(cov_controls, edu = 12)
  collinear <- transform(cov_controls, edu = 2 * age + 1)
  r_bad <- summaries$r
  r_bad["age", "a"] <- 0.99
  r_named <- summaries$r
  dimnames(r_named) <- list(c("a", "b", "age", "years"), c("a", "b", "age", "years"))
  bad <- list(
    list(list(cov_case, cov_controls[1:4, ], covariates = covs), "at least 5 controls"),
    list(list(cov_case, const, covariates = covs), "edu is constant"),
    list(list(cov_case, collinear, covariates = covs), "collinear covariates"),
    list(list(cov_case[c("a", "b", "age")], cov_controls, covariates = covs),
         "a case without edu"),
    list(list(c(cov_case[c("a", "b", "age")], edu = NA), cov_controls, covariates = covs),
         "a missing or infinite covariate value"),
    list(list(cov_case, cov_controls[c("a", "b", "age")], covariates = covs),
         "The control sample has no column edu"),
    list(list(unname(cov_case), cov_controls, covariates = covs), "a case without names"),
    list(list(cov_case, cov_controls, covariates = 3), "`covariates` must be"),
    list(list(cov_case, mean = summaries$mean, sd = summaries$sd, r = r_bad, n = 20,
              covariates = covs), "not symmetric"),
    list(list(cov_case, mean = summaries$mean, sd = summaries$sd, r = r_named, n = 20,
              covariates = covs), "The names of `mean` (a, b, age, edu) and of `r`"),
    list(list(cov_case, mean = summaries$mean, sd = summaries$sd, r = summaries$r[1:3, 1:3],
              n = 20, covariates = covs), "and of `r` (a, b, age) disagree"),
    list(list(cov_case, mean = summaries$mean, sd = summaries$sd, r = unname(summaries$r[1:3, 1:3]),
              n = 20, covariates = covs), "a 3 x 3 matrix"),
    list(list(cov_case, mean = summaries$mean, sd = summaries$sd, r = summaries$r, n = 4,
              covariates = covs), "`n` must be a whole number from 5"),
    list(list(cov_case, mean = unname(summaries$mean), sd = summaries$sd, r = summaries$r,
              n = 20, covariates = covs), NA)
  )
  for (b in bad) {
    if (is.na(b[[2]])) {
      expect_s3_class(do.call(seeded, c(list(bayes_diff_test), b[[1]])), "bayes_diff_test")
      next
    }
    expect_error_before_draws(do.call(bayes_diff_test, c(b[[1]], nsim = 1000, progress = FALSE)),
                              b[[2]])
  }
  pd <- summaries$r
  pd[1, 2] <- pd[2, 1] <- 0.999
  pd[1, 3] <- pd[3, 1] <- -0.9
  expect_error(seeded(bayes_diff_test, cov_case, mean = summaries$mean, sd = summaries$sd,
                      r = pd, n = 20, covariates = covs), "not positive definite", fixed = TRUE)
  expect_error(seeded(deficit_test, cov_case[c("a", covs)], cov_controls[1:3, ], covariates = covs),
               "at least 4 controls", fixed = TRUE)
})

test_that("with covariates the draws are a plain-R transcription of the stream on lm()'s regression", {
  # Constants from lm(), independent of the package's own least squares;
  # the transcription draws the same variates in the same order, so the
  # statistics agree to rounding, under more than one generator.
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  covs <- c("age", "edu")
  want <- lm_model(c("a", "b"), covs, cov_case[covs])
  for (kind in list(c("Mersenne-Twister", "Inversion"), c("L'Ecuyer-CMRG", "Inversion"),
                    c("Wichmann-Hill", "Box-Muller"))) {
    RNGkind(kind[1], kind[2])
    for (prior in c("standard", "calibrated", "matching")) {
      for (standardized in c(TRUE, FALSE)) {
        label <- paste(c(kind, prior, standardized), collapse = "/")
        df <- 20 - 2 - switch(prior, standard = 0, calibrated = 1, matching = 1.5)
        set.seed(21)
        ref <- ref_posterior_effects(kestrium:::priors[[prior]], df, 400, standardized,
                                     cov_case[c("a", "b")], want$centre, c(want$scale),
                                     1 / sqrt(want$h))
        res <- seeded(bayes_diff_test, cov_case, cov_controls, covariates = covs, prior = prior,
                      standardized = standardized, nsim = 400, seed = 21)
        expect_equal(res$effect.draws, ref, tolerance = 1e-9, label = label)
      }
    }
    one <- lm_model("a", covs, cov_case[covs])
    set.seed(22)
    ref <- ref_deficit_effects(one$df, 400, cov_case[["a"]], one$centre, c(one$scale),
                               1 / sqrt(one$h))
    res <- seeded(deficit_test, cov_case[c("a", covs)], cov_controls, covariates = covs,
                  nsim = 400, seed = 22)
    expect_equal(res$effect.draws, ref, tolerance = 1e-9, label = paste(kind, collapse = "/"))
  }
})
