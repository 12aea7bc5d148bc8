# The simulations of dissociation_power() and a patient series of
# dissociation() give the same results, for the same seed, in this session,
# on background workers and as batchtools jobs.

test_that("dissociation_power() and a patient series are the same under sequential, multisession and batchtools plans", {
  skip_if_not_installed("future.batchtools")
  old <- options(future.cache.path = file.path(tempdir(), "kestrium-batchtools"))
  on.exit({
    future::plan(future::sequential)
    options(old)
  }, add = TRUE)
  plans <- list(
    sequential = function() future::plan(future::sequential),
    multisession = function() future::plan(future::multisession, workers = 2),
    batchtools = function() future::plan(future.batchtools::batchtools_local)
  )
  patients <- data.frame(a = c(-3, -2.5, 0.5, -1.8), b = c(0, -2.8, -3, -1.6),
                         row.names = paste0("P", 1:4))
  results <- lapply(plans, function(set_plan) {
    set_plan()
    set.seed(21)
    power <- dissociation_power(c(-3, -0.5), r = 0.5, n = 8, nsim = 12, draws = 400,
                                progress = FALSE)
    frequentist <- dissociation_power(c(-2, 0), r = 0.3, n = c(5, 9), method = "frequentist",
                                      nsim = 30, progress = FALSE)
    set.seed(21)
    series <- dissociation(patients, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 12,
                           nsim = 2000, progress = FALSE)
    list(power = power, frequentist = frequentist, series = series)
  })
  for (plan in names(plans)[-1]) {
    got <- results[[plan]]
    want <- results$sequential
    expect_identical(got$power$verdicts, want$power$verdicts, label = plan)
    expect_identical(got$power$outcomes, want$power$outcomes, label = plan)
    expect_identical(got$power$p.values, want$power$p.values, label = plan)
    expect_identical(got$frequentist, want$frequentist, label = plan)
    expect_identical(got$series, want$series, label = plan)
  }
  expect_length(results$sequential$power$outcomes, 12)
  expect_identical(nrow(results$sequential$series), 4L)
})
