# The README's output blocks are what their code prints with the installed
# package (tools/readme-outputs.R writes them: run it after a change to what
# the package prints). Skipped where the sources' README is not in the tree
# being tested, as under R CMD check.

test_that("each output block of the README is what its code prints", {
  root <- normalizePath(file.path("..", ".."), mustWork = FALSE)
  readme <- file.path(root, "README.md")
  script <- file.path(root, "tools", "readme-outputs.R")
  skip_if_not(file.exists(readme) && file.exists(script), "README.md is not in this tree")
  tool <- new.env()
  sys.source(script, envir = tool)
  examples <- tool$readme_outputs(readme)
  expect_gte(length(examples), 2L)
  for (ex in examples) {
    expect(identical(ex$printed, ex$expected),
           sprintf("README.md's output of `%s` is not what it prints (Rscript tools/readme-outputs.R rewrites it):\n%s",
                   ex$code[length(ex$code)],
                   paste(c("printed:", ex$expected, "README:", ex$printed), collapse = "\n")))
  }
})
