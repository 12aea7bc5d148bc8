# The app's server logic, without a browser.
skip_if_not_installed("shiny")

form <- list(case1 = 36, case2 = 53, source = "summary", mean1 = 47.29, mean2 = 48.71,
             sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "calibrated", alternative = "two.sided", conf_level = 0.95,
             nsim = 5000, seed = 3)

console <- function(...) {
  set.seed(3)
  args <- list(...)
  if (is.null(args$prior)) args$prior <- "calibrated"
  res <- do.call(bayes_diff_test, c(list(c(36, 53)), args, list(nsim = 5000, progress = FALSE)))
  list(res = res, text = paste(capture.output(print(res)), collapse = "\n"))
}

scores_file <- function(lines, ext = ".csv") {
  f <- tempfile(fileext = ext)
  writeLines(lines, f)
  f
}

test_that("the result is the console's for the same inputs and seed", {
  want <- console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$elapse(500)
    expect_identical(output$result, want$text)
    expect_match(output$sentence, "^About 4\\.[0-9] % of the control population would show")
    expect_identical(output$sentence, kestrium:::result_sentence(want$res))
    expect_type(output$plot, "list")
    csv <- utils::read.csv(output$download)
    expect_equal(csv$value[csv$quantity == "p-value"], want$res$p.value)
    # the same with another prior and alternative
    session$setInputs(prior = "standard", alternative = "less")
    session$elapse(500)
    expect_identical(output$result,
                     console(mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28,
                             prior = "standard", alternative = "less")$text)
  })
})

test_that("an uploaded file is read, previewed and tested", {
  x <- kestrium::memory_controls
  lines <- c("verbal\tvisual", paste(x$verbal, x$visual, sep = "\t"), "40\t", "\tNA")
  f <- scores_file(lines, ".tsv")
  read <- kestrium:::read_scores_file(f)
  expect_identical(read$dropped, 2L)
  expect_equal(unname(as.matrix(read$scores)), unname(as.matrix(x)))
  want <- console(read$scores)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(source = "file",
                      controls_file = list(datapath = f, name = "c.tsv", size = 1, type = "text/tsv"))
    session$elapse(500)
    expect_identical(sub("data: .*?\n", "", output$result), sub("data: .*?\n", "", want$text))
    expect_match(output$preview$html, "Read 28 controls; 2 incomplete rows dropped", fixed = TRUE)
  })
})

test_that("malformed files get their own message", {
  cases <- list(
    list(character(0), "The file is empty."),
    list("a,b", "header but no scores"),
    list(c("only", "1", "2", "3"), "two columns of scores (task 1, then task 2); it has 1"),
    list(c("a,b", "1,2", "x,3", "4,5"), "Column \"a\" must hold numbers; row 2 holds \"x\""),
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

test_that("a bad input shows the test's message, and the app recovers", {
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$setInputs(n = 2)
    session$elapse(500)
    expect_error(output$result, "`n` must be a whole number from 3", fixed = TRUE)
    expect_identical(output$sentence, "")
    session$setInputs(seed = 1.5)
    session$elapse(500)
    expect_error(output$result, "seed must be a whole number", fixed = TRUE)
    session$setInputs(seed = 3, source = "file")
    session$elapse(500)
    expect_error(output$result, "Upload a file", fixed = TRUE)
    bad <- scores_file(c("a", "1"))
    session$setInputs(controls_file = list(datapath = bad, name = "x.csv", size = 1, type = "text/csv"))
    session$elapse(500)
    expect_error(output$result, "must have two columns of scores", fixed = TRUE)
    session$setInputs(source = "summary", n = 28)
    session$elapse(500)
    expect_match(output$result, "Monte Carlo: 5,000 draws", fixed = TRUE)
  })
})

test_that("diff_test_app() returns a Shiny app with URL bookmarking", {
  app <- diff_test_app()
  expect_s3_class(app, "shiny.appobj")
  expect_identical(app$appOptions$bookmarkStore, "url")
})
