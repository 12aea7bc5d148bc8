# What a user types is data: never markup in the report or the page, never
# a formula in a CSV; and the faults a form meets first (a series' tasks,
# its ids, downloads without a result, uploads too large).
skip_if_not_installed("shiny")

hostile <- c(script = "<script>alert(2)</script>", img = "<img src=x onerror=alert(1)>",
             emphasis = "w<b>bold</b>*x*", link = "[here](http://example.org)",
             formula = "=HYPERLINK(\"http://example.org\",\"y\")")

form <- list(mode = "dissociation", case1 = 36, case2 = 53, source = "summary", mean1 = 47.29,
             mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "matching", alternative = "two.sided", method = "frequentist",
             deficit1 = "lower", deficit2 = "lower", alpha = 0.05, conf_level = 0.95,
             nsim = 5000, seed = 3, time_limit = 60)

scores_file <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeLines(lines, f)
  f
}
upload <- function(path, name = basename(path)) {
  list(datapath = path, name = name, size = file.size(path), type = "text/csv")
}
page_of <- function(f) paste(readLines(f, warn = FALSE, encoding = "UTF-8"), collapse = "\n")

# No element or attribute a user typed: each hostile string's tags, and
# the markup Markdown would make of it.
expect_no_user_markup <- function(html) {
  for (bad in c("<script>alert", "<img src=x", "<b>bold", "<em>x</em>", "href=\"http://example.org")) {
    expect_false(grepl(bad, html, fixed = TRUE), label = bad)
  }
}

test_that("report() writes hostile ids and task names as text, in HTML and in Word", {
  skip_if_not_installed("rmarkdown")
  skip_if_not(rmarkdown::pandoc_available())
  tasks <- hostile[c("emphasis", "img")]
  controls <- stats::setNames(memory_controls, tasks)
  x <- dissociation(stats::setNames(unname(memory_case), tasks), controls, method = "frequentist",
                    progress = FALSE)
  html <- page_of(report(x, tempfile(fileext = ".html"), id = hostile[["script"]],
                         title = paste("Report", hostile[["link"]])))
  expect_no_user_markup(html)
  # the strings are there, as text: HTML's escapes of what was typed
  for (s in c(hostile[c("script", "img", "emphasis")], "[here](http://example.org)")) {
    escaped <- gsub(">", "&gt;", gsub("<", "&lt;", s, fixed = TRUE), fixed = TRUE)
    expect_match(html, escaped, fixed = TRUE)
  }
  docx <- report(x, tempfile(fileext = ".docx"), id = hostile[["formula"]])
  text <- docx_text(docx)
  for (s in c(tasks, hostile[["formula"]])) expect_match(text, s, fixed = TRUE)
  # no run of the document is emphasised but the template's own: the
  # Word report of harmless names has as many
  plain <- dissociation(memory_case, memory_controls, method = "frequentist", progress = FALSE)
  runs <- function(f) {
    dir <- tempfile()
    utils::unzip(f, "word/document.xml", exdir = dir)
    xml <- page_of(file.path(dir, "word", "document.xml"))
    lengths(regmatches(xml, gregexpr("<w:(i|b) />", xml)))
  }
  expect_identical(runs(docx), runs(report(plain, tempfile(fileext = ".docx"), id = "P1")))
})

test_that("a CSV's text cells that a spreadsheet reads as formulas are written after a quote", {
  cases <- data.frame(
    cell = c("=HYPERLINK(\"http://example.org\",\"y\")", "+1+1", "-2+3", "@SUM(A1:A2)", "words",
             "-1.5", "+2", "a=b", NA),
    written = c("'=HYPERLINK(\"http://example.org\",\"y\")", "'+1+1", "'-2+3", "'@SUM(A1:A2)",
                "words", "-1.5", "+2", "a=b", NA),
    stringsAsFactors = FALSE)
  x <- data.frame(id = cases$cell, score = -seq_along(cases$cell), stringsAsFactors = FALSE)
  names(x)[2L] <- "=cmd()"
  f <- tempfile(fileext = ".csv")
  kestrium:::app_write_csv(x, f)
  back <- utils::read.csv(f, check.names = FALSE, stringsAsFactors = FALSE)
  expect_identical(back$id, cases$written)
  expect_identical(names(back), c("id", "'=cmd()"))
  # a number stays a number, a negative one too
  expect_identical(back[[2L]], -seq_along(cases$cell))
  expect_false(any(grepl("\"-1\"", readLines(f), fixed = TRUE)))
})

test_that("the app shows hostile names as text and writes them safely in its downloads", {
  skip_if_not_installed("rmarkdown")
  skip_if_not(rmarkdown::pandoc_available())
  ids <- c(hostile[["formula"]], hostile[["img"]])
  patients <- scores_file(c("id,a,b", sprintf("\"%s\",30,40", gsub("\"", "\"\"", ids[1L])),
                            sprintf("%s,45,50", ids[2L])))
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(name1 = hostile[["script"]], name2 = hostile[["formula"]])
    session$elapse(500)
    expect_identical(output$message, "")
    for (out in c("tests", "settings", "notes", "verdict_help")) {
      shown <- paste(unlist(output[[out]]), collapse = "")
      expect_false(grepl("<script>alert", shown, fixed = TRUE), label = out)
    }
    expect_match(output$tests, "&lt;script&gt;alert(2)&lt;/script&gt;", fixed = TRUE)
    csv <- utils::read.csv(output$download, stringsAsFactors = FALSE)
    cells <- unlist(csv[vapply(csv, is.character, TRUE)])
    expect_false(any(grepl("^[=+@-]", cells) & is.na(suppressWarnings(as.numeric(cells)))))
    expect_true(any(grepl("'=HYPERLINK", cells, fixed = TRUE)))
    expect_no_user_markup(page_of(output$report_download))
    session$setInputs(name1 = "a", name2 = "b", patients_file = upload(patients, "<b>p</b>.csv"))
    session$elapse(500)
    expect_identical(output$series_message, "")
    expect_false(grepl("<img src=x", output$series, fixed = TRUE))
    csv <- utils::read.csv(output$series_download, stringsAsFactors = FALSE)
    expect_identical(csv$patient, c(paste0("'", ids[1L]), ids[2L]))
  })
})

test_that("a series' tasks are picked by name, or the file is refused naming its columns", {
  four <- scores_file(c("id,age,education,words,faces", "A,60,12,30,40", "B,70,10,45,50"))
  dup <- scores_file(c("id,words,faces", "P1,30,40", "P1,45,50", "P2,40,40"))
  one <- scores_file(c("id,words,faces", "P1,30,40"))
  gone <- scores_file(c("id,words,faces", "P1,30,40"))
  cases <- list(
    list(inputs = list(), file = four,
         message = paste0("four.csv: The patients' file has the columns of scores age, education, ",
                          "words and faces: with the tasks unnamed, it cannot say which two are ",
                          "the tasks. Type the tasks' names (Task 1: its name, Task 2: its name)")),
    list(inputs = list(name1 = "words", name2 = "faces"), file = four, summary = "^2 patients: "),
    list(inputs = list(), file = dup,
         message = "dup.csv: The patients' ids must be distinct: P1 is in rows 1, 2."),
    list(inputs = list(), file = one, summary = "^1 patient: "),
    list(inputs = list(name1 = "words", name2 = "faces", covariate_names = "age, education",
                       mean_age = 60, sd_age = 10, mean_education = 12, sd_education = 3,
                       r_matrix = "1\n0.5 1\n0.1 0.1 1\n0.1 0.1 0.2 1", case_age = 60,
                       case_education = 12), file = gone,
         message = paste0("gone.csv: The patients' file has no column age or education; its ",
                          "columns are id, words and faces. The analysis needs a column for each ",
                          "task (words and faces) and each covariate (age and education), headed ",
                          "as the form names them."))
  )
  shiny::testServer(diff_test_app(), {
    for (cs in cases) {
      do.call(session$setInputs, form)
      session$setInputs(name1 = "", name2 = "", covariate_names = "")
      do.call(session$setInputs, c(cs$inputs, list(
        patients_file = upload(cs$file, paste0(c("four", "dup", "one", "gone")[
          match(cs$file, c(four, dup, one, gone))], ".csv")))))
      session$elapse(500)
      if (!is.null(cs$message)) {
        expect_match(output$series_message, cs$message, fixed = TRUE)
        expect_error(output$series, class = "shiny.silent.error")
      } else {
        expect_identical(output$series_message, "")
        expect_match(output$series_summary, cs$summary)
      }
    }
    # the tasks named: words and faces, not age and education
    session$setInputs(name1 = "words", name2 = "faces", covariate_names = "",
                      patients_file = upload(four, "four.csv"))
    session$elapse(500)
    csv <- utils::read.csv(output$series_download)
    expect_identical(csv$words, c(30L, 45L))
    expect_false("age" %in% names(csv))
  })
})

test_that("an upload over the size limit is refused at its field before it is read", {
  big <- scores_file(c("a,b", rep("1,2", 400)))
  expect_error(diff_test_app(max_upload_mb = 0), "`max_upload_mb` must be", fixed = TRUE)
  shiny::testServer(diff_test_app(max_upload_mb = 0.001), {
    do.call(session$setInputs, form)
    session$setInputs(source = "file", controls_file = upload(big, "big.csv"))
    session$elapse(500)
    expect_match(output$message, paste("Control sample: a file of their scores: big.csv is",
                                       "0.00153 MB, larger than the 0.001 MB the app takes"),
                 fixed = TRUE)
    expect_identical(result()$field, "controls_file")
    session$setInputs(source = "summary", patients_file = upload(big, "big.csv"))
    session$elapse(500)
    expect_match(output$series_message, "Patients: big.csv is 0.00153 MB, larger than", fixed = TRUE)
  })
})

test_that("effect sizes and their intervals print without a trailing dot", {
  cases <- list(c(112345, "112000"), c(76412, "76400"), c(-1.8, "-1.80"), c(100, "100"),
                c(0.5, "0.500"), c(1e-5, "1.00e-05"))
  for (cs in cases) expect_identical(kestrium:::format_effect(as.double(cs[1L])), cs[2L])
})
