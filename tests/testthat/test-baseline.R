# Every result for a given seed stays what it was when the baseline was
# recorded (fixtures/make-baseline.R), bit for bit: the numbers of each call
# in fixtures/baseline-calls.R, under any change of the R layer.

source(test_path("fixtures", "baseline-calls.R"), local = TRUE)

test_that("every recorded call gives the same numbers, bit for bit", {
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  baseline <- readRDS(test_path("fixtures", "baseline.rds"))
  now <- baseline_run()
  expect_setequal(names(now), names(baseline))
  for (nm in names(baseline)) {
    was <- baseline[[nm]]
    is <- now[[nm]]
    numbers <- setdiff(names(was), c("sentence", "sentences"))
    expect_identical(is[numbers], was[numbers], label = nm)
  }
})

test_that("the reporting sentences of single results are unchanged", {
  baseline <- readRDS(test_path("fixtures", "baseline.rds"))
  now <- baseline_run(baseline_calls()[c("diff matching TRUE two.sided", "diff standard FALSE less",
                                         "deficit t less", "deficit bayes greater",
                                         "diff covariates", "deficit covariates t")])
  for (nm in names(now)) expect_identical(now[[nm]]$sentence, baseline[[nm]]$sentence, label = nm)
})
