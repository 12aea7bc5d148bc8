# report(): a result's report as HTML or Word.
skip_if_not_installed("rmarkdown")
skip_if_not(rmarkdown::pandoc_available())

fixtures <- local({
  set.seed(4)
  list(
    dissociation = dissociation(memory_case, memory_controls, nsim = 4000, progress = FALSE),
    difference = bayes_diff_test(memory_case, memory_controls, nsim = 4000, progress = FALSE),
    deficit = deficit_test(memory_case[["verbal"]], memory_controls$verbal, method = "t"),
    norms = deficit_test(c(naming = 30, age = 70, education = 12), naming_norms, nsim = 4000,
                         progress = FALSE)
  )
})

test_that("the Word report is a Word file whose text holds the answer and the p-values", {
  for (nm in names(fixtures)) {
    x <- fixtures[[nm]]
    f <- report(x, tempfile(fileext = ".docx"), id = "P-017", seed = 4)
    expect_true(all(c("word/document.xml", "[Content_Types].xml") %in% utils::unzip(f, list = TRUE)$Name))
    text <- docx_text(f)
    answer <- kestrium:::answer_sentence(x)
    expect_match(text, if (nm == "dissociation") sub("^Verdict: ", "", answer) else answer,
                 fixed = TRUE)
    tests <- if (inherits(x, "dissociation")) x$tests else list(x)
    for (t in tests) expect_match(text, kestrium:::format_p_number(t$p.value), fixed = TRUE)
    expect_match(text, "P-017", fixed = TRUE)
    expect_match(text, "Random seed4", fixed = TRUE)
    expect_match(text, paste("kestrium", utils::packageVersion("kestrium")), fixed = TRUE)
    expect_match(text, kestrium:::error_rate_sentence(x), fixed = TRUE)
  }
  expect_match(docx_text(report(fixtures$norms, tempfile(fileext = ".docx"))),
               "published regression equation's normative sample of 120 people", fixed = TRUE)
})

test_that("the HTML report stands alone, with its plot; a result without draws has none", {
  html <- function(x) {
    paste(readLines(report(x, tempfile(fileext = ".html")), warn = FALSE), collapse = "\n")
  }
  page <- html(fixtures$dissociation)
  expect_match(page, "<img src=\"data:image/png;base64,", fixed = TRUE)
  expect_false(grepl("<script src=\"http", page, fixed = TRUE))
  expect_match(page, "Classical dissociation|No deficit|Deficit on one task")
  expect_false(grepl("<img", html(fixtures$deficit), fixed = TRUE))
})

test_that("a series' report: its verdicts counted and each patient's row", {
  patients <- utils::read.csv(system.file("extdata", "recognition-patients.csv", package = "kestrium"),
                              row.names = 1)
  controls <- utils::read.csv(system.file("extdata", "recognition-controls.csv", package = "kestrium"))
  set.seed(4)
  x <- dissociation(patients, controls, covariates = c("age", "education"), method = "frequentist",
                    progress = FALSE)
  text <- docx_text(report(x, tempfile(fileext = ".docx")))
  expect_match(text, kestrium:::series_summary(x), fixed = TRUE)
  for (id in rownames(x)) expect_match(text, id, fixed = TRUE)
})

test_that("report() refuses what it cannot write, naming the argument", {
  x <- fixtures$deficit
  expect_error(report(x, tempfile(fileext = ".pdf")), "`file` must end in .html or .docx", fixed = TRUE)
  expect_error(report(list(), tempfile(fileext = ".html")), "`x` must be a result", fixed = TRUE)
  expect_error(report(x, tempfile(fileext = ".html"), seed = "a"), "`seed` must be", fixed = TRUE)
  expect_error(report(x, tempfile(fileext = ".html"), alpha = 2), "alpha", fixed = TRUE)
})

test_that("a battery's report: its answer, the tasks' table and both plots", {
  set.seed(4)
  x <- battery(unlist(battery_patients["P2", 1:8]), battery_controls[1:8], nsim = 2000,
               progress = FALSE)
  text <- docx_text(report(x, tempfile(fileext = ".docx")))
  expect_match(text, kestrium:::count_sentence(x), fixed = TRUE)
  expect_match(text, "story_recall: deficit (lower)", fixed = TRUE)
  page <- paste(readLines(report(x, tempfile(fileext = ".html")), warn = FALSE), collapse = "\n")
  expect_identical(lengths(regmatches(page, gregexpr("<img src=\"data:image/png", page, fixed = TRUE))), 2L)
})
