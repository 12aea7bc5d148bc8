# Two patients compared on two tasks: each patient's dissociation, the
# between-patient test of their differences, the verdict, a series' pairs
# and the refusals.

two <- recognition_controls[c("words", "faces")]
a_case <- c(words = 22, faces = 37)
b_case <- c(words = 38, faces = 23)

test_that("each patient's dissociation is dissociation()'s, bit for bit, on the same stream", {
  set.seed(11)
  res <- case_comparison(a_case, b_case, two, nsim = 2000, progress = FALSE)
  set.seed(11)
  a <- dissociation(a_case, two, nsim = 2000, progress = FALSE)
  b <- dissociation(b_case, two, nsim = 2000, progress = FALSE)
  strip <- function(d) d[c("verdict", "task", "p.values", "z")]
  expect_identical(strip(res$a), strip(a))
  expect_identical(strip(res$b), strip(b))
  expect_identical(res$a$tests$difference$draws, a$tests$difference$draws)
  expect_s3_class(res$between, "kestrium_test")
  expect_s3_class(res$between, "between_test")
  # Frequentist dissociations keep their own fields, the z-score contrast
  # drawing after them; a patient's unused columns are left aside.
  set.seed(12)
  res <- case_comparison(unlist(recognition_patients["P1", ]), b_case, two,
                         method = "frequentist", nsim = 2000, progress = FALSE,
                         tasks = c("words", "faces"))
  a <- dissociation(recognition_patients["P1", c("words", "faces")], two, method = "frequentist")
  expect_identical(res$a[c("verdict", "p.values", "prior", "method")],
                   a[c("verdict", "p.values", "prior", "method")])
  expect_identical(res$between$prior, "matching")
})

test_that("the raw-score test is the t-test of c'(x_A - x_B) / sqrt(2 c'Sc) on n - 1 df", {
  d <- two$words - two$faces
  t <- ((a_case[[1]] - a_case[[2]]) - (b_case[[1]] - b_case[[2]])) / sqrt(2 * stats::var(d))
  df <- nrow(two) - 1
  from_summary <- case_comparison(a_case, b_case, mean = colMeans(two), sd = apply(two, 2, sd),
                                  r = stats::cor(two)[1, 2], n = nrow(two), standardized = FALSE,
                                  method = "frequentist")
  from_sample <- case_comparison(a_case, b_case, two, standardized = FALSE, method = "frequentist")
  for (res in list(from_sample, from_summary)) {
    bt <- res$between
    expect_equal(unname(bt$statistic), t, tolerance = 1e-12)
    expect_equal(unname(bt$parameter), df)
    expect_equal(bt$p.value, 2 * stats::pt(-abs(t), df), tolerance = 1e-12)
    # The effect's interval: (n - 1) (t / delta)^2 ~ chi2(n - 1).
    expect_equal(c(bt$effect.int), sort(t * sqrt(stats::qchisq(c(0.025, 0.975), df) / df)),
                 tolerance = 1e-12)
  }
  # Swapping the patients negates the contrast and keeps its p-value.
  swapped <- case_comparison(b_case, a_case, two, standardized = FALSE, method = "frequentist")
  expect_equal(unname(swapped$between$statistic), -t, tolerance = 1e-12)
  expect_equal(swapped$between$p.value, from_sample$between$p.value, tolerance = 1e-12)
})

test_that("with covariates the raw test is lm()'s contrast with the predictions' extra variance", {
  ctl <- recognition_controls
  a <- c(words = 22, faces = 37, age = 58, education = 14)
  b <- c(words = 38, faces = 23, age = 70, education = 12)
  res <- case_comparison(a, b, ctl, covariates = c("age", "education"), standardized = FALSE,
                         method = "frequentist")
  fit <- stats::lm(I(words - faces) ~ age + education, ctl)
  X <- stats::model.matrix(fit)
  dx <- c(0, a[["age"]] - b[["age"]], a[["education"]] - b[["education"]])
  h <- drop(crossprod(dx, solve(crossprod(X), dx)))
  t <- ((a[[1]] - a[[2]]) - (b[[1]] - b[[2]]) - sum(stats::coef(fit) * dx)) /
    (summary(fit)$sigma * sqrt(2 + h))
  expect_equal(unname(res$between$statistic), t, tolerance = 1e-10)
  expect_equal(unname(res$between$parameter), stats::df.residual(fit))
  # At equal covariate values the predictions cancel exactly.
  same <- case_comparison(a, replace(b, c("age", "education"), a[c("age", "education")]), ctl,
                          covariates = c("age", "education"), standardized = FALSE,
                          method = "frequentist")
  expect_equal(unname(same$between$statistic),
               ((a[[1]] - a[[2]]) - (b[[1]] - b[[2]])) / (summary(fit)$sigma * sqrt(2)),
               tolerance = 1e-10)
})

# The draws of the z-score test computed independently in R: Sigma^-1 ~
# Wishart(n, S^-1) (the standard prior), Q = (d_A - d_B) / sqrt(2 (2 - 2 rho)).
independent_p <- function(xa, xb, controls, draws) {
  S <- crossprod(scale(as.matrix(controls), scale = FALSE))
  w <- stats::rWishart(draws, nrow(controls), solve(S))
  q <- apply(w, 3L, function(p) {
    sigma <- solve(p)
    s <- sqrt(diag(sigma))
    rho <- sigma[1, 2] / (s[1] * s[2])
    ((xa[1] - xb[1]) / s[1] - (xa[2] - xb[2]) / s[2]) / sqrt(2 * (2 - 2 * rho))
  })
  prob <- stats::pnorm(q)
  list(mean = mean(prob), se = stats::sd(prob) / sqrt(draws))
}

test_that("the z-score draws are those of the contrast, against an independent computation", {
  cases <- list(list(a = a_case, b = b_case), list(a = c(words = 36, faces = 30),
                                                    b = c(words = 40, faces = 39)))
  for (cs in cases) {
    set.seed(5)
    res <- case_comparison(cs$a, cs$b, two, nsim = 100000, progress = FALSE, prior = "standard")
    bt <- res$between
    set.seed(6)
    ind <- independent_p(cs$a, cs$b, two, 20000)
    p_ind <- 2 * min(ind$mean, 1 - ind$mean)
    expect_lt(abs(bt$p.value - p_ind), 4 * 2 * sqrt(ind$se^2 + bt$mc.se^2 / 4) + 1e-12)
  }
})

test_that("an infinite divisor gives mu exactly its centre: raw draws average to the t probability", {
  # With mu known, c' Sigma c ~ c'Sc / chi2(n - 1) under the standard
  # prior, so E Phi(Q) = P(Z sqrt((n - 1) / chi2) < t) = pt(t, n - 1).
  # (Raw draws need the frame whose unit the two tasks share.)
  settings <- kestrium:::comparison_settings("bayes", 0.05, 1000, FALSE, NULL, FALSE,
                                             list(prior = "standard"))
  pair <- lapply(list(a = a_case, b = b_case), function(x) {
    setup <- kestrium:::case_setup(x, two, NULL, NULL, NULL, NULL, 2L, standardized = FALSE)
    setup$deficit <- c(words = "lower", faces = "lower")
    setup
  })
  test <- kestrium:::between_description(pair, settings)
  sampler <- kestrium:::sampler_for(test$model, test$score, FALSE, "standard")
  prob <- NULL
  set.seed(9)
  kestrium:::posterior_draws(sampler, 200000, function(p, q) prob <<- c(prob, p))
  t <- unname(kestrium:::between_t(test)$statistic)
  expect_lt(abs(mean(prob) - stats::pt(t, nrow(two) - 1)), 4 * stats::sd(prob) / sqrt(200000))
})

test_that("the verdict is a double dissociation only for opposite dissociations and an unusual contrast", {
  cases <- data.frame(
    va = c("classical dissociation", "strong dissociation", "classical dissociation",
           "classical dissociation", "deficit on one task", "classical dissociation"),
    ta = c("words", "words", "words", "words", "words", "words"),
    vb = c("classical dissociation", "classical dissociation", "classical dissociation",
           "classical dissociation", "classical dissociation", "no deficit"),
    tb = c("faces", "faces", "words", "faces", "faces", NA),
    p = c(0.01, 0.01, 0.01, 0.2, 0.01, 0.01),
    double = c(TRUE, TRUE, FALSE, FALSE, FALSE, FALSE), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    v <- kestrium:::comparison_verdict(cases$va[i], cases$ta[i], cases$vb[i], cases$tb[i],
                                       cases$p[i], 0.05)
    expect_identical(v == "double dissociation across the two patients", cases$double[i],
                     label = paste("case", i))
  }
  set.seed(3)
  res <- case_comparison(a_case, b_case, two, nsim = 5000, progress = FALSE)
  expect_identical(c(res$a$verdict, res$b$verdict),
                   c("classical dissociation", "classical dissociation"))
  expect_identical(res$verdict, "double dissociation across the two patients")
})

test_that("a series tests the pairs with opposite dissociations, after the series run once", {
  pts <- rbind(recognition_patients[, c("words", "faces")], Q1 = c(38, 22), Q2 = c(39, 21))
  s <- case_comparison(pts, controls = two, standardized = FALSE, method = "frequentist")
  series <- attr(s, "series")
  expect_identical(series, dissociation(pts, two, method = "frequentist", progress = FALSE))
  expect_identical(paste(s$patient_a, s$patient_b),
                   c("P1 Q1", "P1 Q2", "P2 Q1", "P2 Q2"))
  # The exact test of a pair is the single call's.
  one <- case_comparison(pts["P2", ], pts["Q1", ], two, standardized = FALSE,
                         method = "frequentist")
  expect_identical(s$p_between[3], one$between$p.value)
  expect_identical(as.character(s$verdict[3]), one$verdict)
  # None dissociate in opposite directions: no pair, said so.
  none <- case_comparison(recognition_patients[, c("words", "faces")], controls = two,
                          standardized = FALSE, method = "frequentist")
  expect_identical(nrow(none), 0L)
  expect_match(reporting_sentence(none), "no pair was tested", fixed = TRUE)
})

test_that("bad input is refused in the user's terms before any draw", {
  small <- two[1:3, ]
  cases <- list(
    list(quote(case_comparison(a_case, c(words = 30, places = 20), two)),
         "patient A is scored on words and faces and patient B on words and places"),
    list(quote(case_comparison(a_case, c(words = 30), two)), "patient B has no score on faces"),
    list(quote(case_comparison(a_case, c(words = 30, faces = NA), two)),
         "Patient B has no score on faces"),
    list(quote(case_comparison(a_case, b_case, small, nsim = 1000)),
         "The matching prior needs at least 4 controls"),
    list(quote(case_comparison(a_case, b_case, small, method = "frequentist", nsim = 1000)),
         "The matching prior needs at least 4 controls"),
    list(quote(case_comparison(a_case, b_case, two[1:2, ], standardized = FALSE)),
         "controls"),
    list(quote(case_comparison(a_case, b_case, two, nsim = 1000, priors = "standard")),
         "not priors"),
    list(quote(case_comparison(a_case, controls = two)), "`case_b`")
  )
  for (cs in cases) expect_error_before_draws(eval(cs[[1]]), cs[[2]])
})

test_that("the between-patient test is a test result every generic of a test serves", {
  set.seed(4)
  expect_warning(z <- case_comparison(a_case, b_case, two, nsim = 2000, progress = FALSE)$between,
                 "Patient B: The p-value of difference", fixed = TRUE)
  raw <- case_comparison(a_case, b_case, two, standardized = FALSE, method = "frequentist")$between
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (bt in list(z, raw)) {
    expect_identical(plot(bt), bt)
    expect_output(print(bt), "between the tasks")
    expect_equal(confint(bt, "effect")[1, ], c(bt$effect.int), ignore_attr = TRUE)
    expect_match(reporting_sentence(bt), "patients", fixed = TRUE)
  }
  wide <- confint(raw, "effect", level = 0.99)
  expect_lt(wide[1, 1], raw$effect.int[1])
  expect_gt(wide[1, 2], raw$effect.int[2])
})

test_that("with covariates the z-score draws take the predictions' difference and its variance", {
  # Independently: Sigma^-1 ~ Wishart(n - m, S_res^-1) (the standard prior),
  # mu_A - mu_B ~ N(B'(x*_A - x*_B), h_AB Sigma), from lm() of both tasks.
  ctl <- recognition_controls
  a <- c(words = 22, faces = 37, age = 58, education = 14)
  b <- c(words = 38, faces = 23, age = 70, education = 12)
  fit <- stats::lm(cbind(words, faces) ~ age + education, ctl)
  X <- stats::model.matrix(fit)
  dx <- c(0, a[["age"]] - b[["age"]], a[["education"]] - b[["education"]])
  h <- drop(crossprod(dx, solve(crossprod(X), dx)))
  shift <- drop(crossprod(stats::coef(fit), dx))
  S <- crossprod(stats::residuals(fit))
  set.seed(21)
  w <- stats::rWishart(20000, nrow(ctl) - 2, solve(S))
  prob <- apply(w, 3L, function(p) {
    sigma <- solve(p)
    d <- (a[1:2] - b[1:2]) - (shift + drop(t(chol(h * sigma)) %*% stats::rnorm(2)))
    s <- sqrt(diag(sigma))
    stats::pnorm((d[1] / s[1] - d[2] / s[2]) / sqrt(2 * (2 - 2 * sigma[1, 2] / (s[1] * s[2]))))
  })
  set.seed(22)
  bt <- suppressWarnings(case_comparison(a, b, ctl, covariates = c("age", "education"),
                                         prior = "standard", nsim = 100000,
                                         progress = FALSE))$between
  p_ind <- 2 * min(mean(prob), 1 - mean(prob))
  se <- 2 * sqrt(stats::var(prob) / length(prob) + (bt$mc.se / 2)^2)
  expect_lt(abs(bt$p.value - p_ind), 4 * se)
})
