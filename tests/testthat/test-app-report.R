# The report the app downloads, and what the app does before it has a result.
skip_if_not_installed("shiny")

form <- list(mode = "dissociation", case1 = 36, case2 = 53, source = "summary", mean1 = 47.29,
             mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "calibrated", alternative = "two.sided", method = "frequentist",
             deficit1 = "lower", deficit2 = "lower", alpha = 0.05, conf_level = 0.95,
             nsim = 5000, seed = 3, time_limit = 60, report_format = "html")

recognition <- system.file("extdata", "recognition-controls.csv", package = "kestrium")
recognition_text <- paste(readLines(recognition), collapse = "\n")

# The report's text: its markup and character references undone.
unescape <- function(x) {
  m <- gregexpr("&#([0-9]+);", x)
  regmatches(x, m) <- lapply(regmatches(x, m), function(r) {
    vapply(as.integer(sub("&#([0-9]+);", "\\1", r)), intToUtf8, "")
  })
  x
}
report_text <- function(path) {
  x <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = " ")
  x <- gsub("<(style|script)[^>]*>.*?</\\1>", " ", x, perl = TRUE)
  x <- unescape(gsub("<[^>]+>", " ", x))
  x <- gsub("&lt;", "<", gsub("&gt;", ">", gsub("&quot;", "\"", gsub("&amp;", "&", x, fixed = TRUE),
                                                fixed = TRUE), fixed = TRUE), fixed = TRUE)
  gsub("\\s+", " ", x)
}

test_that("the report holds the id and date typed, the controls' source, the notes and the Share link", {
  skip_if_not(rmarkdown::pandoc_available())
  cases <- list(
    list(inputs = list(), source = "Source: summary statistics typed in the app."),
    list(inputs = list(source = "text", controls_text = recognition_text, task1 = "words",
                       task2 = "faces", covariates = c("age", "education"), case_age = 58,
                       case_education = 14),
         source = "Source: their scores, typed in the app.",
         note = "no form with covariates"),
    list(inputs = list(source = "file", task1 = "words", task2 = "faces",
                       controls_file = list(datapath = recognition, name = "clinic scores.csv",
                                            size = file.size(recognition), type = "text/csv")),
         source = "Source: the file clinic scores.csv."))
  for (case in cases) {
    shiny::testServer(diff_test_app(), {
      do.call(session$setInputs, form)
      do.call(session$setInputs, case$inputs)
      session$setInputs(patient_id = "P-17 <b>x</b>", test_date = "14 March 2026")
      session$elapse(500)
      text <- report_text(output$report_download)
      expect_match(text, "Patient: P-17 <b>x</b>", fixed = TRUE)
      expect_match(text, "Date of testing: 14 March 2026", fixed = TRUE)
      expect_match(text, case$source, fixed = TRUE)
      body <- sub("To reopen these inputs.*$", "", text)
      for (code in c("two.sided", "\"less\"")) expect_false(grepl(code, body, fixed = TRUE))
      if (!is.null(case$note)) {
        # the note, and the settings say which test was Bayesian
        expect_match(text, case$note, fixed = TRUE)
        expect_match(text, "Method frequentist deficit tests and the Bayesian difference test",
                     fixed = TRUE)
      }
      link <- regmatches(text, regexpr("http://[^ ]+", text))
      expect_length(link, 1L)
      query <- shiny::parseQueryString(sub("^[^?]*\\?", "", link))
      # neither the id nor the date is in the link; the inputs that run are
      expect_false(any(c("patient_id", "test_date", "controls_file") %in% names(query)))
      expect_identical(jsonlite::fromJSON(query$mode), "dissociation")
      expect_identical(jsonlite::fromJSON(query$method), "frequentist")
      expect_equal(jsonlite::fromJSON(query$mean1), 47.29)
      if (!is.null(case$inputs$covariates)) {
        expect_identical(jsonlite::fromJSON(query$covariates), c("age", "education"))
        expect_identical(jsonlite::fromJSON(query$controls_text), recognition_text)
      }
    })
  }
})

test_that("a Share link's values are JSON as a link carries them", {
  for (x in list("a\"b\\c\nd\te", c("x", "y"), 0.642, 1e5, 100000L, TRUE, character(0))) {
    back <- jsonlite::fromJSON(kestrium:::app_json(x))
    if (length(x)) expect_equal(back, x) else expect_length(back, 0L)
  }
  expect_null(jsonlite::fromJSON(kestrium:::app_json(NA)))
})

test_that("a download without a result is a text file that says why, not a server error", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(alpha = 0.9)
    session$elapse(500)
    for (out in c("download", "report_download", "series_download")) {
      said <- readLines(output[[out]])
      expect_match(said[1L], "No result to download yet", fixed = TRUE)
    }
    expect_match(readLines(output$download)[2L], "Significance level (alpha) must be from",
                 fixed = TRUE)
    expect_match(readLines(output$series_download)[2L], "upload the patients' file first",
                 fixed = TRUE)
  })
})

test_that("a battery takes its own sources: chosen from summary statistics, it asks for a file", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$elapse(500)
    session$setInputs(mode = "battery")
    # (the form's source follows as the browser's radio buttons do)
    session$setInputs(source = "file")
    session$elapse(500)
    res <- result()
    expect_true(kestrium:::is_problem(res))
    expect_true(res$prompt)
    expect_identical(res$field, "controls_file")
    expect_identical(conditionMessage(res),
                     paste("Upload a file of the controls' scores, or type their scores in or",
                           "give their published summary statistics."))
  })
  # a real fault is no prompt
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(alpha = 0.9)
    session$elapse(500)
    expect_false(isTRUE(result()$prompt))
  })
})

test_that("a covariate outside the controls' range is warned of by its name, not as a task's units", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(method = "bayes", source = "text", controls_text = recognition_text,
                      task1 = "words", task2 = "faces", covariates = c("age", "education"),
                      case1 = 22, case2 = 37, case_age = 250, case_education = 14)
    session$elapse(500)
    notes <- attr(result(), "notes")
    expect_true(any(grepl("The case's age (250) lies outside the controls' range", notes,
                          fixed = TRUE)))
    expect_false(any(grepl("same units", notes, fixed = TRUE)))
  })
})

test_that("a series says that each patient has a random stream of its own", {
  patients <- system.file("extdata", "recognition-patients.csv", package = "kestrium")
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(method = "bayes", source = "text", controls_text = recognition_text,
                      task1 = "words", task2 = "faces", covariates = c("age", "education"),
                      case1 = 22, case2 = 37, case_age = 58, case_education = 14,
                      patients_file = list(datapath = patients, name = "patients.csv",
                                           size = file.size(patients), type = "text/csv"))
    session$elapse(500)
    expect_match(output$series_notes$html, "random-number stream of their own", fixed = TRUE)
  })
})

test_that("every field at its limits runs, and past them is refused at the field by its label", {
  cases <- list(
    list(id = "alpha", at = c(0.001, 0.5), past = c(0.0009, 0.51),
         label = "Significance level (alpha)"),
    list(id = "conf_level", at = c(0.5, 0.999), past = c(0.49, 1), label = "Interval level"),
    list(id = "nsim", at = 1000, past = c(999, 1e9), label = "Monte Carlo draws", bayes = TRUE),
    list(id = "seed", at = -2147483647, past = c(1.5, 3e9), label = "Random seed", bayes = TRUE),
    list(id = "n", at = 3, past = c(2, 28.5), label = "Control sample: number of controls"),
    list(id = "sd1", at = 1e-6, past = c(0, -1),
         label = "Control sample: standard deviations on tasks 1 and 2"),
    list(id = "r", at = -0.999, past = c(1, -1.2),
         label = "Control sample: correlation between the tasks"),
    list(id = "case1", at = c(-1e12, 1e12), past = c(1e300, -1e13),
         label = "Patient: score on task 1"),
    list(id = "mean2", at = 1e12, past = 1e308, label = "Control sample: mean on task 2"))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    for (case in cases) {
      session$setInputs(method = if (isTRUE(case$bayes)) "bayes" else "frequentist")
      for (v in case$at) {
        do.call(session$setInputs, stats::setNames(list(v), case$id))
        session$elapse(500)
        expect_false(kestrium:::is_problem(result()), info = paste(case$id, v))
      }
      for (v in case$past) {
        do.call(session$setInputs, stats::setNames(list(v), case$id))
        session$elapse(500)
        res <- result()
        expect_true(kestrium:::is_problem(res), info = paste(case$id, v))
        expect_identical(res$field, case$id, info = paste(case$id, v))
        expect_true(startsWith(conditionMessage(res), case$label), info = conditionMessage(res))
      }
      do.call(session$setInputs, form[case$id])
    }
  })
})

test_that("the percentage of controls more extreme is said of the patient, on either side", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    for (case in list(list(case1 = 60, side = "below"), list(case1 = 20, side = "below"))) {
      session$setInputs(mode = "deficit", method = "t", alternative = "less", case1 = case$case1)
      session$elapse(500)
      expect_match(output$tests, sprintf("[0-9.]+%% %s the patient \\(", case$side))
    }
    session$setInputs(alternative = "greater", case1 = 20)
    session$elapse(500)
    expect_match(output$tests, "[0-9.]+% above the patient \\(")
  })
})
