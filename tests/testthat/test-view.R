# The one view of a result (result_view()) that print, the sentences, the
# report and the app read: its settings, its notes and its figures.

view <- kestrium:::result_view
setting <- function(v, name) v$settings$value[v$settings$setting == name]
rc <- recognition_controls
rp <- recognition_patients

test_that("whatever drew gives its draws, its seed or that it cannot be reproduced, and its Bayesian test", {
  future::plan(future::sequential)
  set.seed(3)
  eqs <- list(naming = naming_norms, recall = recall_norms)
  cases <- list(
    covariates = dissociation(unlist(rp["P2", ]), rc, covariates = c("age", "education"),
                              method = "frequentist", nsim = 1500, progress = FALSE),
    equations = suppressWarnings(dissociation(c(naming = 20, recall = 22, age = 70, education = 12), eqs, r = 0.3,
                                              method = "frequentist", nsim = 1500,
                                              progress = FALSE)),
    series = dissociation(rp[1:3, ], rc, covariates = c("age", "education"),
                          method = "frequentist", nsim = 1500, progress = FALSE)
  )
  for (nm in names(cases)) {
    x <- cases[[nm]]
    v <- view(x)
    expect_match(setting(v, "Monte Carlo draws"), "1,500", fixed = TRUE, label = nm)
    expect_identical(setting(v, "Random seed"), "not recorded: the result cannot be reproduced",
                     label = nm)
    expect_identical(setting(view(x, seed = 3), "Random seed"), "3", label = nm)
    expect_match(setting(v, "Method"), "Bayesian difference test", fixed = TRUE, label = nm)
    expect_true(all(grepl("1,500 Monte Carlo draws", reporting_sentence(x), fixed = TRUE)),
                label = nm)
    expect_true(any(grepl("no form with covariates", v$notes, fixed = TRUE)), label = nm)
  }
  # Nothing drawn: no draws and no seed needed.
  closed <- view(dissociation(memory_case, memory_controls, method = "frequentist"))
  expect_identical(setting(closed, "Monte Carlo draws"), "none (closed form)")
  expect_identical(setting(closed, "Random seed"), "none needed: nothing was drawn")
  expect_identical(setting(closed, "Method"), "frequentist tests")
})

test_that("the settings come from x$settings when a result holds them", {
  set.seed(3)
  d <- dissociation(memory_case, memory_controls, method = "frequentist")
  d$settings <- list(method = "frequentist", alpha = 0.05, prior = "matching", nsim = 999L,
                     bayes_deficits = FALSE, bayes_difference = TRUE)
  s <- kestrium:::result_settings(d)
  expect_identical(s$nsim, 999L)
  expect_true(s$drawn)
  expect_match(kestrium:::method_label(s), "Bayesian difference test", fixed = TRUE)
})

test_that("a series says 'larger on' a task only when the difference is unusual", {
  future::plan(future::sequential)
  patients <- data.frame(a = c(-3, -6), b = c(-3.2, -2), row.names = c("equal", "apart"))
  x <- dissociation(patients, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 20,
                    method = "frequentist", progress = FALSE)
  expect_identical(as.character(x$verdict), c("deficits on both tasks", "strong dissociation"))
  s <- reporting_sentence(x)
  expect_false(grepl("larger", s[1L], fixed = TRUE))
  expect_match(s[2L], "strong dissociation, larger on a", fixed = TRUE)
  expect_identical(view(x)$table[["deficit on"]], c("both", "both; a larger"))
})

test_that("a series' view has names for people, its settings, controls and plot", {
  future::plan(future::sequential)
  x <- dissociation(rp, rc, tasks = c("words", "faces"), method = "frequentist", progress = FALSE)
  v <- view(x)
  expect_false(any(grepl("^(p|z)_", names(v$table))))
  expect_true(all(nzchar(v$settings$value)))
  expect_true(is.function(v$plot))
  # The series keeps its controls' statistics for the view.
  expect_match(v$controls$text, sprintf("same %d controls", nrow(rc)), fixed = TRUE)
  expect_identical(v$controls$table$`controls' mean`, kestrium:::num(colMeans(rc[c("words", "faces")])))
})

test_that("every p-value is written by the formatters: one answer for p = 0, digits per value", {
  future::plan(future::sequential)
  far <- data.frame(a = c(-9, -2.0), b = c(0, -0.4), row.names = c("far", "near"))
  x <- dissociation(far, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                    method = "frequentist", progress = FALSE)
  out <- paste(capture.output(print(x)), collapse = "\n")
  expect_false(grepl("e-16", out, fixed = TRUE))
  for (p in c(x$p_a, x$p_b, x$p_difference)) {
    expect_match(out, kestrium:::format_p_number(p), fixed = TRUE)
  }
  set.seed(1)
  d <- dissociation(c(a = -9, b = 0), mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 30,
                    method = "frequentist")
  printed <- capture.output(print(d))
  expect_false(any(grepl("e-16|e-3", printed)))
  expect_match(printed, "< 0.001*", fixed = TRUE, all = FALSE)
})

test_that("a p-value that rounds to 0.01 is written as every other p of 0.01", {
  expect_identical(kestrium:::format_p_number(c(0.00995, 0.0101, 0.0095)), c("0.010", "0.010", "0.009"))
})

test_that("the alternative is in words, in the settings and the sentences", {
  set.seed(2)
  results <- list(
    difference = bayes_diff_test(memory_case, memory_controls, nsim = 500, progress = FALSE),
    deficit = deficit_test(31, c(52, 47, 61, 39, 55, 44), method = "t"),
    dissociation = dissociation(memory_case, memory_controls, nsim = 500, progress = FALSE)
  )
  for (nm in names(results)) {
    v <- view(results[[nm]])
    expect_false(setting(v, "Alternative") %in% c("two.sided", "less", "greater"), label = nm)
    expect_match(setting(v, "Alternative"), "sided", label = nm)
    expect_false(grepl(") (", reporting_sentence(results[[nm]]), fixed = TRUE), label = nm)
  }
})

test_that("the error rates are those of the shipped measurements", {
  future::plan(future::sequential)
  csv <- function(f) utils::read.csv(system.file("extdata", f, package = "kestrium"))
  span <- function(rate) kestrium:::format_interval(100 * range(rate), kestrium:::format_percent)
  fam <- csv("battery-errors.csv")
  fam <- fam[fam$part == "familywise", ]
  diss <- csv("dissociation-errors.csv")
  diss <- diss[diss$verdict == "classical dissociation" & diss$case == "from the controls", ]
  fp <- csv("false-positives.csv")
  set.seed(5)
  ctl <- battery_controls[1:4]
  cases <- list(
    list(x = suppressWarnings(battery(battery_patients["P2", 1:4], ctl, adjust = "holm",
                                      method = "frequentist", nsim = 400, progress = FALSE)),
         want = span(fam$rate[fam$adjust == "holm"])),
    list(x = battery(battery_patients["P2", 1:4], ctl, method = "frequentist", nsim = 400,
                     progress = FALSE),
         want = span(fam$rate[fam$adjust == "none"])),
    list(x = dissociation(memory_case, memory_controls, method = "frequentist"),
         want = span(diss$rate[diss$method == "frequentist"])),
    list(x = bayes_diff_test(memory_case, memory_controls, standardized = FALSE, nsim = 500,
                             progress = FALSE),
         want = span(fp$rate[fp$prior == "standard" & !fp$standardized]))
  )
  for (k in cases) {
    expect_match(kestrium:::error_rate_sentence(k$x), k$want, fixed = TRUE,
                 label = class(k$x)[1L])
  }
})

test_that("report() says so when the alpha it is given is not the result's own", {
  skip_if_not_installed("rmarkdown")
  skip_if_not(rmarkdown::pandoc_available())
  d <- dissociation(memory_case, memory_controls, method = "frequentist")
  expect_warning(report(d, tempfile(fileext = ".html"), alpha = 0.01),
                 "`alpha` (0.01) is not this result's", fixed = TRUE)
  expect_no_warning(report(d, tempfile(fileext = ".html"), alpha = 0.05))
  expect_no_warning(report(deficit_test(31, c(52, 47, 61, 39, 55, 44), method = "t"),
                           tempfile(fileext = ".html"), alpha = 0.01))
})
