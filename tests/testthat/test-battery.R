# battery(): the deficit tests, the profile, the pairs and the count of
# deficits; the adjustments; names; the series; print and plot.

ns <- asNamespace("kestrium")
tasks <- names(battery_controls)[1:8]
ctl <- battery_controls[tasks]
p2 <- battery_patients["P2", tasks]

test_that("a healthy control's deficits counted by thresholds are p.adjust()'s, row by row", {
  set.seed(1)
  model <- list(k = 5L, centre = c(0, 1, 0, 2, -1), sd = c(1, 2, 1, 1, 0.5), h = 0.1, df = 9)
  deficit <- c("lower", "higher", "lower", "lower", "higher")
  scores <- matrix(stats::rnorm(5 * 3000, sd = 2), ncol = 5)
  sign <- ifelse(deficit == "lower", 1, -1)
  for (adjust in c("none", "holm", "BH")) {
    fast <- ns$control_deficits(t(scores), model, deficit, 0.05, adjust)
    slow <- apply(scores, 1, function(y) {
      t <- sign * (y - model$centre) / (model$sd * sqrt(1 + model$h))
      sum(stats::p.adjust(stats::pt(t, model$df), adjust) < 0.05)
    })
    expect_identical(as.integer(fast), as.integer(slow), label = adjust)
  }
})

test_that("each task's test is deficit_test()'s, drawn in turn from the same stream", {
  set.seed(3)
  res <- battery(p2, ctl, nsim = 2000)
  set.seed(3)
  first <- deficit_test(p2[["naming"]], ctl$naming, nsim = 2000)
  second <- deficit_test(p2[["fluency"]], ctl$fluency, nsim = 2000)
  expect_equal(res$tests$naming$p.value, first$p.value)
  expect_equal(res$tests$fluency$p.value, second$p.value)
  expect_equal(unname(res$z), vapply(tasks, function(t) (p2[[t]] - mean(ctl[[t]])) / stats::sd(ctl[[t]]),
                                     double(1)), ignore_attr = TRUE)
  expect_named(res$tests, tasks)
  expect_equal(res$deficits, sum(res$p.values < 0.05))
  expect_equal(nrow(res$pairs), 28L)
  expect_s3_class(res$profile, "profile_test")
})

test_that("the pairs' p-values and verdicts are dissociation()'s on each pair", {
  res <- battery(p2, ctl, method = "frequentist", nsim = 2000)
  for (i in c(1L, 10L, 17L, 28L)) {
    pair <- c(res$pairs$task1[i], res$pairs$task2[i])
    d <- dissociation(p2[pair], ctl[pair], method = "frequentist")
    expect_equal(res$pairs$p.value[i], d$p.values[["difference"]])
    expect_identical(as.character(res$pairs$verdict[i]), d$verdict)
  }
  expect_null(res$prior)
})

test_that("adjust: the deficit and pair p-values adjusted apart, the verdicts on the adjusted ones", {
  for (adjust in c("holm", "BH")) {
    set.seed(5)
    res <- battery(battery_patients["P4", tasks], ctl, adjust = adjust, method = "frequentist",
                   nsim = 2000)
    expect_equal(res$p.adjusted, stats::p.adjust(res$p.values, adjust))
    expect_equal(res$pairs$p.adjusted, stats::p.adjust(res$pairs$p.value, adjust))
    expect_equal(res$deficits, sum(res$p.adjusted < 0.05))
    verdicts <- vapply(seq_len(nrow(res$pairs)), function(i) {
      ns$dissociation_verdict(res$p.adjusted[c(res$pairs$task1[i], res$pairs$task2[i])],
                              res$pairs$p.adjusted[i], 0.05)
    }, "")
    expect_identical(as.character(res$pairs$verdict), verdicts)
    expect_match(paste(capture.output(print(res)), collapse = " "), ns$adjust_text[[adjust]],
                 fixed = TRUE)
  }
})

test_that("at_least agrees with an independent posterior predictive sampler", {
  # P2's deficits by the modified t-test; the share of predictive new
  # controls (Sigma by rWishart, mu given Sigma, then the scores) with at
  # least as many, 20,000 draws each: within four combined standard errors.
  set.seed(8)
  res <- battery(p2, ctl, method = "frequentist", nsim = 20000)
  expect_gt(res$deficits, 0L)
  x <- as.matrix(ctl)
  n <- nrow(x)
  k <- ncol(x)
  S <- crossprod(sweep(x, 2, colMeans(x)))
  crit <- stats::qt(0.05, n - 1) * sqrt(1 + 1 / n)
  s <- apply(x, 2, stats::sd)
  hits <- vapply(seq_len(20000), function(i) {
    sigma <- solve(stats::rWishart(1, n + k - 2, solve(S))[, , 1])
    root <- t(chol(sigma))
    mu <- colMeans(x) + drop(root %*% stats::rnorm(k)) / sqrt(n)
    y <- mu + drop(root %*% stats::rnorm(k))
    sum((y - colMeans(x)) / s < crit) >= res$deficits
  }, logical(1))
  ref <- 100 * mean(hits)
  expect_lt(abs(res$at_least - ref), 4 * sqrt(res$at_least.se^2 + (100 * stats::sd(hits))^2 / 20000))
  expect_equal(res$at_least.se, 100 * sqrt(res$at_least / 100 * (1 - res$at_least / 100) / 20000))
  none <- battery(battery_patients["P1", tasks], ctl, method = "frequentist", nsim = 1000)
  expect_equal(none$deficits, 0L)
  expect_equal(none$at_least, 100)
})

test_that("covariates: every part is conditional on them", {
  set.seed(9)
  res <- battery(battery_patients["P5", ], battery_controls, covariates = c("age", "education"),
                 nsim = 2000)
  d <- deficit_test(unlist(battery_patients["P5", c("naming", "age", "education")]),
                    battery_controls[c("naming", "age", "education")],
                    covariates = c("age", "education"), method = "t")
  expect_equal(res$tests$naming$estimate[["effect size"]], d$estimate[["effect size"]])
  expect_equal(unname(res$profile$parameter), c(8, 20))
  expect_match(res$data.name, "conditional on age and education")
  fr <- battery(battery_patients["P5", ], battery_controls, covariates = c("age", "education"),
                method = "frequentist", nsim = 1000)
  expect_match(fr$note, "no form with covariates")
  expect_identical(fr$prior, "matching")
})

test_that("deficit: one value, one per task in order or by name; mixed directions noted", {
  dirs <- stats::setNames(rep("lower", 8), tasks)
  dirs[["copy"]] <- "higher"
  set.seed(2)
  a <- battery(p2, ctl, deficit = dirs, method = "frequentist", nsim = 1000)
  set.seed(2)
  b <- battery(p2, ctl, deficit = rev(dirs), method = "frequentist", nsim = 1000)
  expect_identical(a$deficit, b$deficit)
  expect_identical(a$tests$copy$alternative, "greater")
  expect_match(a$note, "copy reversed")
  bad <- list(
    list(quote(battery(p2, ctl, deficit = c("lower", "higher"))), "one per task (8)"),
    list(quote(battery(p2, ctl, deficit = "down")), "\"lower\" or \"higher\""),
    list(quote(battery(p2, ctl, deficit = stats::setNames(rep("lower", 8), paste0("t", 1:8)))),
         "name each task at most once"),
    list(quote(battery(p2, ctl, adjust = "bonferroni")), "`adjust` must be"),
    list(quote(battery(p2, ctl, alpha = 0)), "alpha"),
    list(quote(battery(p2, ctl[1:2, ])), "at least 3 controls")
  )
  for (x in bad) expect_error_before_draws(eval(x[[1]]), x[[2]])
})

test_that("names: tasks matched by name in any order, unnamed by position", {
  set.seed(4)
  a <- battery(p2, ctl, method = "frequentist", nsim = 1000)
  set.seed(4)
  b <- battery(p2[rev(tasks)], ctl, method = "frequentist", nsim = 1000)
  expect_equal(a$p.values, b$p.values)
  expect_equal(a$at_least, b$at_least)
  set.seed(4)
  c <- battery(unname(unlist(p2)), unname(as.matrix(ctl)), method = "frequentist", nsim = 1000)
  expect_equal(unname(c$p.values), unname(a$p.values))
  expect_identical(names(c$tests), paste("task", 1:8))
})

test_that("a series: one row per patient, reproducible, errors named by patient", {
  set.seed(6)
  s <- battery(battery_patients, battery_controls, covariates = c("age", "education"),
               method = "frequentist", nsim = 1000)
  set.seed(6)
  t <- battery(battery_patients, battery_controls, covariates = c("age", "education"),
               method = "frequentist", nsim = 1000)
  expect_identical(s, t)
  expect_s3_class(s, "battery_series")
  expect_identical(rownames(s), paste0("P", 1:5))
  one <- battery(battery_patients["P2", ], battery_controls, covariates = c("age", "education"),
                 method = "frequentist", nsim = 1000)
  expect_equal(unname(unlist(s["P2", paste0("p_", tasks)])), unname(one$p.adjusted))
  expect_equal(s["P2", "deficits"], one$deficits)
  expect_length(reporting_sentence(s), 5L)
  expect_output(print(s), "Batteries of 5 patients")
})

test_that("print, plot, as.data.frame and the reporting sentence", {
  set.seed(1)
  res <- battery(p2, ctl, nsim = 2000)
  out <- paste(capture.output(print(res)), collapse = "\n")
  expect_match(out, "Battery of 8 tasks")
  expect_match(out, "Profile: F(8, 22)", fixed = TRUE)
  expect_match(out, "Pairs that dissociate")
  expect_match(out, "Deficits: 2 of 8 tasks (story_recall, figure_recall)", fixed = TRUE)
  df <- as.data.frame(res)
  expect_equal(nrow(df), 8L + 1L + 28L)
  expect_identical(table(df$kind)[c("deficit", "profile", "difference")],
                   table(c(rep("deficit", 8), "profile", rep("difference", 28)))[c("deficit", "profile", "difference")])
  # The one table of every result: each row a test named as the result
  # names it.
  expect_identical(df$test, c(tasks, "profile", sprintf("%s - %s", res$pairs$task1, res$pairs$task2)))
  expect_identical(df[1:8, names(as.data.frame(res$tests$naming))],
                   do.call(rbind, lapply(tasks, function(t) as.data.frame(res$tests[[t]]))),
                   ignore_attr = TRUE)
  expect_equal(df$percent[9], res$profile$estimate[[1]])
  expect_equal(df$p.adjusted, unname(c(res$p.adjusted, res$profile$p.value, res$pairs$p.adjusted)))
  expect_match(reporting_sentence(res), "Hotelling's test of the profile")
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(res))
  expect_silent(plot(res, which = "pairs"))
  expect_silent(plot(battery(battery_patients["P4", tasks], ctl, deficit = "higher",
                             method = "frequentist", nsim = 500), which = "profile"))
})

test_that("tidy() and glance() of the generics package, one row per test and one per battery", {
  skip_if_not_installed("generics")
  set.seed(1)
  res <- battery(p2, ctl, method = "frequentist", nsim = 1000)
  tidied <- generics::tidy(res)
  expect_equal(nrow(tidied), 8L + 1L + 28L)
  expect_equal(tidied$p.value, as.data.frame(res)$p.value)
  g <- generics::glance(res)
  expect_equal(nrow(g), 1L)
  expect_equal(g$deficits, res$deficits)
  expect_equal(generics::tidy(res$profile)$p.value, res$profile$p.value)
})

test_that("tasks picks the battery's tasks by name from wide case and controls", {
  picked <- c("naming", "story_recall", "copy")
  set.seed(8)
  wide <- battery(battery_patients["P2", ], battery_controls, tasks = picked,
                  method = "frequentist", nsim = 500)
  set.seed(8)
  narrow <- battery(p2[picked], ctl[picked], method = "frequentist", nsim = 500)
  expect_named(wide$tests, picked)
  expect_identical(wide$p.values, narrow$p.values)
  expect_identical(wide$pairs$p.value, narrow$pairs$p.value)
  expect_identical(wide$at_least, narrow$at_least)
  set.seed(8)
  alone <- profile_test(battery_patients["P2", ], battery_controls, tasks = picked, nsim = 500)
  expect_identical(alone$statistic, narrow$profile$statistic)
})
