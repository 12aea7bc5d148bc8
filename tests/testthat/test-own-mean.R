# own_mean_test(): each task's deviation from the patient's own mean.

bc <- battery_controls[1:5]
case <- battery_patients["P2", 1:5]

test_that("raw scores: the t of each contrast, computed directly", {
  res <- own_mean_test(case, bc, standardized = FALSE, method = "frequentist", progress = FALSE,
                       nsim = 1000)
  x <- unlist(case)
  X <- as.matrix(bc)
  n <- nrow(X)
  k <- ncol(X)
  for (versus in c("mean", "others")) {
    r <- if (versus == "mean") res else
      own_mean_test(case, bc, standardized = FALSE, method = "frequentist", versus = "others",
                    progress = FALSE, nsim = 1000)
    for (j in seq_len(k)) {
      cj <- -rep(if (versus == "mean") 1 / k else 1 / (k - 1), k)
      cj[j] <- if (versus == "mean") 1 - 1 / k else 1
      t <- sum(cj * (x - colMeans(X))) / sqrt(drop(cj %*% stats::cov(X) %*% cj) * (n + 1) / n)
      expect_equal(r$p.values[[j]], stats::pt(t, n - 1), tolerance = 1e-12)
      expect_equal(r$deviation[[j]], sum(cj * x) - sum(cj * colMeans(X)), tolerance = 1e-12)
    }
  }
})

test_that("raw scores, Bayesian: the draws' p is the exact t's within its Monte Carlo error", {
  set.seed(3)
  b <- suppressWarnings(own_mean_test(case, bc, standardized = FALSE, nsim = 40000,
                                      progress = FALSE))
  t <- own_mean_test(case, bc, standardized = FALSE, method = "frequentist", progress = FALSE,
                     nsim = 1000)
  se <- vapply(b$tests, `[[`, 0, "mc.se")
  expect_true(all(abs(b$p.values - t$p.values) < 4 * se + 1e-4))
})

test_that("z-scores: reproducible with set.seed, the same for the others' mean, and the draws after the tests", {
  run <- function(...) {
    set.seed(11)
    suppressWarnings(own_mean_test(case, bc, nsim = 3000, progress = FALSE, ...))
  }
  a <- run()
  after <- .Random.seed
  b <- run()
  expect_identical(a$p.values, b$p.values)
  expect_identical(after, .Random.seed)
  o <- run(versus = "others")
  expect_identical(o$p.values, a$p.values)
  expect_equal(o$deviation, a$deviation * 5 / 4)
  # The higher side of a task is the complement of its lower side.
  h <- run(deficit = "higher")
  expect_equal(h$p.values, 1 - a$p.values, tolerance = 1e-12)
})

test_that("the battery's own-mean table is the own-mean test drawn after the battery's draws", {
  set.seed(5)
  bat <- suppressWarnings(battery(case, bc, nsim = 2000, progress = FALSE))
  expect_identical(bat$own_mean$task, names(bc))
  expect_true(all(bat$own_mean$p.value > 0 & bat$own_mean$p.value < 1))
  out <- capture.output(print(bat))
  expect_true(any(grepl("Deviations from the own mean", out, fixed = TRUE)))
  # Fewer than three tasks: no table.
  set.seed(5)
  two <- suppressWarnings(battery(case[1:2], bc[1:2], nsim = 500, progress = FALSE))
  expect_null(two$own_mean)
})

test_that("a series: each patient's row is that patient's own analysis", {
  s <- own_mean_test(battery_patients[1:3, 1:5], bc, standardized = FALSE,
                     method = "frequentist", nsim = 1000, progress = FALSE)
  one <- own_mean_test(battery_patients["P2", 1:5], bc, standardized = FALSE,
                       method = "frequentist", nsim = 1000, progress = FALSE)
  expect_equal(unname(unlist(s["P2", paste0("p_", names(bc))])), unname(one$p.adjusted))
})

test_that("bad input is refused in the user's terms, before any draw", {
  cases <- list(
    list(quote(own_mean_test(case[1:2], bc[1:2], progress = FALSE)),
         "at least three tasks"),
    list(quote(own_mean_test(case, bc, method = "frequentist", progress = FALSE)),
         "use method = \"bayes\" for z-scores, or standardized = FALSE"),
    list(quote(own_mean_test(case, bc[1:5, ], progress = FALSE)),
         "The posterior of 5 tasks needs more than 5 controls"),
    list(quote(own_mean_test(case, bc, versus = "median", progress = FALSE)),
         "`versus` must be")
  )
  for (cs in cases) expect_error_before_draws(eval(cs[[1L]]), cs[[2L]])
})

test_that("the power is the rate at which the exact test calls a true deviation, by simulation", {
  # Healthy controls and a case whose contrast lies delta SDs out: the
  # share of p < alpha over data sets, against the closed form.
  set.seed(9)
  k <- 4
  n <- 12
  delta <- -2
  cm <- diag(k)[, 1] - 1 / k
  reps <- 4000
  hits <- 0
  for (b in seq_len(reps)) {
    X <- matrix(stats::rnorm(n * k), n)
    x <- stats::rnorm(k) + delta * cm / sqrt(sum(cm^2))
    t <- sum(cm * (x - colMeans(X))) / sqrt(drop(cm %*% stats::cov(X) %*% cm) * (n + 1) / n)
    hits <- hits + (stats::pt(t, n - 1) < 0.05)
  }
  pw <- own_mean_power(delta, n = n)$power
  expect_lt(abs(hits / reps - pw), 4 * sqrt(pw * (1 - pw) / reps))
  expect_identical(own_mean_power(delta, power = pw)$n, as.integer(n))
})

test_that("the deviations' draws take the profile's variates, in the profile's order", {
  x <- as.matrix(bc)
  centre <- colMeans(x)
  S <- crossprod(sweep(x, 2L, centre))
  k <- 5L
  df <- as.double(nrow(x) + k - 2)
  score <- as.double(unlist(case))
  set.seed(4)
  .C("ProfileBayes_C", k, df, 50L, 0L, score, centre, S, sqrt(nrow(x)), prob = double(50),
     effect = double(50), predicted = double(1), PACKAGE = "kestrium")
  profile_state <- .Random.seed
  set.seed(4)
  .C("ContrastBayes_C", k, df, 50L, 1L, rep(1L, k), score, centre, S, sqrt(nrow(x)), rep(1, k),
     prob = double(250), stat = double(250), PACKAGE = "kestrium")
  expect_identical(.Random.seed, profile_state)
})

test_that("the pairs' differences: the revised standardized difference test on z-scores, the exact t on raw scores", {
  x <- unlist(case)
  X <- as.matrix(bc)
  n <- nrow(X)
  set.seed(2)
  z <- suppressWarnings(own_mean_test(case, bc, nsim = 1000, progress = FALSE))
  raw <- own_mean_test(case, bc, standardized = FALSE, method = "frequentist", nsim = 1000,
                       progress = FALSE)
  zs <- (x - colMeans(X)) / apply(X, 2L, stats::sd)
  for (i in seq_len(nrow(z$pairs))) {
    a <- z$pairs$task1[i]
    b <- z$pairs$task2[i]
    want <- kestrium:::rsdt(zs[[a]], zs[[b]], stats::cor(X)[a, b], n)$p.value
    expect_equal(z$pairs$p.value[i], want, tolerance = 1e-12, label = paste(a, b))
    d <- X[, a] - X[, b]
    t <- (x[[a]] - x[[b]] - mean(d)) / (stats::sd(d) * sqrt((n + 1) / n))
    expect_equal(raw$pairs$p.value[i], 2 * stats::pt(-abs(t), n - 1), tolerance = 1e-12,
                 label = paste(a, b))
  }
  expect_identical(z$pairs_abnormal, sum(z$pairs$p.value < 0.05))
})

test_that("the battery's own-mean table agrees with own_mean_test() within Monte Carlo error", {
  set.seed(8)
  bat <- suppressWarnings(battery(case, bc, nsim = 20000, progress = FALSE))
  set.seed(9)
  own <- suppressWarnings(own_mean_test(case, bc, nsim = 20000, progress = FALSE))
  se <- vapply(own$tests, `[[`, 0, "mc.se")
  expect_true(all(abs(bat$own_mean$p.value - own$p.values) < 5 * sqrt(2) * se + 1e-4))
  expect_equal(bat$own_mean$deviation, unname(own$deviation))
})

test_that("the simulated z-score power: reproducible, and near the exact t's for many controls", {
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  set.seed(12)
  a <- own_mean_power(-2.5, n = 200, method = "bayes", k = 3, r = 0.3, nsim = 400, draws = 400,
                      progress = FALSE)
  set.seed(12)
  b <- own_mean_power(-2.5, n = 200, method = "bayes", k = 3, r = 0.3, nsim = 400, draws = 400,
                      progress = FALSE)
  expect_identical(a$p.values, b$p.values)
  exact <- own_mean_power(-2.5, n = 200)$power
  expect_lt(abs(a$power - exact), 4 * sqrt(exact * (1 - exact) / 400) + 0.01)
  expect_error(own_mean_power(-2, power = 0.8, method = "bayes"), "give `n`", fixed = TRUE)
})

test_that("z-scores: with many controls of equal SDs the p is the raw scores' exact t", {
  set.seed(13)
  k <- 4
  X <- matrix(stats::rnorm(3000 * k), ncol = k, dimnames = list(NULL, paste0("t", 1:k)))
  x <- stats::setNames(c(-1.5, 0.5, 0.2, 1), colnames(X))
  z <- suppressWarnings(own_mean_test(x, X, nsim = 20000, progress = FALSE))
  t <- own_mean_test(x, X, standardized = FALSE, method = "frequentist", nsim = 1000,
                     progress = FALSE)
  expect_lt(max(abs(z$p.values - t$p.values)), 0.005)
})

test_that("the deviations' draws are the same in one native call or in chunks", {
  settings <- kestrium:::own_mean_settings("bayes", "lower", "mean", TRUE, 0.05, "none", 0.95,
                                           1000, FALSE)
  setup <- kestrium:::own_mean_setup(case, bc, NULL, NULL, NULL, NULL, settings, names(bc))
  sampler <- kestrium:::contrast_sampler(setup$model, setup$case, TRUE, rep("lower", 5))
  set.seed(14)
  one <- kestrium:::contrast_draws(sampler, 1000L)
  set.seed(14)
  chunked <- kestrium:::contrast_draws(sampler, 1000L, chunk = 7L)
  expect_identical(chunked, one)
})

test_that("a new control's counts of abnormal deviations and pairs are p.adjust()'s, column by column", {
  deficit <- c("lower", "higher", "lower", "lower", "higher")
  for (versus in c("mean", "others")) for (adjust in c("none", "holm", "BH")) {
    settings <- kestrium:::own_mean_settings("bayes", deficit, versus, TRUE, 0.05, adjust, 0.95,
                                             1000, FALSE)
    setup <- kestrium:::own_mean_setup(case, bc, NULL, NULL, NULL, NULL, settings, names(bc))
    sample <- kestrium:::own_mean_sample(setup, settings)
    model <- setup$model
    counts <- kestrium:::control_counts(setup, settings, deficit, sample)
    set.seed(21)
    scores <- model$centre + matrix(stats::rnorm(5 * 500, sd = 2.5), 5) / sample$g
    got <- counts(scores)
    d <- sample$g * (scores - model$centre)
    t <- crossprod(kestrium:::own_mean_contrasts(5L, versus), d) *
      (ifelse(deficit == "lower", 1, -1) / (sample$spread * sqrt(1 + model$h)))
    p_dev <- stats::pt(t, model$df)
    p_pair <- kestrium:::pair_p_values(d, setup, settings)
    adjusted <- function(p) apply(p, 2L, function(v) sum(stats::p.adjust(v, adjust) < 0.05))
    label <- paste(versus, adjust)
    expect_identical(got$deviations, as.integer(adjusted(p_dev)), label = label)
    expect_identical(got$pairs, as.integer(adjusted(p_pair)), label = label)
    expect_true(any(got$deviations > 1L) && any(got$pairs > 1L), label = label)
  }
})
