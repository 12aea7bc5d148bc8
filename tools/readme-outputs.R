# The README's output blocks, written from its code: every ```r block that
# is followed by a plain ``` block is run, as at the console (each
# top-level expression in turn, visible values printed, plots to a null
# device), in a fresh session environment with the installed package
# attached, and the plain block becomes what it printed.
#
#   Rscript tools/readme-outputs.R           rewrites README.md
#   Rscript tools/readme-outputs.R --check   lists the blocks that differ;
#                                            exits 1 if any does
#
# Run from the repository's root, with R_LIBS pointing at the installed
# package (make install: build/R-library).

readme_blocks <- function(lines) {
  fence <- grepl("^```", lines)
  starts <- which(fence)
  blocks <- list()
  i <- 1L
  while (i < length(starts)) {
    open <- starts[i]
    close <- starts[i + 1L]
    blocks[[length(blocks) + 1L]] <- list(info = sub("^```", "", lines[open]), open = open,
                                          close = close,
                                          body = if (close > open + 1L) lines[(open + 1L):(close - 1L)] else character())
    i <- i + 2L
  }
  blocks
}

# The pairs of an R block and the plain block right after it (blank lines
# between them allowed).
readme_examples <- function(lines) {
  blocks <- readme_blocks(lines)
  out <- list()
  for (j in seq_len(length(blocks) - 1L)) {
    code <- blocks[[j]]
    next_block <- blocks[[j + 1L]]
    between <- if (next_block$open > code$close + 1L) lines[(code$close + 1L):(next_block$open - 1L)] else
      character()
    if (identical(code$info, "r") && identical(next_block$info, "") && all(!nzchar(trimws(between)))) {
      out[[length(out) + 1L]] <- list(code = code$body, output = next_block)
    }
  }
  out
}

# What `code` prints at the console, line by line.
console_output <- function(code, width = 80L) {
  old <- options(width = width, digits = 7L, useFancyQuotes = FALSE)
  on.exit(options(old), add = TRUE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  env <- new.env(parent = globalenv())
  exprs <- parse(text = code, keep.source = FALSE)
  utils::capture.output({
    for (e in exprs) {
      res <- withVisible(eval(e, env))
      if (res$visible) print(res$value)
    }
  })
}

readme_outputs <- function(readme = "README.md") {
  lines <- readLines(readme, warn = FALSE, encoding = "UTF-8")
  lapply(readme_examples(lines), function(ex) {
    list(code = ex$code, printed = ex$output$body, output = ex$output,
         expected = console_output(ex$code))
  })
}

write_readme_outputs <- function(readme = "README.md") {
  lines <- readLines(readme, warn = FALSE, encoding = "UTF-8")
  examples <- readme_outputs(readme)
  # From the last block back, so that earlier positions stay valid.
  for (ex in rev(examples)) {
    o <- ex$output
    lines <- c(lines[seq_len(o$open)], ex$expected, lines[o$close:length(lines)])
  }
  writeLines(lines, readme, useBytes = TRUE)
  invisible(examples)
}

if (sys.nframe() == 0L) {
  suppressPackageStartupMessages(library(kestrium))
  args <- commandArgs(trailingOnly = TRUE)
  if ("--check" %in% args) {
    differ <- Filter(function(ex) !identical(ex$printed, ex$expected), readme_outputs())
    for (ex in differ) cat("README.md: the output of\n", paste(" ", ex$code, collapse = "\n"),
                           "\nis not what it prints\n", sep = "")
    quit(status = if (length(differ)) 1L else 0L)
  }
  write_readme_outputs()
  cat("README.md: output blocks written\n")
}
