# Every example in the installed help runs without an error or a warning.

test_that("the installed help's examples run without a warning", {
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  db <- tools::Rd_db("kestrium", lib.loc = dirname(system.file(package = "kestrium")))
  png <- tempfile(fileext = ".png")
  grDevices::png(png)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (page in names(db)) {
    file <- tempfile(fileext = ".R")
    tools::Rd2ex(db[[page]], file, commentDontrun = TRUE, commentDonttest = TRUE)
    if (!file.exists(file)) next
    env <- new.env(parent = globalenv())
    warnings <- character(0)
    result <- tryCatch(withCallingHandlers(
      utils::capture.output(sys.source(file, envir = env, keep.source = FALSE)),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }), error = function(e) e)
    expect_false(inherits(result, "error"),
                 label = sprintf("%s: %s", page, if (inherits(result, "error")) conditionMessage(result) else ""))
    expect_identical(warnings, character(0), label = page)
  }
})
