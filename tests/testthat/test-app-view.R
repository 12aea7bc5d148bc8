# The app's result output reads the result's one view.
skip_if_not_installed("shiny")

form <- list(mode = "difference", case1 = 36, case2 = 53, source = "summary", mean1 = 47.29,
             mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "matching", alternative = "two.sided", method = "bayes",
             deficit1 = "lower", deficit2 = "lower", alpha = 0.05, conf_level = 0.95,
             nsim = 5000, seed = 3, time_limit = 60)

test_that("the page shows the view's settings with the draws and the seed, and a series under names for people", {
  set.seed(3)
  want <- kestrium:::result_view(bayes_diff_test(c(36, 53), mean = c(47.29, 48.71),
                                                 sd = c(10.59, 8.51), r = 0.642, n = 28,
                                                 prior = "matching", nsim = 5000,
                                                 progress = FALSE), alpha = 0.05, seed = 3)
  shiny::testServer(diff_test_app(), {
    do.call(session$setInputs, form)
    session$elapse(500)
    for (value in want$settings$value[-nrow(want$settings)]) {
      expect_match(output$settings, value, fixed = TRUE)
    }
    expect_match(output$settings, "5,000", fixed = TRUE)
    expect_identical(output$report, want$sentence)
    expect_identical(output$answer, want$answer)
    patients <- system.file("extdata", "recognition-patients.csv", package = "kestrium")
    session$setInputs(mode = "dissociation", method = "frequentist", name1 = "words",
                      name2 = "faces",
                      patients_file = list(datapath = patients, name = "patients.csv",
                                           size = file.size(patients), type = "text/csv"))
    session$elapse(500)
    expect_false(grepl("p_words", output$series, fixed = TRUE))
    expect_match(output$series, "words: p (deficit, one-sided)", fixed = TRUE)
  })
})

# Every part of a result the page, the report and the CSV read, the panels
# as drawn.
shown_parts <- function(res, seed) {
  v <- kestrium:::result_view(res, alpha = 0.05, seed = seed)
  plots <- vapply(v$panels, function(panel) {
    f <- tempfile(fileext = ".png")
    on.exit(unlink(f))
    grDevices::png(f, width = 700, height = 380)
    panel()
    grDevices::dev.off()
    unname(tools::md5sum(f))
  }, "")
  # (the drawing functions are compared by what they draw)
  figures <- function(v) v[!vapply(v, function(e) is.function(e) || is.list(e) &&
                                      length(e) && all(vapply(e, is.function, NA)), NA)]
  list(printed = capture.output(print(res)), view = figures(v), plots = plots,
       report = figures(kestrium:::report_view(res, seed = seed, alpha = 0.05)),
       csv = as.data.frame(res))
}

# The numeric vectors of `x` (its lists walked) as long as its draws.
draw_vectors <- function(x, nsim) {
  if (is.numeric(x)) return(as.integer(length(x) >= nsim))
  if (!is.list(x) || is.data.frame(x)) return(0L)
  sum(vapply(x, draw_vectors, 0L, nsim = nsim))
}

test_that("a session's result without the draws its page does not read shows, plots, reports and writes out the same", {
  nsim <- 3000
  cases <- list(
    # the call, and the draws the plot of the result itself reads
    list(quote(bayes_diff_test(memory_case, memory_controls, nsim = nsim, progress = FALSE)), 1L),
    list(quote(deficit_test(31, memory_controls[[1]], nsim = nsim, progress = FALSE)), 1L),
    list(quote(profile_test(battery_patients["P3", 1:4], battery_controls[1:4], nsim = nsim)), 1L),
    list(quote(dissociation(memory_case, memory_controls, nsim = nsim, progress = FALSE)), 0L),
    list(quote(battery(battery_patients["P2", 1:4], battery_controls[1:4], nsim = nsim,
                       progress = FALSE)), 0L),
    list(quote(change_test(retest_patients["R1", ], retest_controls, covariates = "age",
                           nsim = nsim)), 0L)
  )
  for (k in cases) {
    set.seed(11)
    full <- eval(k[[1]])
    lean <- kestrium:::app_lean(full)
    expect_identical(shown_parts(lean, 11), shown_parts(full, 11), label = deparse(k[[1]][[1]]))
    expect_identical(draw_vectors(lean, nsim), k[[2]], label = deparse(k[[1]][[1]]))
    expect_gt(draw_vectors(full, nsim), 0L)
  }
})
