#' A report of a result for the patient's file
#'
#' Writes a self-contained report of a result, as a web page (HTML) or a
#' Word document (.docx), chosen by `file`'s extension: the patient's id
#' and the date of testing when given, the answer in a sentence (the dissociation's verdict, with
#' what it means), the table of tests, the plot, the controls (their
#' number, means, SDs, correlation and covariates), how it was tested
#' (method, prior, alpha, Monte Carlo draws, seed, package version), the
#' sentence to report it ([reporting_sentence()]), every note on the
#' result, a link that reopens the inputs in [diff_test_app()] when given,
#' and how often the
#' method errs for a patient from the control population, as measured in
#' the help's simulations. The report is made by rmarkdown and pandoc
#' from the template `system.file("report", "report.Rmd", package =
#' "kestrium")`. Every string it writes (the id, the tasks' and columns'
#' names, the title, ...) is written as text, never read as Markdown or
#' HTML: `"<b>x</b>"` or `"*x*"` stands in the report as typed.
#'
#' @param x A result of [bayes_diff_test()], [deficit_test()],
#'   [profile_test()], [dissociation()] or [battery()] (one patient or a
#'   series), or of a power function ([deficit_power()],
#'   [bayes_diff_power()], [dissociation_power()], [profile_power()]).
#' @param file The file to write: its extension, `.html` (or `.htm`) or
#'   `.docx`, chooses the format.
#' @param id The patient's id, if any, for the report's head.
#' @param date The date of testing, if any, as text (e.g. `"2026-03-14"`),
#'   for the report's head.
#' @param source Where the controls came from, in words (e.g. `"the file
#'   scores.csv"`, `"summary statistics typed in the app"`), if given.
#' @param link A URL that reopens the analysis's inputs (the app's Share
#'   link), if any: written out as text at the report's end.
#' @param seed The seed given to [set.seed()] before the test, if any: a
#'   report says it so that the result can be reproduced, and says plainly
#'   that it cannot be when anything was drawn and no seed is given.
#' @param alpha The significance level of the plain answer of a difference,
#'   deficit or profile test. A dissociation, a battery and a power result
#'   have their own: an `alpha` given that differs from it is warned of,
#'   and the result's own is used.
#' @param title The report's title.
#' @return `file`, invisibly.
#' @examples
#' if (requireNamespace("rmarkdown", quietly = TRUE) && rmarkdown::pandoc_available()) {
#'   set.seed(1)
#'   res <- dissociation(memory_case, memory_controls, nsim = 10000)
#'   out <- report(res, tempfile(fileext = ".html"), seed = 1)
#' }
#' @export
report <- function(x, file, id = NULL, seed = NULL, alpha = 0.05,
                   title = "Single-case analysis", date = NULL, source = NULL, link = NULL) {
  kind <- check_result(x)
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop("`file` must be a file name ending in .html or .docx.", call. = FALSE)
  }
  ext <- tolower(tools::file_ext(file))
  if (!ext %in% c("html", "htm", "docx")) {
    stop(sprintf("`file` must end in .html or .docx (the format), not \"%s\".", basename(file)),
         call. = FALSE)
  }
  if (!is.null(id) && (length(id) != 1L || is.na(id))) {
    stop("`id` must be a single patient id, or NULL.", call. = FALSE)
  }
  for (arg in c("date", "source", "link")) {
    v <- get(arg)
    if (!is.null(v) && (length(v) != 1L || is.na(v) || !nzchar(format(v)))) {
      stop(sprintf("`%s` must be a single string, or NULL.", arg), call. = FALSE)
    }
  }
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))) {
    stop("`seed` must be the single number given to set.seed(), or NULL.", call. = FALSE)
  }
  alpha <- check_probability(alpha, "alpha")
  own <- if (!kind %in% c("test", "profile")) result_settings(x)$alpha
  if (!missing(alpha) && !is.null(own) && !isTRUE(all.equal(alpha, own))) {
    warning(sprintf(paste0("`alpha` (%s) is not this result's: a %s is judged at its own alpha ",
                           "(%s), which the report gives. Run the analysis with alpha = %s for ",
                           "that level."), format(alpha), class(x)[1L], format(own), format(alpha)),
            call. = FALSE)
  }
  if (!requireNamespace("rmarkdown", quietly = TRUE) || !rmarkdown::pandoc_available()) {
    stop(paste0("report() needs the rmarkdown package and pandoc: install them with ",
                "install.packages(\"rmarkdown\") and pandoc's installer (on Debian: apt install ",
                "r-cran-rmarkdown pandoc)."), call. = FALSE)
  }
  format <- if (ext == "docx") {
    rmarkdown::word_document()
  } else {
    rmarkdown::html_document(self_contained = TRUE, mathjax = NULL, theme = NULL,
                             highlight = NULL)
  }
  # Rendered in a directory of its own: the installed template stays
  # untouched, and the intermediates go with the directory.
  work <- tempfile("kestrium-report")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  template <- file.path(work, "report.Rmd")
  file.copy(system.file("report", "report.Rmd", package = "kestrium", mustWork = TRUE), template)
  env <- new.env(parent = globalenv())
  env$report_view <- report_escape_view(report_view(x, id, seed, alpha, date = date,
                                                    source = source, link = link))
  env$report_title <- report_yaml_text(report_text(title))
  out <- rmarkdown::render(template, output_format = format, output_dir = work,
                           output_file = paste0("report.", ext), intermediates_dir = work,
                           knit_root_dir = work, envir = env, quiet = TRUE)
  if (!file.copy(out, file, overwrite = TRUE)) {
    stop(sprintf("`file`: cannot write %s.", file), call. = FALSE)
  }
  invisible(file)
}

# What a report says: the result's view (result_view()), with the
# patient's id and the sentences of a series in one paragraph.
report_view <- function(x, id = NULL, seed = NULL, alpha = 0.05, date = NULL, source = NULL,
                        link = NULL) {
  v <- result_view(x, alpha = alpha, seed = seed)
  v$id <- if (!is.null(id)) as.character(id)
  v$date <- if (!is.null(date)) format(date)
  v$source <- if (!is.null(source)) as.character(source)
  v$link <- if (!is.null(link)) as.character(link)
  v$sentence <- paste(v$sentence, collapse = " ")
  v$answer <- paste(v$answer, collapse = " ")
  v
}

# What a user typed (ids, task and column names, file names) is text, never
# markup: every string the template writes reaches pandoc's Markdown with
# each punctuation mark Markdown may read (emphasis, links, code, raw HTML,
# tables' bars, math, citations, lists, smart quotes) as a numeric
# character reference, which pandoc writes as that character, as text, to
# HTML and to Word. A line break would start a block: it becomes a space.
report_text <- function(x) {
  if (!length(x)) return(x)
  x <- gsub("[\r\n]+", " ", as.character(x))
  vapply(x, function(s) {
    if (is.na(s) || !grepl(report_marks, s, perl = TRUE)) return(s)
    ch <- strsplit(s, "", fixed = TRUE)[[1L]]
    mark <- grepl(report_marks, ch, perl = TRUE)
    ch[mark] <- sprintf("&#%d;", vapply(ch[mark], utf8ToInt, 1L))
    paste(ch, collapse = "")
  }, "", USE.NAMES = FALSE)
}
report_marks <- "[][!\"#$&'()*+./:<=>@\\\\^_`{|}~-]"

# A string for the template's YAML head, in double quotes (report_text()'s
# output holds neither quotes nor backslashes).
report_yaml_text <- function(x) gsub("([\\\\\"])", "\\\\\\1", x, perl = TRUE)

# A table's cells and column names as text.
report_text_table <- function(x) {
  if (!is.data.frame(x)) return(x)
  for (j in seq_along(x)) {
    if (is.character(x[[j]]) || is.factor(x[[j]])) x[[j]] <- report_text(as.character(x[[j]]))
  }
  names(x) <- report_text(names(x))
  x
}

# The view's strings and tables as the template writes them; its plot
# draws its strings as text.
report_escape_view <- function(v) {
  for (nm in c("id", "date", "source", "link", "answer", "lead", "meaning", "notes", "sentence",
               "errors", "no_plot", "captions")) {
    if (is.character(v[[nm]])) v[[nm]] <- report_text(v[[nm]])
  }
  v$table <- report_text_table(v$table)
  v$settings <- report_text_table(v$settings)
  if (length(v$tables)) {
    v$tables <- lapply(v$tables, report_text_table)
    names(v$tables) <- report_text(names(v$tables))
  }
  if (is.character(v$controls$text)) v$controls$text <- report_text(v$controls$text)
  v$controls$table <- report_text_table(v$controls$table)
  v
}
