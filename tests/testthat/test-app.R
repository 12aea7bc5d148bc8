# The app's server logic, without a browser.
skip_if_not_installed("shiny")

form <- list(mode = "difference", case1 = 36, case2 = 53, source = "summary", mean1 = 47.29,
             mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "calibrated", alternative = "two.sided", method = "bayes",
             deficit1 = "lower", deficit2 = "lower", alpha = 0.05, conf_level = 0.95,
             nsim = 5000, seed = 3, time_limit = 60)

printed <- function(res) paste(capture.output(print(res)), collapse = "\n")
p_text <- function(p) kestrium:::format_p_number(p)

# The console's result for the same inputs and seed.
console <- function(...) {
  set.seed(3)
  args <- list(...)
  if (is.null(args$prior)) args$prior <- "calibrated"
  res <- do.call(bayes_diff_test, c(list(c(36, 53)), args, list(nsim = 5000, progress = FALSE)))
  list(res = res, text = printed(res))
}

# The printed result with the file's name added to its data line, as the
# app names an uploaded file.
with_file_name <- function(text, name) sub("(data:  [^\n]*)", paste0("\\1; controls from ", name), text)

scores_file <- function(lines, ext = ".csv") {
  f <- tempfile(fileext = ext)
  writeLines(lines, f)
  f
}
upload <- function(path, name = basename(path)) {
  list(datapath = path, name = name, size = file.size(path), type = "text/csv")
}

recognition <- function(which) system.file("extdata", paste0("recognition-", which, ".csv"),
                                           package = "kestrium")

# A CSV holds these figures (to the digits write.csv() keeps), whatever
# the shape of the package's table.
expect_csv_holds <- function(csv, values) {
  numbers <- unlist(csv[vapply(csv, is.numeric, TRUE)], use.names = FALSE)
  for (v in values) expect_true(any(abs(numbers - v) <= 1e-12 * max(1, abs(v)), na.rm = TRUE))
}

# A message shown once: in `message`, and in no other output.
# The example series in the form: the recognition controls typed in, with
# age and education as covariates, and the patients' file uploaded.
enter_recognition_series <- function(session) {
  do.call(session$setInputs, form)
  session$setInputs(mode = "dissociation", prior = "matching", source = "text",
                    controls_text = paste(readLines(recognition("controls")), collapse = "\n"),
                    task1 = "words", task2 = "faces", covariates = c("age", "education"),
                    case1 = 22, case2 = 37, case_age = 58, case_education = 14,
                    patients_file = upload(recognition("patients"), "patients.csv"))
  session$elapse(500)
}

expect_message_once <- function(output, pattern) {
  expect_match(output$message, pattern, fixed = TRUE)
  expect_false(grepl("`", output$message, fixed = TRUE))
  for (out in c("result", "tests", "plot")) {
    expect_error(output[[out]], class = "shiny.silent.error")
  }
  for (out in c("verdict", "sentence", "report")) expect_identical(output[[out]], "")
  expect_null(output$notes)
}

test_that("the difference: the result is the console's for the same inputs and seed", {
  want <- console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$elapse(500)
    expect_identical(output$result, want$text)
    expect_identical(output$message, "")
    expect_identical(output$verdict, "")
    expect_match(output$sentence, "^About 4\\.[0-9]% of the control population would show")
    expect_identical(output$sentence, kestrium:::result_sentence(want$res))
    expect_identical(output$report, reporting_sentence(want$res))
    expect_match(output$tests, "task 1 minus task 2 (z-scores)", fixed = TRUE)
    expect_match(output$tests, sprintf("%.1f%%", want$res$estimate[["% more extreme"]]), fixed = TRUE)
    expect_type(output$plot, "list")
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, want$res$p.value)
    expect_identical(csv$seed, 3L)
    expect_identical(csv$alpha, 0.05)
    # the same with another prior and alternative
    session$setInputs(prior = "standard", alternative = "less")
    session$elapse(500)
    expect_identical(output$result,
                     console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                             prior = "standard", alternative = "less")$text)
    # raw scores
    session$setInputs(standardized = FALSE)
    session$elapse(500)
    expect_identical(output$result,
                     console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                             prior = "standard", alternative = "less", standardized = FALSE)$text)
  })
})

test_that("the deficit: Bayesian and modified t-test, each the console's", {
  set.seed(3)
  bayes <- deficit_test(36, mean = 47.29, sd = 10.59, n = 28, method = "bayes",
                        alternative = "less", conf.level = 0.9, nsim = 5000, progress = FALSE)
  t <- deficit_test(36, mean = 47.29, sd = 10.59, n = 28, method = "t", alternative = "greater",
                    conf.level = 0.9)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "deficit", alternative = "less", conf_level = 0.9)
    session$elapse(500)
    expect_identical(output$result, printed(bayes))
    expect_identical(output$verdict, "")
    expect_match(output$sentence, "of the control population would score lower than the patient (one tail; 90% credible",
                 fixed = TRUE)
    expect_identical(output$report, reporting_sentence(bayes))
    expect_match(output$tests, "task 1: deficit (lower)", fixed = TRUE)
    expect_type(output$plot, "list")
    session$setInputs(method = "t", alternative = "greater")
    session$elapse(500)
    expect_identical(output$result, printed(t))
    expect_match(output$sentence, "would score higher than the patient (one tail; 90% confidence interval",
                 fixed = TRUE)
    expect_match(output$tests, p_text(t$p.value), fixed = TRUE)
    # the modified t-test has no posterior to plot
    expect_error(output$plot, class = "shiny.silent.error")
    # a method of another mode is not run: the deficit's own default is
    session$setInputs(method = "frequentist")
    session$elapse(500)
    expect_match(output$result, "Bayesian test for a deficit", fixed = TRUE)
  })
})

test_that("the dissociation: result, verdict, table and plot are the console's", {
  set.seed(3)
  bayes <- dissociation(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                        method = "bayes", deficit = c("lower", "higher"), alpha = 0.1,
                        prior = "calibrated", nsim = 5000, progress = FALSE)
  freq <- dissociation(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                       method = "frequentist", deficit = c("lower", "lower"), alpha = 0.05,
                       progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", deficit2 = "higher", alpha = 0.1)
    session$elapse(500)
    expect_identical(output$result, printed(bayes))
    expect_identical(output$verdict, kestrium:::verdict_sentence(bayes))
    expect_match(output$verdict, "^Verdict: ")
    expect_identical(output$sentence, "")
    expect_identical(output$report, reporting_sentence(bayes))
    expect_match(output$tests, "task 2: deficit (higher)", fixed = TRUE)
    expect_match(output$tests, "Below alpha = 0.1", fixed = TRUE)
    for (t in bayes$tests) expect_match(output$tests, p_text(t$p.value), fixed = TRUE)
    expect_type(output$plot, "list")
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, unname(bayes$p.values))
    expect_true(all(csv$alpha == 0.1))
    session$setInputs(method = "frequentist", deficit2 = "lower", alpha = 0.05)
    session$elapse(500)
    expect_identical(output$result, printed(freq))
    expect_identical(output$verdict, kestrium:::verdict_sentence(freq))
    expect_match(output$tests, "difference (z-scores)", fixed = TRUE)
    # the interval level reaches the dissociation's tests where dissociation() takes one
    session$setInputs(conf_level = 0.9)
    session$elapse(500)
    if ("conf.level" %in% names(formals(dissociation))) {
      expect_match(output$tests, "Effect size (90% interval)", fixed = TRUE)
    } else {
      expect_match(output$notes$html, "intervals are 95% intervals whatever the interval level",
                   fixed = TRUE)
    }
    session$setInputs(conf_level = 0.95)
    # and back to the other modes, where there is no verdict
    session$setInputs(mode = "difference", method = "bayes")
    session$elapse(500)
    expect_identical(output$verdict, "")
    expect_match(output$result, "Bayesian test for a difference between two scores", fixed = TRUE)
  })
})

test_that("an uploaded file is read, previewed, named in the result and tested", {
  x <- kestrium::memory_controls
  lines <- c("verbal\tvisual", paste(x$verbal, x$visual, sep = "\t"), "40\t", "\tNA")
  f <- scores_file(lines, ".tsv")
  read <- kestrium:::read_scores_file(f)
  expect_identical(read$dropped, 2L)
  expect_equal(unname(as.matrix(read$scores)), unname(as.matrix(x)))
  controls <- read$scores
  set.seed(3)
  want <- bayes_diff_test(c(verbal = 36, visual = 53), controls, prior = "calibrated", nsim = 5000,
                          progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(source = "file", controls_file = upload(f, "c.tsv"))
    session$elapse(500)
    # nothing is picked for the user: no result until the tasks are
    expect_message_once(output, "Task 1: the column: pick the column of task 1's scores.")
    expect_identical(result()$field, "task1")
    session$setInputs(task1 = "verbal", task2 = "visual")
    session$elapse(500)
    expect_identical(output$result, with_file_name(printed(want), "c.tsv"))
    expect_match(output$result, "data:  c(verbal = 36, visual = 53) and controls, measures matched by name (verbal - visual); controls from c.tsv",
                 fixed = TRUE)
    expect_match(output$preview$html, "Read 28 controls; 2 incomplete rows dropped", fixed = TRUE)
    expect_match(output$notes$html, "2 incomplete rows of the controls' scores were left out",
                 fixed = TRUE)
  })
})

test_that("malformed files get their own message", {
  cases <- list(
    list(character(0), "The file is empty."),
    list("a,b", "header but no scores"),
    list(c("only", "1", "2", "3"), "two columns of scores (task 1, then task 2); it has 1"),
    list(c("a,b", "1,2", "x,3", "4,5"), "Column \"a\" must hold numbers; row 2 holds \"x\""),
    list(c("a,b", "1,2", "", "3"), "The file: line 4 has 1 value where the header has 2."),
    list(c("a,b", "1,2", "3,\"4"), "line 3 cannot be split into values; a quote may be unmatched"),
    list(c("a;b", "1;2", "3;4", "5;7"), NA)
  )
  for (k in cases) {
    f <- scores_file(k[[1]])
    if (is.na(k[[2]])) {
      expect_identical(nrow(kestrium:::read_scores_file(f)$scores), 3L)
    } else {
      expect_error(kestrium:::read_scores_file(f), k[[2]], fixed = TRUE)
    }
  }
})

test_that("files with semicolons and decimal commas read as the comma and point ones", {
  x <- data.frame(speed = c(4.7, 5.25, 3.9, 6.1, 5.05, 4.4, 5.8, 4.95, 5.3, 4.15),
                  accuracy = c(81.5, 77, 85.25, 90.1, 79.9, 83.3, 88, 80.45, 86.6, 78.2))
  comma <- scores_file(c("sep=;", "speed;accuracy",
                         paste(format(x$speed, decimal.mark = ",", trim = TRUE),
                               format(x$accuracy, decimal.mark = ",", trim = TRUE), sep = ";")))
  point <- scores_file(c("speed,accuracy", paste(x$speed, x$accuracy, sep = ",")))
  tab <- scores_file(c("speed\taccuracy", paste(format(x$speed, decimal.mark = ",", trim = TRUE),
                                                x$accuracy, sep = "\t")), ".tsv")
  for (f in c(comma, point, tab)) {
    expect_identical(kestrium:::read_scores_file(f)$scores, x)
  }
  # the console: read.csv2() for the semicolons
  controls <- utils::read.csv2(comma, skip = 1)
  set.seed(3)
  want <- deficit_test(c(speed = 3.2), controls, nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "deficit", alternative = "less", case1 = 3.2, source = "file",
                      controls_file = upload(comma, "speed.csv"), task1 = "speed")
    session$elapse(500)
    expect_identical(output$result, with_file_name(printed(want), "speed.csv"))
    expect_match(output$preview$html, "Read 10 controls.", fixed = TRUE)
  })
})

test_that("a file of four columns: tasks and covariates picked from its header", {
  ctl <- utils::read.csv(recognition("controls"))
  # the columns in another order than the test's, to be picked by name
  f <- tempfile(fileext = ".csv")
  utils::write.csv(ctl[c("age", "words", "education", "faces")], f, row.names = FALSE)
  controls <- utils::read.csv(f)
  set.seed(3)
  diss <- dissociation(c(words = 22, faces = 37, age = 58, education = 14), controls, covariates = c("age", "education"), prior = "calibrated",
                       nsim = 5000, progress = FALSE)
  controls <- utils::read.csv(f)[c("faces", "words", "age")]
  set.seed(3)
  reversed <- bayes_diff_test(c(faces = 37, words = 22, age = 58), controls, covariates = "age",
                              prior = "calibrated", nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", source = "file", controls_file = upload(f, "rec.csv"),
                      task1 = "words", task2 = "faces", covariates = c("age", "education"),
                      case1 = 22, case2 = 37)
    session$elapse(500)
    # the patient's values on the covariates are asked for, by name
    expect_match(output$case_covariates$html, "Patient: age", fixed = TRUE)
    expect_message_once(output, "Patient: age must be a number.")
    session$setInputs(case_age = 58, case_education = 14)
    session$elapse(500)
    expect_identical(output$result, with_file_name(printed(diss), "rec.csv"))
    expect_match(output$result, "conditional on age and education; controls from rec.csv", fixed = TRUE)
    expect_identical(output$verdict, kestrium:::verdict_sentence(diss))
    expect_match(output$verdict, "Classical dissociation", fixed = TRUE)
    # tasks picked in the other order, one covariate, in the difference mode
    session$setInputs(mode = "difference", task1 = "faces", task2 = "words", covariates = "age",
                      case1 = 37, case2 = 22)
    session$elapse(500)
    expect_identical(output$result, with_file_name(printed(reversed), "rec.csv"))
    # the same task twice
    session$setInputs(task2 = "faces")
    session$elapse(500)
    expect_message_once(output, "Task 1: the column and Task 2: the column must be different columns.")
  })
})

test_that("typed scores are the controls, and stay in the form", {
  typed <- paste(readLines(recognition("controls")), collapse = "\n")
  controls <- utils::read.csv(recognition("controls"))[c("words", "age")]
  set.seed(3)
  want <- deficit_test(c(words = 22, age = 58), controls, covariates = "age", method = "t",
                       alternative = "less")
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "deficit", method = "t", alternative = "less", case1 = 22,
                      source = "text", controls_text = typed, task1 = "words",
                      covariates = "age", case_age = 58)
    session$elapse(500)
    expect_identical(output$result, printed(want))
    expect_match(output$preview$html, "Read 24 controls.", fixed = TRUE)
    session$setInputs(controls_text = "words,age\n22,60\n30,70")
    session$elapse(500)
    expect_message_once(output, paste("Control sample: their scores must be a sample of at least 3 controls",
                                      "for one task and 1 covariate (more than the regression's 2",
                                      "coefficients, so that a residual SD remains), not 2 controls."))
  })
})

test_that("a series of patients gives the table of verdicts and its CSV", {
  ctl <- utils::read.csv(recognition("controls"))
  patients <- utils::read.csv(recognition("patients"), row.names = 1)
  controls <- ctl
  set.seed(3)
  want <- dissociation(patients, controls, covariates = c("age", "education"), method = "bayes",
                       prior = "matching", nsim = 5000, progress = FALSE)
  # from summary statistics, the patients' columns naming the tasks
  two <- data.frame(id = c("A", "B", "C"), verbal = c(36, 20, 50), visual = c(53, 25, 30))
  pf <- tempfile(fileext = ".csv")
  utils::write.csv(two, pf, row.names = FALSE)
  patients2 <- utils::read.csv(pf, row.names = 1)
  set.seed(3)
  want2 <- dissociation(patients2, mean = c(verbal = 47.29, visual = 48.71),
                        sd = c(verbal = 10.59, visual = 8.51), r = 0.642, n = 28,
                        method = "frequentist", progress = FALSE)
  # the pairs of patients with opposite dissociations, as the console compares them
  set.seed(3)
  pairs <- case_comparison(patients, controls = controls, covariates = c("age", "education"),
                           method = "bayes", prior = "matching", nsim = 5000, progress = FALSE)
  expect_identical(as.data.frame(unclass(attr(pairs, "series"))), as.data.frame(unclass(want)))
  shiny::testServer(diff_test_app(), {
    enter_recognition_series(session)
    expect_identical(output$series_message, "")
    expect_match(output$series_summary, "^6 patients: classical dissociation 1, strong dissociation 1")
    expect_match(output$series_summary, kestrium:::pairs_answer(pairs), fixed = TRUE)
    if (nrow(pairs)) {
      shown <- kestrium:::comparison_series_shown(pairs)
      expect_match(output$series_tables$html, "Pairs of patients with opposite dissociations",
                   fixed = TRUE)
      for (i in seq_len(nrow(shown))) {
        expect_match(output$series_tables$html,
                     sprintf("<td>%s</td>\\s*<td>%s</td>", shown[i, 1], shown[i, 2]))
        expect_match(output$series_tables$html, shown$verdict[i], fixed = TRUE)
      }
    }
    for (v in as.character(want$verdict)) expect_match(output$series, v, fixed = TRUE)
    expect_match(output$series, "P4", fixed = TRUE)
    csv <- utils::read.csv(output$series_download)
    expect_identical(csv$patient, rownames(want))
    expect_equal(csv[names(want)[names(want) != "verdict"]],
                 as.data.frame(unclass(want))[names(want) != "verdict"], ignore_attr = TRUE)
    expect_identical(csv$verdict, as.character(want$verdict))
    # the single patient is unaffected
    expect_match(output$result, "Classical dissociation", fixed = TRUE)

    session$setInputs(source = "summary", method = "frequentist", case1 = 36, case2 = 53,
                      patients_file = upload(pf, "three.csv"))
    session$elapse(500)
    csv <- utils::read.csv(output$series_download)
    expect_identical(csv$patient, c("A", "B", "C"))
    expect_equal(csv$p_difference, want2$p_difference)
    expect_identical(csv$verdict, as.character(want2$verdict))

    # a patients' file without a task's column says so, in the series' place
    bad <- scores_file(c("id,verbal", "A,30", "B,40"))
    session$setInputs(patients_file = upload(bad, "bad.csv"))
    session$elapse(500)
    expect_match(output$series_message,
                 "bad.csv: The patients' file has the columns of scores verbal: with the tasks unnamed",
                 fixed = TRUE)
    expect_error(output$series, class = "shiny.silent.error")
    expect_identical(output$message, "")
  })
})

# The recognition example's controls as summary statistics, rounded as a
# report gives them: the means and SDs of words, faces, age and education,
# and their correlation matrix as typed in the form (three decimals).
recognition_summary <- local({
  ctl <- utils::read.csv(system.file("extdata", "recognition-controls.csv", package = "kestrium"))
  list(mean = round(colMeans(ctl), 2), sd = round(vapply(ctl, stats::sd, 1), 2),
       r = formatC(stats::cor(ctl), format = "f", digits = 3), n = nrow(ctl))
})

# The correlations of `columns` as typed in: the lower triangle (or the full
# matrix), a row per line; and the matrix the console gets for that text,
# its rows and columns named `names`.
typed_correlations <- function(columns, full = FALSE, sep = " ", decimal = ".") {
  r <- recognition_summary$r[columns, columns]
  rows <- vapply(seq_along(columns), function(i) {
    paste(chartr(".", decimal, r[i, if (full) seq_along(columns) else seq_len(i)]), collapse = sep)
  }, "")
  paste(rows, collapse = "\n")
}
console_correlations <- function(columns, names) {
  r <- recognition_summary$r[columns, columns]
  matrix(as.numeric(r), length(columns), dimnames = list(names, names))
}
named_summary <- function(stat, columns, names) {
  stats::setNames(unname(recognition_summary[[stat]][columns]), names)
}

# The form with the recognition example's summary statistics, two
# covariates and the patient's values on them.
summary_covariates_form <- function(columns = c("words", "faces")) {
  rs <- recognition_summary
  covariates <- list(covariate_names = "age, education", case_age = 58, case_education = 14,
                     mean_age = rs$mean[["age"]], sd_age = rs$sd[["age"]],
                     mean_education = rs$mean[["education"]], sd_education = rs$sd[["education"]],
                     r_matrix = typed_correlations(c(columns, "age", "education")))
  c(list(case1 = 22, case2 = 37, n = rs$n, mean1 = rs$mean[[columns[1L]]],
         sd1 = rs$sd[[columns[1L]]]),
    if (length(columns) == 2L) list(mean2 = rs$mean[[columns[2L]]], sd2 = rs$sd[[columns[2L]]]),
    covariates)
}

# The console's test for the same summary statistics: the tasks named task1
# (and task2), the case and every statistic named.
console_summary <- function(fun, case, columns, covariates = c("age", "education"), ...) {
  tasks <- c("task1", "task2")[seq_along(case)]
  vars <- c(columns, covariates)
  names <- c(tasks, covariates)
  set.seed(3)
  do.call(fun, c(list(c(stats::setNames(case, tasks), c(age = 58, education = 14)[covariates]),
                      mean = named_summary("mean", vars, names),
                      sd = named_summary("sd", vars, names),
                      r = console_correlations(vars, names), n = recognition_summary$n,
                      covariates = covariates), list(...)))
}

test_that("summary statistics with covariates: each mode is the console's", {
  diss <- console_summary(dissociation, c(22, 37), c("words", "faces"), method = "bayes",
                          deficit = c("lower", "lower"), alpha = 0.05, prior = "calibrated",
                          nsim = 5000, progress = FALSE)
  freq <- console_summary(dissociation, c(22, 37), c("words", "faces"), method = "frequentist",
                          deficit = c("lower", "lower"), alpha = 0.05, prior = "calibrated",
                          nsim = 5000, progress = FALSE)
  diff <- console_summary(bayes_diff_test, c(22, 37), c("words", "faces"), standardized = TRUE,
                          prior = "calibrated", alternative = "two.sided", conf.level = 0.95,
                          nsim = 5000, progress = FALSE)
  deficit <- console_summary(deficit_test, 22, "words", method = "bayes", alternative = "less",
                             conf.level = 0.95, nsim = 5000, progress = FALSE)
  t <- console_summary(deficit_test, 22, "words", method = "t", alternative = "less",
                       conf.level = 0.95)
  expect_match(printed(diss), "data:  c(task1 = 22, task2 = 37, age = 58, education = 14) and control summary statistics (n = 24)",
               fixed = TRUE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    do.call(session$setInputs, c(list(mode = "dissociation"), summary_covariates_form()))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(diss))
    expect_identical(output$verdict, kestrium:::verdict_sentence(diss))
    expect_match(output$result, "conditional on age and education", fixed = TRUE)
    # the form asks for each covariate's mean and SD, and the patient's value
    for (label in c("Control sample: mean on age", "Control sample: standard deviation on education"))
      expect_match(output$summary_covariates$html, label, fixed = TRUE)
    expect_match(output$case_covariates$html, "Patient: education", fixed = TRUE)
    expect_match(output$r_matrix_help$html, "Rows and columns: task1, task2, age, education.",
                 fixed = TRUE)
    # frequentist: the difference is the Bayesian test's, as at the console
    session$setInputs(method = "frequentist")
    session$elapse(500)
    expect_identical(output$result, printed(freq))
    expect_match(output$result, "Note: The revised standardized difference test has no form with",
                 fixed = TRUE)
    # the difference
    session$setInputs(mode = "difference", method = "bayes")
    session$elapse(500)
    expect_identical(output$result, printed(diff))
    expect_identical(output$sentence, kestrium:::result_sentence(diff))
    # the deficit: task 1 and the covariates
    session$setInputs(mode = "deficit", alternative = "less",
                      r_matrix = typed_correlations(c("words", "age", "education")))
    session$elapse(500)
    expect_identical(output$result, printed(deficit))
    expect_match(output$r_matrix_help$html, "Rows and columns: task1, age, education.",
                 fixed = TRUE)
    session$setInputs(method = "t")
    session$elapse(500)
    expect_identical(output$result, printed(t))
    # without covariates the form is today's: the one correlation `r`
    session$setInputs(mode = "difference", method = "bayes", covariate_names = "",
                      mean1 = 47.29, mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, n = 28, case1 = 36,
                      case2 = 53, alternative = "two.sided")
    session$elapse(500)
    expect_identical(output$result,
                     console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28)$text)
    expect_null(output$summary_covariates)
  })
})

test_that("summary statistics with covariates: a series takes the tasks' names from its file", {
  patients <- utils::read.csv(recognition("patients"), row.names = 1)
  vars <- c("words", "faces", "age", "education")
  set.seed(3)
  want <- dissociation(patients, mean = named_summary("mean", vars, vars),
                       sd = named_summary("sd", vars, vars), r = console_correlations(vars, vars),
                       n = 24, covariates = c("age", "education"), method = "bayes",
                       prior = "calibrated", nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    do.call(session$setInputs, c(list(mode = "dissociation"), summary_covariates_form(),
                                 list(patients_file = upload(recognition("patients"), "p.csv"))))
    session$elapse(500)
    expect_identical(output$series_message, "")
    csv <- utils::read.csv(output$series_download)
    expect_identical(csv$patient, rownames(want))
    expect_equal(csv$p_difference, want$p_difference)
    expect_identical(csv$verdict, as.character(want$verdict))
    # a file without a covariate's column says so
    bad <- scores_file(c("id,words,faces,age", "A,30,30,60"))
    session$setInputs(patients_file = upload(bad, "bad.csv"))
    session$elapse(500)
    expect_match(output$series_message, "bad.csv: The patients' file has no column education",
                 fixed = TRUE)
  })
})

test_that("the correlation matrix: its layouts, decimal commas, and what it cannot be", {
  parse <- kestrium:::app_correlations
  vars <- c("task1", "task2", "age")
  want <- matrix(c(1, 0.5, -0.3, 0.5, 1, 0.2, -0.3, 0.2, 1), 3, dimnames = list(vars, vars))
  for (text in c("1\n0.5 1\n-0.3 0.2 1", "1\n0,5 1\n-0,3 0,2 1", " 1\r\n\n0.5  1\n-.3 .2 1 ",
                 "1, 0.5, -0.3\n0.5, 1, 0.2\n-0.3, 0.2, 1", "1,0.5,-0.3\n0.5,1,0.2\n-0.3,0.2,1",
                 "1;0,5;-0,3\n0,5;1;0,2\n-0,3;0,2;1", "1\t0,5\t-0,3\n0,5\t1\t0,2\n-0,3\t0,2\t1",
                 "1 0,5 -0,3\n0,5 1 0,2\n-0,3 0,2 1")) {
    expect_identical(parse(text, vars), want)
  }
  wrong <- function(text) conditionMessage(parse(text, vars))
  expect_identical(wrong(""), "Control sample: correlation matrix is empty: give the correlations of task 1, task 2 and age, in that order.")
  expect_identical(wrong("1\n0.5 1"), paste(
    "Control sample: correlation matrix must be the lower triangle (3 rows, of 1, 2 and 3 numbers)",
    "or the full matrix (3 rows of 3 numbers) of the correlations of task 1, task 2 and age, in",
    "that order; it has 2 rows, of 1 and 2 numbers."))
  expect_match(wrong("1 0.5\n0.5 1 0.2\n-0.3 0.2 1"), "it has 3 rows, of 2, 3 and 3 numbers.", fixed = TRUE)
  expect_identical(wrong("1\n0.5 one\n-0.3 0.2 1"),
                   "Control sample: correlation matrix: row 2 holds \"one\", which is not a number.")
  expect_identical(wrong("1 0.5 -0.3\n0.4 1 0.2\n-0.3 0.2 1"),
                   "Control sample: correlation matrix is not symmetric: the correlation of task 1 and task 2 is 0.4 in row 2 and 0.5 in row 1.")
  expect_identical(wrong("1\n0.9 1\n0.9 -0.9 1"),
                   "Control sample: correlation matrix is not positive definite: no sample can have these correlations together; check the entries.")
  expect_identical(wrong("1\n0.5 1\n-0.3 1.2 1"),
                   "Control sample: correlation matrix: the correlation of task 2 and age must be strictly between -1 and 1, not 1.2.")
  expect_identical(wrong("1\n0.5 0.9\n-0.3 0.2 1"),
                   "Control sample: correlation matrix must have 1s on its diagonal; row 2 (task 2) has 0.9 there.")
  names <- kestrium:::app_covariate_names
  expect_identical(names(" age ,education, "), c("age", "education"))
  expect_identical(names(""), character(0))
  expect_identical(conditionMessage(names("age, age")), "Covariates' names: age is named twice.")
  expect_identical(conditionMessage(names("years of education")), paste(
    "Covariates' names: \"years of education\" cannot name a covariate; use letters, digits, dots",
    "and underscores, beginning with a letter (e.g. years.of.education)."))
  expect_identical(conditionMessage(names("task2")),
                   "Covariates' names: task2 names a task; give the covariate another name.")
})

test_that("summary covariates: each bad part has its message once, and the app recovers", {
  one <- console_summary(dissociation, c(22, 37), c("words", "faces"), covariates = "age",
                         method = "bayes", deficit = c("lower", "lower"), alpha = 0.05,
                         prior = "calibrated", nsim = 5000, progress = FALSE)
  both <- console_summary(dissociation, c(22, 37), c("words", "faces"), method = "bayes",
                          deficit = c("lower", "lower"), alpha = 0.05, prior = "calibrated",
                          nsim = 5000, progress = FALSE)
  matrix_text <- typed_correlations(c("words", "faces", "age", "education"))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    do.call(session$setInputs, c(list(mode = "dissociation"), summary_covariates_form()))
    session$elapse(500)
    expect_identical(output$result, printed(both))
    bad <- list(
      list(list(r_matrix = ""), "Control sample: correlation matrix is empty"),
      list(list(r_matrix = "1\n0.472 1\n-0.329 -0.569 1"),
           "Control sample: correlation matrix must be the lower triangle (4 rows, of 1, 2, 3 and 4 numbers) or the full matrix (4 rows of 4 numbers) of the correlations of task 1, task 2, age and education, in that order; it has 3 rows, of 1, 2 and 3 numbers."),
      list(list(r_matrix = "1 0.5 0 0\n0.4 1 0 0\n0 0 1 0\n0 0 0 1"),
           "Control sample: correlation matrix is not symmetric: the correlation of task 1 and task 2 is 0.4 in row 2 and 0.5 in row 1."),
      list(list(r_matrix = "1\n0.9 1\n0.9 -0.9 1\n0 0 0 1"),
           "Control sample: correlation matrix is not positive definite"),
      list(list(mean_age = NA), "Control sample: mean on age must be a number."),
      list(list(sd_education = NA), "Control sample: standard deviation on education must be a number."),
      list(list(case_education = NA), "Patient: education must be a number."),
      list(list(covariate_names = "age, age"), "Covariates' names: age is named twice."),
      list(list(sd_age = -1), "Control sample: standard deviations on tasks 1 and 2 and the covariates must be")
    )
    for (b in bad) {
      good <- lapply(stats::setNames(names(b[[1]]), names(b[[1]])), function(id) {
        v <- summary_covariates_form()[[id]]
        if (is.null(v)) NA else v
      })
      do.call(session$setInputs, b[[1]])
      session$elapse(500)
      expect_message_once(output, b[[2]])
      do.call(session$setInputs, good)
      session$elapse(500)
      expect_identical(output$result, printed(both))
    }
    # one covariate: the matrix of four variables is one too many, until mended
    session$setInputs(covariate_names = "age")
    session$elapse(500)
    expect_message_once(output, "it has 4 rows, of 1, 2, 3 and 4 numbers.")
    session$setInputs(r_matrix = typed_correlations(c("words", "faces", "age"), full = TRUE,
                                                    sep = "; ", decimal = ","))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(one))
    session$setInputs(covariate_names = "age, education", r_matrix = matrix_text)
    session$elapse(500)
    expect_identical(output$result, printed(both))
  })
})

test_that("a bad input shows its message once, in the form's words, and the app recovers", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(n = 2)
    session$elapse(500)
    expect_message_once(output, "Control sample: number of controls must be a whole number from 3")
    session$setInputs(n = 28, case1 = NA)
    session$elapse(500)
    expect_message_once(output, "Patient: score on task 1 must be a number.")
    session$setInputs(case1 = 36, sd1 = -1)
    session$elapse(500)
    expect_message_once(output, paste("Control sample: standard deviations on tasks 1 and 2",
                                      "must be the two control standard deviations, finite and > 0,",
                                      "not -1 and 8.51."))
    session$setInputs(sd1 = 10.59, conf_level = 1.5)
    session$elapse(500)
    expect_message_once(output, "Interval level must be from 0.5 to 0.999, not 1.5.")
    session$setInputs(conf_level = 0.95, seed = 1.5)
    session$elapse(500)
    expect_message_once(output, "Random seed must be a whole number.")
    session$setInputs(seed = 3, source = "file")
    session$elapse(500)
    expect_message_once(output, "Upload a file")
    bad <- scores_file(c("a", "1"))
    session$setInputs(controls_file = upload(bad, "x.csv"))
    session$elapse(500)
    expect_message_once(output, "must have two columns of scores")
    unreadable <- scores_file(c("a,b", "1,2", "3"))
    session$setInputs(controls_file = upload(unreadable, "y.csv"))
    session$elapse(500)
    expect_message_once(output, "The file: line 3 has 1 value where the header has 2.")
    expect_null(output$preview)  # said once, where the result would be
    two <- scores_file(c("a,b", "1,2", "3,5"))
    session$setInputs(controls_file = upload(two, "two.csv"), task1 = "a", task2 = "b")
    session$elapse(500)
    expect_message_once(output, "Control sample: a file of their scores (two.csv) must be a sample of at least 3 controls for two tasks")
    # the deficit mode's words for its one task
    session$setInputs(source = "summary", mode = "deficit", sd1 = -1)
    session$elapse(500)
    expect_message_once(output, "Control sample: standard deviation on task 1 must be")
    session$setInputs(sd1 = 10.59, mode = "dissociation", alpha = 0)
    session$elapse(500)
    expect_message_once(output, "Significance level (alpha) must be from 0.001 to 0.5, not 0.")
    session$setInputs(alpha = 0.05, mode = "difference")
    session$elapse(500)
    expect_match(output$result, "Monte Carlo: 5,000 draws", fixed = TRUE)
    expect_identical(output$message, "")
  })
})

test_that("a field's limits are the server's too: nothing is run outside them", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    cases <- list(
      list(list(nsim = 10), "nsim",
           "Monte Carlo draws must be from 1,000 to 10,000,000, not 10."),
      list(list(mode = "dissociation", alpha = 0.9), "alpha",
           "Significance level (alpha) must be from 0.001 to 0.5, not 0.9."),
      list(list(mode = "deficit", conf_level = 0.3), "conf_level",
           "Interval level must be from 0.5 to 0.999, not 0.3.")
    )
    for (k in cases) {
      do.call(session$setInputs, k[[1]])
      session$elapse(500)
      expect_message_once(output, k[[3]])
      expect_identical(result()$field, k[[2]])
      session$setInputs(nsim = 5000, alpha = 0.05, conf_level = 0.95, mode = "difference")
      session$elapse(500)
      expect_identical(output$message, "")
    }
    # a message of the tests is tied to the field of the argument it names
    session$setInputs(n = 2)
    session$elapse(500)
    expect_identical(result()$field, "n")
    session$setInputs(n = 28, sd2 = -1)
    session$elapse(500)
    expect_identical(result()$field, "sd1")
  })
})

test_that("warnings become notes in the form's words", {
  labels <- kestrium:::app_argument_labels("difference", "summary")
  tr <- function(m) kestrium:::app_message(m, labels)
  expect_identical(
    tr("about 150,000 draws (nsim = 150,000, with keep.draws = FALSE beyond 100,000,000) would make it reliable."),
    "about 150,000 draws (Monte Carlo draws: 150,000) would make it reliable.")
  expect_identical(tr("Use prior = \"calibrated\"."), "Use the Calibrated prior.")
  expect_identical(tr("`r` gives a correlation of 0.9999999, so close to 1"),
                   "Control sample: correlation between the tasks gives a correlation of 0.9999999, so close to 1")
  expect_identical(tr("Consider comparing z-scores (standardized = TRUE)."),
                   "Consider comparing z-scores (tick \"Compare z-scores\").")
})

test_that("diff_test_app() returns a Shiny app with URL bookmarking", {
  app <- diff_test_app()
  expect_s3_class(app, "shiny.appobj")
  expect_identical(app$appOptions$bookmarkStore, "url")
})

# The recognition controls with their covariates and two text columns
# first, as a clinic's export would have them.
covariates_first <- function(dir = tempdir()) {
  ctl <- utils::read.csv(recognition("controls"))
  x <- data.frame(id = sprintf("C%02d", seq_len(nrow(ctl))), sex = rep(c("f", "m"), length.out = nrow(ctl)),
                  age = ctl$age, education = ctl$education, naming = ctl$words, recall = ctl$faces)
  f <- tempfile("covariates-first", dir, fileext = ".csv")
  utils::write.csv(x, f, row.names = FALSE)
  f
}

test_that("covariates before the tasks: only numbers offered, nothing picked, the console's result", {
  f <- covariates_first()
  table <- kestrium:::read_scores_table(kestrium:::read_lines(f))
  expect_identical(kestrium:::app_numeric_columns(table), c("age", "education", "naming", "recall"))
  controls <- utils::read.csv(f)[c("naming", "recall", "age", "education")]
  set.seed(3)
  want <- dissociation(c(naming = 22, recall = 37, age = 58, education = 14), controls,
                       covariates = c("age", "education"), prior = "calibrated", nsim = 5000,
                       progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", source = "file", controls_file = upload(f, "clinic.csv"))
    session$elapse(500)
    expect_message_once(output, "Task 1: the column: pick the column of task 1's scores.")
    session$setInputs(task1 = "naming", task2 = "sex")
    session$elapse(500)
    expect_message_once(output, "Task 2: the column: pick the column of task 2's scores.")
    session$setInputs(task2 = "recall", covariates = c("age", "education"), case1 = 22, case2 = 37,
                      case_age = 58, case_education = 14)
    session$elapse(500)
    expect_identical(output$result, with_file_name(printed(want), "clinic.csv"))
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, unname(want$p.values))
    expect_true(all(csv$covariates == "age, education" & csv$patient_age == 58 &
                      csv$patient_education == 14 & csv$controls_file == "clinic.csv"))
  })
})

test_that("a file that is not text is refused as such, as the controls and as the patients", {
  bin <- tempfile(fileext = ".csv")
  writeBin(as.raw(c(0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00, 0x08, 0x00, 0xff, 0xfe,
                    0x00, 0x00, 0x21, 0x00)), bin)
  expect_error(kestrium:::read_lines(bin), "The file is not a table of text", fixed = TRUE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", source = "file", controls_file = upload(bin, "scores.csv"))
    session$elapse(500)
    expect_message_once(output, "The file is not a table of text: save it as CSV")
    expect_identical(result()$field, "controls_file")
    session$setInputs(source = "summary", patients_file = upload(bin, "patients.csv"))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_match(output$series_message,
                 "patients.csv: The patients' file is not a table of text", fixed = TRUE)
  })
})

test_that("the difference and the deficit lead with a plain answer; every percentage has its tail", {
  want <- console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$elapse(500)
    expect_identical(output$answer, sprintf(
      "The difference is not unusual at alpha = 0.05: p = %s, two-sided.",
      formatC(want$res$p.value, digits = 2, format = "fg", flag = "#")))
    expect_match(output$sentence, "(one tail; 95% credible interval", fixed = TRUE)
    expect_match(output$tests, "(two-sided)", fixed = TRUE)
    expect_match(output$tests, "% of controls more extreme, one tail", fixed = TRUE)
    session$setInputs(alpha = 0.1)
    session$elapse(500)
    expect_match(output$answer, "^The difference is unusual at alpha = 0.1: p = ")
    session$setInputs(mode = "deficit", alternative = "less", alpha = 0.05)
    session$elapse(500)
    expect_match(output$answer, "^The patient's score is not a deficit at alpha = 0.05: p = 0.1[0-9], one-sided.$")
    expect_identical(output$verdict, "")
    session$setInputs(mode = "dissociation")
    session$elapse(500)
    expect_identical(output$answer, "")
    expect_match(output$verdict_help$html, "No deficit: neither score is unusual", fixed = TRUE)
    expect_match(output$verdict_help$html, "Classical dissociation: a deficit on one task",
                 fixed = TRUE)
  })
})

test_that("task names typed with summary statistics name the tasks everywhere", {
  set.seed(3)
  want <- dissociation(c(words = 36, faces = 53), mean = c(words = 47.29, faces = 48.71),
                       sd = c(words = 10.59, faces = 8.51), r = 0.642, n = 28, method = "bayes",
                       deficit = c("lower", "lower"), alpha = 0.05, prior = "calibrated",
                       nsim = 5000, progress = FALSE)
  set.seed(3)
  diff <- bayes_diff_test(c(words = 36, faces = 53), mean = c(words = 47.29, faces = 48.71),
                          sd = c(words = 10.59, faces = 8.51), r = 0.642, n = 28,
                          prior = "calibrated", nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", name1 = "words", name2 = "faces")
    session$elapse(500)
    expect_identical(output$result, printed(want))
    expect_match(output$verdict, "no deficit on words", fixed = TRUE)
    expect_match(output$tests, "words: deficit (lower)", fixed = TRUE)
    session$setInputs(mode = "difference")
    session$elapse(500)
    expect_identical(output$result, printed(diff))
    expect_match(output$answer, "^The difference between words and faces is not unusual")
    expect_match(output$tests, "words minus faces (z-scores)", fixed = TRUE)
    session$setInputs(name2 = "")
    session$elapse(500)
    expect_message_once(output, "Task 2: its name: name every task, or none.")
    expect_identical(result()$field, "name2")
    session$setInputs(name2 = "words")
    session$elapse(500)
    expect_message_once(output, "Task 2: its name: words names another task too.")
  })
})

test_that("a series' table and CSV carry the task with the deficit, the covariates and the settings", {
  shiny::testServer(diff_test_app(), {
    enter_recognition_series(session)
    expect_match(output$series, "deficit on", fixed = TRUE)
    expect_match(output$series, "<th style='text-align: left;'> patient </th>", fixed = TRUE)
    csv <- utils::read.csv(output$series_download)
    patients <- utils::read.csv(recognition("patients"))
    expect_identical(csv$age, patients$age)
    expect_identical(csv$education, patients$education)
    expect_true(all(csv$alpha == 0.05 & csv$method == "bayes" & csv$prior == "matching" &
                      csv$draws == 5000 & csv$seed == 3))
    dissociated <- csv$verdict %in% c("classical dissociation", "deficit on one task")
    expect_true(all(csv$deficit_on[dissociated] %in% c("words", "faces")))
    expect_true(all(csv$deficit_on[csv$verdict == "no deficit"] %in% c("", NA)))
  })
})

test_that("the report download is report() of the result, as Word or HTML", {
  skip_if_not(rmarkdown::pandoc_available())
  set.seed(3)
  want <- dissociation(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                       method = "bayes", deficit = c("lower", "lower"), alpha = 0.05,
                       prior = "calibrated", nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", report_format = "docx")
    session$elapse(500)
    text <- docx_text(output$report_download)
    expect_match(text, sub("^Verdict: ", "", kestrium:::verdict_sentence(want)), fixed = TRUE)
    for (t in want$tests) expect_match(text, kestrium:::format_p_number(t$p.value), fixed = TRUE)
    expect_match(text, "Random seed3", fixed = TRUE)
    session$setInputs(report_format = "html")
    session$elapse(500)
    html <- paste(readLines(output$report_download, warn = FALSE), collapse = "\n")
    expect_match(html, "<img src=\"data:image/png;base64,", fixed = TRUE)
  })
})

# A published equation as the form takes it: the coefficients as typed
# (the intercept, then one per predictor), its sigma, and the normative
# sample's size, means, SDs and correlations.
equation_form <- function(eq, j = 1L) {
  x <- unclass(eq)
  typed <- function(v) paste(format(v, digits = 15), collapse = ", ")
  out <- list(typed(c(x$intercept, x$coef)), x$sigma)
  names(out) <- paste0(c("eq_coef", "eq_sigma"), j)
  c(out, list(eq_predictors = paste(x$predictors, collapse = ", "), eq_n = x$n,
              mean_age = x$mean[["age"]], sd_age = x$sd[["age"]],
              mean_education = x$mean[["education"]], sd_education = x$sd[["education"]],
              eq_cor = paste(c("1", paste(x$cor[2, 1], 1)), collapse = "\n")))
}

test_that("a published equation as the controls: the deficit and the dissociation, the console's", {
  typed_eq <- function(eq) {
    x <- unclass(eq)
    norms_equation(c("(intercept)" = x$intercept, x$coef), x$sigma, x$n, x$mean, x$sd,
                   matrix(c(1, x$cor[2, 1], x$cor[2, 1], 1), 2,
                          dimnames = list(x$predictors, x$predictors)), task = x$task)
  }
  set.seed(3)
  deficit <- deficit_test(c(naming = 30, age = 70, education = 12), typed_eq(naming_norms),
                          method = "bayes", alternative = "less", conf.level = 0.95, nsim = 5000,
                          progress = FALSE)
  set.seed(3)
  diss <- dissociation(c(naming = 30, recall = 42, age = 70, education = 12),
                       list(naming = typed_eq(naming_norms), recall = typed_eq(recall_norms)),
                       r = 0.45, method = "bayes", deficit = c("lower", "lower"), alpha = 0.05,
                       prior = "calibrated", nsim = 5000, progress = FALSE)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    do.call(session$setInputs, c(list(mode = "deficit", alternative = "less", source = "equation",
                                      name1 = "naming", case1 = 30, case_age = 70,
                                      case_education = 12), equation_form(naming_norms)))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(deficit))
    expect_match(output$report, "published regression equation", fixed = TRUE)
    do.call(session$setInputs, c(list(mode = "dissociation", name2 = "recall", case2 = 42,
                                      eq_r = 0.45), equation_form(recall_norms, 2L)))
    session$elapse(500)
    expect_identical(output$result, printed(diss))
    expect_identical(output$verdict, kestrium:::verdict_sentence(diss))
    # the package decides what an equation may be, in the form's words
    session$setInputs(sd_age = -1)
    session$elapse(500)
    expect_message_once(output, "Normative sample: standard deviations of the predictors must be")
    expect_identical(result()$field, "sd_age")
    session$setInputs(sd_age = unclass(naming_norms)$sd[["age"]], eq_coef1 = "53, -0.3")
    session$elapse(500)
    expect_message_once(output, "Task 1: its equation's coefficients must be the intercept and one coefficient per predictor (age and education): 3 numbers; it has 2.")
    # the difference mode takes no equation, and says so at the source
    session$setInputs(mode = "difference")
    session$elapse(500)
    expect_message_once(output, "this question does not take a published equation.")
    expect_identical(result()$field, "source")
  })
})

test_that("a dissociation series shows its pairs of patients with opposite dissociations, as case_comparison() does", {
  patients <- rbind(recognition_patients[c("words", "faces")], Q1 = c(38, 22))
  pf <- tempfile(fileext = ".csv")
  utils::write.csv(data.frame(id = rownames(patients), patients), pf, row.names = FALSE)
  controls <- recognition_controls[c("words", "faces")]
  set.seed(3)
  want <- case_comparison(patients, controls = controls, method = "bayes", prior = "matching",
                          deficit = c("lower", "lower"), nsim = 5000, progress = FALSE)
  expect_gt(nrow(want), 0L)
  shown <- kestrium:::comparison_series_shown(want)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "dissociation", prior = "matching", source = "text",
                      controls_text = paste(readLines(recognition("controls")), collapse = "\n"),
                      task1 = "words", task2 = "faces", case1 = 22, case2 = 37,
                      patients_file = upload(pf, "pairs.csv"))
    session$elapse(500)
    expect_identical(output$series_message, "")
    expect_match(output$series_summary, kestrium:::pairs_answer(want), fixed = TRUE)
    html <- output$series_tables$html
    expect_match(html, "Pairs of patients with opposite dissociations", fixed = TRUE)
    for (i in seq_len(nrow(shown))) {
      expect_match(html, sprintf("<td>%s</td>\\s*<td>%s</td>", shown[i, 1], shown[i, 2]))
      expect_match(html, sub("<", "&lt;", shown[i, "between: p (two-sided)"], fixed = TRUE),
                   fixed = TRUE)
    }
    expect_match(html, "double dissociation across the two patients", fixed = TRUE)
  })
})

test_that("a battery: its tasks picked from a table, the console's result, its table and pair map", {
  controls <- kestrium::battery_controls
  typed <- paste(c(paste(names(controls), collapse = ","),
                   do.call(paste, c(unname(as.list(controls)), sep = ","))), collapse = "\n")
  tasks <- c("naming", "fluency", "story_recall", "figure_recall", "copy")
  patient <- unlist(kestrium::battery_patients["P2", c(tasks, "age", "education")])
  controls <- controls[c(tasks, "age", "education")]
  set.seed(3)
  want <- eval(bquote(battery(.(patient), controls,
                  covariates = c("age", "education"), deficit = "lower", method = "bayes",
                  alpha = 0.05, adjust = "holm", prior = "matching", conf.level = 0.95,
                  nsim = 5000, progress = FALSE)))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "battery", source = "summary")
    session$elapse(500)
    expect_message_once(output, "this question does not take summary statistics.")
    session$setInputs(source = "text", controls_text = typed, tasks = tasks[1])
    session$elapse(500)
    expect_message_once(output, "The battery's tasks: pick the columns of the battery's tasks, two or more.")
    expect_identical(result()$field, "tasks")
    session$setInputs(tasks = tasks, covariates = c("age", "education"), adjust = "holm",
                      prior = "matching")
    session$elapse(500)
    expect_message_once(output, "Patient: score on naming must be a number.")
    expect_identical(result()$field, "case_naming")
    expect_match(output$case_covariates$html, "Patient: score on figure_recall", fixed = TRUE)
    do.call(session$setInputs, as.list(stats::setNames(patient, paste0("case_", names(patient)))))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(want))
    expect_match(output$answer, "^The profile as a whole is (not )?unusual at alpha = 0.05: p ")
    expect_match(output$answer, kestrium:::count_sentence(want), fixed = TRUE)
    expect_match(output$tests, "story_recall: deficit (lower)", fixed = TRUE)
    expect_match(output$tests, "p adjusted", fixed = TRUE)
    expect_type(output$plot, "list")
    expect_type(output$pairs_plot, "list")
    # The strengths and weaknesses: the view's own-mean table, each task's row.
    own <- kestrium:::battery_own_mean_table(want)
    expect_match(output$more_tables$html, "Deviations from the own mean (z-scores)", fixed = TRUE)
    for (i in seq_len(nrow(own))) {
      expect_match(output$more_tables$html,
                   sprintf("<td>%s</td>\\s*<td>%s</td>", own$Task[i], own$Deviation[i]))
    }
    expect_identical(output$sentence, kestrium:::profile_line(want$profile))
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, unname(want$p.values))
  })
})

test_that("a battery from published summary statistics: checked at its fields, the console's result", {
  controls <- kestrium::battery_controls
  tasks <- c("naming", "fluency", "story_recall", "figure_recall")
  x <- controls[tasks]
  mean <- colMeans(x)
  sd <- apply(x, 2, stats::sd)
  r <- stats::cor(x)
  patient <- unlist(kestrium::battery_patients["P2", tasks])
  set.seed(3)
  want <- do.call(battery, list(patient, mean = mean, sd = sd, r = r, n = nrow(x),
                                deficit = "lower", method = "bayes", alpha = 0.05,
                                adjust = "holm", prior = "matching", conf.level = 0.95,
                                nsim = 5000, progress = FALSE))
  # the table as printed in a paper (headings, decimal commas with semicolons),
  # the correlations as a lower triangle with the digits R prints
  table <- paste(c("task; mean; SD",
                   sprintf("%s; %s; %s", tasks, sub(".", ",", format(mean, digits = 17), fixed = TRUE),
                           sub(".", ",", format(sd, digits = 17), fixed = TRUE))),
                 collapse = "\n")
  lower <- vapply(seq_along(tasks), function(i) {
    paste(format(r[i, seq_len(i)], digits = 17), collapse = " ")
  }, "")
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "battery", source = "published", adjust = "holm",
                      prior = "matching", stats_table = table, stats_n = nrow(x))
    session$elapse(500)
    expect_message_once(output, "Control sample: the tasks' correlations is empty: give the correlations of naming, fluency, story_recall and figure_recall, in that order.")
    expect_identical(result()$field, "stats_r")
    # each fault of the table at its field, named, nothing run
    cases <- list(
      list(table = "naming, 50, 5", field = "stats_table",
           message = "Control sample: the tasks' means and SDs must have a row per task, two tasks or more (its name, mean and SD); it has 1."),
      list(table = "naming, 50, 5\nfluency, 40", field = "stats_table",
           message = "Control sample: the tasks' means and SDs: row 2 (fluency, 40) must be a task's name, mean and SD, 3 entries; it has 2."),
      list(table = "naming, 50, 5\nfluency, 40, 0", field = "stats_table",
           message = "Control sample: the tasks' means and SDs: row 2: the SD of fluency must be positive, not 0."),
      list(table = "naming, 50, 5\nfluency, 40, x", field = "stats_table",
           message = "Control sample: the tasks' means and SDs: row 2: the SD of fluency must be a number, not \"x\"."),
      list(table = "naming, 50, 5\nnaming, 40, 4", field = "stats_table",
           message = "Control sample: the tasks' means and SDs: naming names two rows."),
      list(table = "naming, 50, 5\nfluency, 40, 4", r = "1\n0.3", field = "stats_r",
           message = "Control sample: the tasks' correlations must be the lower triangle (2 rows, of 1 and 2 numbers)"),
      list(table = "naming, 50, 5\nfluency, 40, 4", r = "1\n1.2 1", field = "stats_r",
           message = "Control sample: the tasks' correlations: the correlation of naming and fluency must be strictly between -1 and 1, not 1.2."),
      list(table = "naming, 50, 5\nfluency, 40, 4", r = "1\n0.3 1", n = NA, field = "stats_n",
           message = "Control sample: its number of controls must be a number.")
    )
    for (case in cases) {
      session$setInputs(stats_table = case$table, stats_r = if (is.null(case$r)) "" else case$r,
                        stats_n = if (is.null(case$n)) nrow(x) else case$n)
      session$elapse(500)
      expect_message_once(output, case$message)
      expect_identical(result()$field, case$field)
    }
    session$setInputs(stats_table = table, stats_r = paste(lower, collapse = "\n"),
                      stats_n = nrow(x))
    session$elapse(500)
    expect_message_once(output, "Patient: score on naming must be a number.")
    expect_identical(result()$field, "case_naming")
    expect_match(output$case_covariates$html, "Patient: score on story_recall", fixed = TRUE)
    do.call(session$setInputs, as.list(stats::setNames(patient, paste0("case_", names(patient)))))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(want))
    expect_match(output$answer, kestrium:::count_sentence(want), fixed = TRUE)
    expect_identical(output$sentence, kestrium:::profile_line(want$profile))
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, unname(want$p.values))
    # the package's own checks of n come back at its field, in the form's words
    session$setInputs(stats_n = 2)
    session$elapse(500)
    expect_message_once(output, "Control sample: its number of controls")
    expect_identical(result()$field, "stats_n")
  })
})

test_that("a battery as a series: the patients' file run as at the console, through its one view", {
  controls <- kestrium::battery_controls
  typed <- paste(c(paste(names(controls), collapse = ","),
                   do.call(paste, c(unname(as.list(controls)), sep = ","))), collapse = "\n")
  tasks <- c("naming", "fluency", "story_recall", "figure_recall", "copy")
  patients <- kestrium::battery_patients[c(tasks, "age", "education")]
  pf <- tempfile(fileext = ".csv")
  utils::write.csv(cbind(id = rownames(patients), patients), pf, row.names = FALSE)
  controls <- controls[c(tasks, "age", "education")]
  set.seed(3)
  want <- battery(patients, controls, covariates = c("age", "education"), deficit = "lower",
                  method = "bayes", alpha = 0.05, adjust = "holm", prior = "matching",
                  conf.level = 0.95, nsim = 5000, progress = FALSE)
  want_view <- kestrium:::result_view(want, seed = 3)
  stats <- controls[tasks]
  n_controls <- nrow(stats)
  r <- stats::cor(stats)
  stats_table <- paste(sprintf("%s %s %s", tasks, format(colMeans(stats), digits = 17),
                               format(apply(stats, 2, stats::sd), digits = 17)), collapse = "\n")
  stats_r <- paste(apply(r, 1L, function(v) paste(format(v, digits = 17), collapse = " ")),
                   collapse = "\n")
  set.seed(3)
  # (its warning of P2's p-value near alpha is the page's note)
  published <- suppressWarnings(battery(patients[tasks], mean = colMeans(stats),
                                        sd = apply(stats, 2, stats::sd), r = r, n = nrow(stats),
                                        deficit = "lower", method = "bayes", alpha = 0.05,
                                        adjust = "holm", prior = "matching", conf.level = 0.95,
                                        nsim = 5000, progress = FALSE))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "battery", source = "text", controls_text = typed, tasks = tasks,
                      covariates = c("age", "education"), adjust = "holm", prior = "matching",
                      patients_file = upload(pf, "patients.csv"))
    session$elapse(500)
    expect_identical(output$series_message, "")
    expect_identical(output$series_summary, want_view$answer)
    for (p in rownames(patients)) expect_match(output$series, p, fixed = TRUE)
    csv <- utils::read.csv(output$series_download)
    want_csv <- as.data.frame(want)
    expect_identical(names(csv), names(want_csv))
    numeric <- vapply(want_csv, is.numeric, TRUE)
    # (a column all NA reads back as logical)
    expect_equal(lapply(csv[numeric], as.numeric), lapply(want_csv[numeric], as.numeric),
                 ignore_attr = TRUE)
    # a file without a task's column says so, in the series' place
    bad <- tempfile(fileext = ".csv")
    utils::write.csv(cbind(id = rownames(patients), patients[-2L]), bad, row.names = FALSE)
    session$setInputs(patients_file = upload(bad, "bad.csv"))
    session$elapse(500)
    expect_match(output$series_message, "bad.csv: The patients' file has no column fluency",
                 fixed = TRUE)
    # from published summary statistics, the same file
    session$setInputs(source = "published", stats_table = stats_table, stats_r = stats_r,
                      stats_n = n_controls, patients_file = upload(pf, "patients.csv"))
    session$elapse(500)
    expect_identical(output$series_message, "")
    expect_identical(output$series_summary, kestrium:::result_view(published, seed = 3)$answer)
    expect_match(output$series_notes$html, "Patient P2: The p-value of figure_recall (0.050)",
                 fixed = TRUE)
    csv <- utils::read.csv(output$series_download)
    expect_equal(csv$p.value, as.data.frame(published)$p.value)
  })
})

test_that("a change: the tasks' columns at both times picked from a table, the console's result", {
  controls <- kestrium::retest_controls
  typed <- paste(c(paste(names(controls), collapse = ","),
                   do.call(paste, c(unname(as.list(controls)), sep = ","))), collapse = "\n")
  cols <- c("naming_1", "naming_2", "story_recall_1", "story_recall_2")
  patient <- unlist(kestrium::retest_patients["R2", c(cols, "age")])
  controls <- controls[c(cols, "age")]
  set.seed(3)
  want <- eval(bquote(change_test(.(patient), controls, covariates = "age", deficit = "lower",
                                  method = "t", alpha = 0.05, adjust = "none", conf.level = 0.95,
                                  nsim = 5000, progress = FALSE)))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(mode = "change", source = "text", controls_text = typed, tasks = cols,
                      covariates = "age", method = "t", adjust = "none")
    session$elapse(500)
    expect_message_once(output, "Patient: score on naming_1 must be a number.")
    expect_identical(result()$field, "case_naming_1")
    do.call(session$setInputs, as.list(stats::setNames(patient, paste0("case_", names(patient)))))
    session$elapse(500)
    expect_identical(output$message, "")
    expect_identical(output$result, printed(want))
    expect_identical(output$answer, kestrium:::change_answer(want))
    expect_match(output$tests, "story_recall: decline", fixed = TRUE)
    expect_type(output$plot, "list")
    csv <- utils::read.csv(output$download)
    expect_csv_holds(csv, unname(want$p.values))
    # a column without its second time is refused in the package's words
    session$setInputs(tasks = cols[1:3])
    session$elapse(500)
    expect_message_once(output, "The case has no story_recall_2")
  })
})
