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
