# Every battery result for a given seed stays what it was when its baseline
# was recorded (fixtures/make-battery-baseline.R), bit for bit.

source(test_path("fixtures", "battery-baseline-calls.R"), local = TRUE)

test_that("every recorded battery call gives the same numbers, bit for bit", {
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  baseline <- readRDS(test_path("fixtures", "battery-baseline.rds"))
  now <- battery_baseline_run()
  expect_setequal(names(now), names(baseline))
  for (nm in names(baseline)) expect_identical(now[[nm]], baseline[[nm]], label = nm)
})
