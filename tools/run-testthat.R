# Runs the R test suite against the installed package and fails on any
# failure or error. Usage: Rscript tools/run-testthat.R [FILTER]
filter <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(filter)) filter <- NULL
res <- as.data.frame(testthat::test_dir(
  "tests/testthat", package = "kestrium", load_package = "installed",
  filter = filter, stop_on_failure = FALSE, reporter = "progress"
))
failed <- sum(res$failed) + sum(res$error)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n",
            sum(res$passed), failed, sum(res$skipped)))
if (failed > 0) quit(status = 1)
