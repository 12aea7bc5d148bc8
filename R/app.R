#' A browser front end for the single-case tests
#'
#' A Shiny app in which the whole single-case analysis runs from a form, in
#' one of three modes (input `mode`):
#' \describe{
#'   \item{`"difference"`}{is the difference between the patient's two scores
#'     unusual? [bayes_diff_test()];}
#'   \item{`"deficit"`}{is the patient's score on one task unusually low (or
#'     high)? [deficit_test()], Bayesian or the modified t-test;}
#'   \item{`"dissociation"`}{deficits and dissociations on two tasks:
#'     [dissociation()], Bayesian or frequentist, for one patient or for a
#'     series of patients uploaded as a CSV file (one per row, a first column
#'     of patient ids optional), whose table of verdicts can be downloaded.}
#' }
#' The controls are given as summary statistics, as their scores typed in
#' CSV form, or as an uploaded file of their scores. A file or typed table
#' has a header; its columns may be separated by commas, semicolons or tabs,
#' and with semicolons or tabs the numbers may have decimal commas. The task
#' columns, and any covariates (age, years of education, ...), are picked
#' from its header; with covariates the form asks for the patient's values
#' on them. With summary statistics the covariates are named in the form
#' (separated by commas), which then asks for each one's control mean and
#' SD, the patient's value on it, and the correlation matrix of the tasks
#' and the covariates (task 1, task 2, then the covariates in the order
#' named; the lower triangle, 1s on its diagonal, or the full matrix, a row
#' per line, the numbers separated by spaces, commas, semicolons or tabs,
#' with decimal commas where that cannot be misread).
#'
#' The page leads with the answer: the dissociation's verdict, or the result
#' in a sentence, then a table of the tests (p-value, effect size and
#' percentage of the control population more extreme, each with its
#' interval), the plot and the sentence to report it; the printed result
#' follows as details. A form that cannot be run shows one message, in the
#' form's own words, where the result would be.
#'
#' The result is computed with `set.seed(seed)` followed by the test on the
#' form's inputs, so it prints as the console's for the same seed. Scores
#' from a file or typed in reach the test as a data frame named `controls`
#' (the columns picked, tasks then covariates, and the rows complete in
#' them), and the patient's scores as a vector named after those columns:
#' the printed result is the console's for `controls <- read.csv(file)` and
#' the same call (`read.csv2()` for semicolons, `read.delim()` for tabs;
#' with the tasks picked in another order than the file's, `read.csv(file)`
#' of the columns picked, in that order), with a note naming an uploaded
#' file at the end of the `data` line (`"; controls from scores.csv"`).
#' Summary statistics with covariates reach the test named, the tasks as
#' `task1` and `task2`: for a dissociation,
#' `dissociation(c(task1 = 22, task2 = 37, age = 58, education = 14),
#' mean = c(task1 = ..., task2 = ..., age = ..., education = ...),
#' sd = c(...), r = <the matrix, its rows and columns so named>, n = 24,
#' covariates = c("age", "education"), ...)`; a deficit has `task1` alone.
#' A series of patients from summary statistics takes the names of the
#' tasks from its file's first two columns of scores besides the
#' covariates. A result is recomputed whenever an input
#' changes. The "Share" button gives a URL that reopens the app with the
#' same inputs (uploaded files are not part of it; typed scores are), and the
#' download button saves the result's figures as CSV.
#'
#' @section The inputs of a link:
#' A shared link (`?_inputs_&mode="deficit"&case1=36&...`, each value in
#' JSON) names the inputs by these ids: `mode`; the patient's `case1`,
#' `case2` and, per covariate, `case_<covariate>` (any character but a
#' letter, digit or underscore of its name as `_`); `source` (`"summary"`,
#' `"file"` or `"text"`); the summary statistics `mean1`, `mean2`, `sd1`,
#' `sd2`, `r`, `n`, and with covariates `covariate_names` (their names,
#' separated by commas), per covariate `mean_<covariate>` and
#' `sd_<covariate>` (named as `case_<covariate>` is), and `r_matrix` (the
#' correlation matrix as typed, which then stands in for `r`); the typed
#' scores `controls_text` and the columns picked, `task1`, `task2`,
#' `covariates`; `method` (`"bayes"` or `"t"` for a
#' deficit, `"bayes"` or `"frequentist"` for a dissociation), `standardized`,
#' `prior`, `alternative`, `deficit1`, `deficit2` (`"lower"`, `"higher"`),
#' `alpha`, `conf_level`, `nsim` and `seed`.
#'
#' @return A Shiny app object: `shiny::runApp(diff_test_app())` serves it,
#'   and printing it at the console runs it.
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   shiny::runApp(diff_test_app())
#' }
#' @export
diff_test_app <- function() {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    stop("diff_test_app() needs the shiny package: install it with ",
         "install.packages(\"shiny\") (on Debian: apt install r-cran-shiny).", call. = FALSE)
  }
  shiny::shinyApp(app_ui, app_server, enableBookmarking = "url")
}

# The form's defaults: the example data's case and its controls' summary
# statistics, rounded as a report would give them.
app_defaults <- list(case1 = 36, case2 = 53, mean1 = 47.29, mean2 = 48.71, sd1 = 10.59,
                     sd2 = 8.51, r = 0.642, n = 28, conf_level = 0.95, nsim = 100000, seed = 1,
                     alpha = 0.05)

# The example controls as the typed scores start out.
app_default_controls <- function() {
  x <- kestrium::memory_controls
  paste(c(paste(names(x), collapse = ","), do.call(paste, c(unname(as.list(x)), sep = ","))),
        collapse = "\n")
}

app_modes <- c("Is a difference between two scores unusual?" = "difference",
               "Is one score a deficit?" = "deficit",
               "Deficits and dissociations on two tasks" = "dissociation")

# The form's labels; a message names an input by its label's first words
# (these), which the form shows in bold.
app_labels <- c(
  case1 = "Patient: score on task 1", case2 = "Patient: score on task 2",
  mean1 = "Control sample: mean on task 1", mean2 = "Control sample: mean on task 2",
  sd1 = "Control sample: standard deviation on task 1",
  sd2 = "Control sample: standard deviation on task 2",
  r = "Control sample: correlation between the tasks", n = "Control sample: number of controls",
  controls_file = "Control sample: a file of their scores",
  controls_text = "Control sample: their scores",
  covariate_names = "Covariates' names", r_matrix = "Control sample: correlation matrix",
  task1 = "Task 1: the column", task2 = "Task 2: the column", covariates = "Covariates",
  method = "Method", deficit1 = "Deficit on task 1", deficit2 = "Deficit on task 2",
  alpha = "Significance level (alpha)", conf_level = "Interval level",
  nsim = "Monte Carlo draws", seed = "Random seed", patients_file = "Patients"
)

app_method_choices <- function(mode) {
  if (identical(mode, "dissociation")) {
    c("Bayesian tests" = "bayes",
      "Frequentist: modified t-tests and the revised standardized difference test" = "frequentist")
  } else {
    c("Bayesian test" = "bayes", "Modified t-test (classical)" = "t")
  }
}

app_alternative_choices <- function(mode) {
  if (identical(mode, "deficit")) {
    c("Lower than the controls' (a deficit)" = "less",
      "Higher than the controls'" = "greater",
      "Unusual in either direction" = "two.sided")
  } else {
    c("Unusual in either direction" = "two.sided",
      "Task 1 minus task 2 lower than in controls" = "less",
      "Task 1 minus task 2 higher than in controls" = "greater")
  }
}

app_default_alternative <- function(mode) if (identical(mode, "deficit")) "less" else "two.sided"

# The prior's choices, the one recommended for the statistic so labelled.
app_prior_choices <- function(standardized) {
  recommended <- if (isTRUE(standardized)) "matching" else "standard"
  labels <- c(matching = "Matching", standard = "Standard", calibrated = "Calibrated")
  labels[recommended] <- paste(labels[recommended], "(recommended)")
  stats::setNames(names(labels), labels)
}

# Whether the statistic is the difference of z-scores: always in a
# dissociation, by the tick box otherwise.
app_z_scores <- function(mode, standardized) identical(mode, "dissociation") || isTRUE(standardized)

# The browser's conditions for the parts of the form each mode uses.
app_js <- local({
  summary_covariates <- "/[^\\s,;]/.test(input.covariate_names || '')"
  covariates <- sprintf(paste0("(input.source == 'summary' ? %s : ",
                               "!!(input.covariates && input.covariates.length > 0))"),
                        summary_covariates)
  bayes_difference <- sprintf(paste0("(input.mode == 'difference' || (input.mode == 'dissociation'",
                                     " && (input.method == 'bayes' || %s)))"), covariates)
  list(two = "input.mode != 'deficit'", raw = "input.source != 'summary'",
       summary_covariates = summary_covariates,
       r = sprintf("input.mode != 'deficit' && !%s", summary_covariates),
       bayes_difference = bayes_difference,
       draws = sprintf("(%s || (input.mode == 'deficit' && input.method == 'bayes'))",
                       bayes_difference),
       plot = "!(input.mode == 'deficit' && input.method == 't')")
})

app_css <- "
.app-message { color: #a94442; font-weight: bold; font-size: 110%; }
#verdict, #sentence { margin-top: 4px; line-height: 1.4; }
#verdict:empty, #sentence:empty { margin: 0; }
#tests table { margin-top: 6px; }
#verdict { font-weight: 500; }
details.app-details > summary { display: list-item; cursor: pointer; font-weight: bold; margin: 8px 0; }
"

app_ui <- function(request) {
  d <- app_defaults
  num <- function(id, label, value, ...) shiny::numericInput(id, label, value, ...)
  mode <- shiny::restoreInput("mode", "difference")
  if (!isTRUE(mode %in% app_modes)) mode <- "difference"
  standardized <- shiny::restoreInput("standardized", TRUE)
  # The column choices of a restored link's typed scores.
  typed <- shiny::restoreInput("controls_text", app_default_controls())
  table <- tryCatch(read_scores_table(text_lines(typed), "The typed scores"),
                    error = function(e) NULL)
  header <- names(table)
  picks <- app_default_picks(table)
  js <- app_js
  shiny::fluidPage(
    shiny::tags$head(shiny::tags$style(shiny::HTML(app_css))),
    shiny::titlePanel("One patient against a control sample",
                      windowTitle = "kestrium: single-case tests"),
    shiny::sidebarLayout(
      shiny::sidebarPanel(
        shiny::radioButtons("mode", "The question", app_modes, selected = "difference"),
        shiny::h4("The patient"),
        num("case1", app_labels[["case1"]], d$case1),
        shiny::conditionalPanel(js$two, num("case2", app_labels[["case2"]], d$case2)),
        shiny::uiOutput("case_covariates"),
        shiny::h4("The control sample"),
        shiny::radioButtons("source", "Give the controls as",
                            c("Summary statistics" = "summary", "A file of their scores" = "file",
                              "Their scores, typed in" = "text")),
        shiny::conditionalPanel(
          "input.source == 'summary'",
          num("mean1", app_labels[["mean1"]], d$mean1),
          shiny::conditionalPanel(js$two, num("mean2", app_labels[["mean2"]], d$mean2)),
          num("sd1", app_labels[["sd1"]], d$sd1, min = 0),
          shiny::conditionalPanel(js$two, num("sd2", app_labels[["sd2"]], d$sd2, min = 0)),
          shiny::conditionalPanel(
            js$r, num("r", app_labels[["r"]], d$r, min = -1, max = 1, step = 0.01)),
          num("n", app_labels[["n"]], d$n, min = 3, step = 1),
          shiny::textInput("covariate_names",
                           paste(app_labels[["covariate_names"]],
                                 "(optional: the scores depend on them; separated by commas,",
                                 "e.g. age, education)"), ""),
          shiny::uiOutput("summary_covariates"),
          shiny::conditionalPanel(
            js$summary_covariates,
            shiny::textAreaInput("r_matrix", app_r_matrix_label(mode), "", rows = 4),
            shiny::uiOutput("r_matrix_help")
          )
        ),
        shiny::conditionalPanel(
          "input.source == 'file'",
          shiny::fileInput("controls_file",
                           paste(app_labels[["controls_file"]],
                                 "(CSV, ; or tab-separated, with a header)"),
                           accept = c(".csv", ".tsv", ".txt", "text/csv",
                                      "text/tab-separated-values"))
        ),
        shiny::conditionalPanel(
          "input.source == 'text'",
          shiny::textAreaInput("controls_text",
                               paste(app_labels[["controls_text"]],
                                     "(a header line, then one control per line)"),
                               app_default_controls(), rows = 8)
        ),
        shiny::conditionalPanel(
          js$raw,
          shiny::selectInput("task1", app_labels[["task1"]], header, selected = picks[1L]),
          shiny::conditionalPanel(
            js$two, shiny::selectInput("task2", app_labels[["task2"]], header,
                                       selected = picks[2L])),
          shiny::selectizeInput("covariates", paste(app_labels[["covariates"]],
                                                    "(columns the scores depend on)"),
                                setdiff(header, picks), multiple = TRUE,
                                options = list(placeholder = "none")),
          shiny::uiOutput("preview")
        ),
        shiny::h4("The test"),
        shiny::conditionalPanel(
          "input.mode != 'difference'",
          shiny::selectInput("method", app_labels[["method"]], app_method_choices(mode))
        ),
        shiny::conditionalPanel(
          "input.mode == 'difference'",
          shiny::checkboxInput("standardized", "Compare z-scores (untick to compare raw scores)",
                               TRUE)
        ),
        shiny::conditionalPanel(
          js$bayes_difference,
          shiny::selectInput("prior", "Prior of the difference test",
                             app_prior_choices(app_z_scores(mode, standardized)),
                             selected = "matching")
        ),
        shiny::conditionalPanel(
          "input.mode != 'dissociation'",
          shiny::selectInput("alternative", "Alternative", app_alternative_choices(mode),
                             selected = app_default_alternative(mode))
        ),
        shiny::conditionalPanel(
          "input.mode == 'dissociation'",
          shiny::selectInput("deficit1", paste(app_labels[["deficit1"]], "is a score"),
                             c("Lower than the controls'" = "lower",
                               "Higher than the controls'" = "higher")),
          shiny::selectInput("deficit2", paste(app_labels[["deficit2"]], "is a score"),
                             c("Lower than the controls'" = "lower",
                               "Higher than the controls'" = "higher")),
          num("alpha", app_labels[["alpha"]], d$alpha, min = 0.001, max = 0.5, step = 0.01)
        ),
        num("conf_level", paste(app_labels[["conf_level"]], "(credible or confidence)"),
            d$conf_level, min = 0.5, max = 0.999, step = 0.01),
        shiny::conditionalPanel(
          js$draws,
          num("nsim", app_labels[["nsim"]], d$nsim, min = 1000, step = 1000),
          num("seed", paste(app_labels[["seed"]], "(the same seed gives the same result)"),
              d$seed, step = 1)
        ),
        shiny::bookmarkButton("Share: a link to these inputs"),
        shiny::downloadButton("download", "Download the result (CSV)")
      ),
      shiny::mainPanel(
        shiny::textOutput("verdict", container = shiny::h4),
        shiny::textOutput("sentence", container = shiny::h4),
        shiny::div(class = "app-message", shiny::textOutput("message")),
        shiny::div(class = "text-warning app-notes", shiny::uiOutput("notes")),
        shiny::tableOutput("tests"),
        shiny::conditionalPanel(js$plot, shiny::plotOutput("plot", height = "380px")),
        shiny::p(shiny::textOutput("report")),
        shiny::tags$details(
          class = "app-details",
          shiny::tags$summary("The printed result (as at the console)"),
          shiny::verbatimTextOutput("result")
        ),
        shiny::conditionalPanel(
          "input.mode == 'dissociation'",
          shiny::hr(),
          shiny::h4("A series of patients"),
          shiny::fileInput("patients_file",
                           paste(app_labels[["patients_file"]],
                                 "(CSV: one patient per row, a column per task and covariate,",
                                 "a first column of patient ids optional)"),
                           accept = c(".csv", ".tsv", ".txt", "text/csv",
                                      "text/tab-separated-values")),
          shiny::div(class = "app-message", shiny::textOutput("series_message")),
          shiny::p(shiny::textOutput("series_summary")),
          shiny::tableOutput("series"),
          shiny::conditionalPanel("output.series_ready",
                                  shiny::downloadButton("series_download",
                                                        "Download the verdicts (CSV)"))
        )
      )
    )
  )
}

# The task columns picked; a pick not (or not yet) among the table's columns
# falls to the first columns of numbers.
app_tasks <- function(input, table, two = TRUE) {
  header <- names(table)
  defaults <- c(app_default_picks(table), header)
  task1 <- if (isTRUE(input$task1 %in% header)) input$task1 else defaults[1L]
  if (!two) return(task1)
  task2 <- if (isTRUE(input$task2 %in% header)) input$task2 else setdiff(defaults, task1)[1L]
  c(task1, task2)
}

# The input id of the patient's value on a covariate (`prefix` "case"), or
# of the controls' mean or SD on it ("mean", "sd").
app_covariate_id <- function(covariate, prefix = "case") {
  paste0(prefix, "_", gsub("[^A-Za-z0-9_]", "_", covariate))
}

# ---- Covariates from summary statistics ----------------------------------

# The tasks' names in a test from summary statistics with covariates: the
# names of the case's scores and of the statistics, as at the console.
app_summary_tasks <- function(two = TRUE) if (two) c("task1", "task2") else "task1"

app_r_matrix_label <- function(mode) {
  sprintf(paste0("%s of %s and the covariates, in that order (the lower triangle, 1s on its ",
                 "diagonal, or the full matrix: a row per line, the numbers separated by ",
                 "spaces or commas)"),
          app_labels[["r_matrix"]], if (identical(mode, "deficit")) "task 1" else "task 1, task 2")
}

# The covariates named in the form, separated by commas (or semicolons):
# their names, or a message saying what to mend.
app_covariate_names <- function(text) {
  label <- app_labels[["covariate_names"]]
  x <- trimws(unlist(strsplit(paste(as.character(text), collapse = ","), "[,;]")))
  x <- x[nzchar(x)]
  bad <- x[x != make.names(x)]
  if (length(bad)) {
    return(simpleError(sprintf(paste0("%s: \"%s\" cannot name a covariate; use letters, digits, ",
                                      "dots and underscores, beginning with a letter (e.g. %s)."),
                               label, bad[1L], make.names(bad[1L]))))
  }
  if (anyDuplicated(x)) {
    return(simpleError(sprintf("%s: %s is named twice.", label, x[anyDuplicated(x)])))
  }
  taken <- intersect(x, app_summary_tasks())
  if (length(taken)) {
    return(simpleError(sprintf("%s: %s names a task; give the covariate another name.", label,
                               taken[1L])))
  }
  ids <- app_covariate_id(x)
  if (anyDuplicated(ids)) {
    twin <- x[ids == ids[anyDuplicated(ids)]]
    return(simpleError(sprintf("%s: %s and %s are too alike for the form; rename one.", label,
                               twin[1L], twin[2L])))
  }
  x
}

# The correlation matrix typed in: the lower triangle (its diagonal of 1s
# included) or the full matrix, a row per line, the numbers separated by
# spaces, commas, semicolons or tabs. A comma is a decimal comma when
# semicolons or tabs separate the numbers, or when only that reading gives
# a matrix of the right size; a text that two readings make into two
# different correlation matrices is refused. `vars` names the rows and
# columns, in order. Returns the matrix, or a message in the form's words.
app_correlations <- function(text, vars) {
  label <- app_labels[["r_matrix"]]
  p <- length(vars)
  shown <- sub("^task([12])$", "task \\1", vars)
  order <- app_list(shown)
  lines <- trimws(text_lines(text))
  lines <- lines[nzchar(lines)]
  fail <- function(...) simpleError(sprintf(...))
  if (!length(lines)) {
    return(fail("%s is empty: give the correlations of %s, in that order.", label, order))
  }
  text <- paste(lines, collapse = "\n")
  # Each reading: the separators, and whether a comma is a decimal comma.
  readings <- if (grepl("[;\t]", text)) {
    list(list("[[:space:];]+", TRUE))
  } else if (grepl(",", text, fixed = TRUE)) {
    list(list("[[:space:],]+", FALSE), list("[[:space:]]+", TRUE))
  } else {
    list(list("[[:space:]]+", FALSE))
  }
  read <- lapply(readings, function(rd) {
    tokens <- lapply(strsplit(lines, rd[[1L]]), function(t) t[nzchar(t)])
    values <- lapply(tokens, as_numbers, decimal_comma = rd[[2L]])
    counts <- lengths(values)
    bad <- NULL
    for (i in seq_along(values)) {
      j <- which(is.na(values[[i]]))
      if (length(j)) {
        bad <- list(row = i, token = tokens[[i]][j[1L]])
        break
      }
    }
    shape <- if (length(counts) != p) NA_character_ else if (all(counts == seq_len(p))) "lower" else
      if (all(counts == p)) "full" else NA_character_
    x <- NULL
    if (is.null(bad) && !is.na(shape)) {
      x <- matrix(0, p, p)
      if (shape == "lower") {
        x[upper.tri(x, diag = TRUE)] <- unlist(values)  # row by row into the transpose
        x <- t(x)
        x[upper.tri(x)] <- t(x)[upper.tri(x)]
      } else {
        x <- matrix(unlist(values), p, p, byrow = TRUE)
      }
      dimnames(x) <- list(vars, vars)
    }
    list(bad = bad, counts = counts, x = x,
         problem = if (is.null(x)) NULL else app_correlation_problem(x, shown, label))
  })
  fits <- Filter(function(r) !is.null(r$x), read)
  if (!length(fits)) {
    numbers <- Filter(function(r) is.null(r$bad), read)
    if (!length(numbers)) {
      bad <- read[[1L]]$bad
      return(fail("%s: row %d holds \"%s\", which is not a number.", label, bad$row, bad$token))
    }
    counts <- numbers[[1L]]$counts
    return(fail(paste0("%s must be the lower triangle (%d rows, of %s numbers) or the full ",
                       "matrix (%d rows of %d numbers) of the correlations of %s, in that ",
                       "order; it has %s."),
                label, p, app_list(seq_len(p)), p, p, order,
                if (length(counts) == 1L) sprintf("1 row, of %d numbers", counts) else
                  sprintf("%d rows, of %s numbers", length(counts), app_list(counts))))
  }
  valid <- Filter(function(r) is.null(r$problem), fits)
  if (!length(valid)) return(simpleError(fits[[1L]]$problem))
  if (length(valid) > 1L && !identical(valid[[1L]]$x, valid[[2L]]$x)) {
    return(fail(paste0("%s reads two ways, with commas between the numbers or as decimal commas: ",
                       "write the decimals with points, or separate the numbers with spaces only."),
                label))
  }
  valid[[1L]]$x
}

# What stops a matrix from being a correlation matrix, in the form's words
# (NULL when nothing does); the tolerances are check_correlation_matrix()'s.
app_correlation_problem <- function(x, vars, label) {
  pair <- function(i, j) sprintf("%s and %s", vars[i], vars[j])
  d <- which(abs(diag(x) - 1) > 1e-8)
  if (length(d)) {
    return(sprintf("%s must have 1s on its diagonal; row %d (%s) has %s there.", label, d[1L],
                   vars[d[1L]], format(x[d[1L], d[1L]])))
  }
  asym <- which(abs(x - t(x)) > 1e-8 & lower.tri(x), arr.ind = TRUE)
  if (nrow(asym)) {
    i <- asym[1L, 1L]
    j <- asym[1L, 2L]
    return(sprintf(paste0("%s is not symmetric: the correlation of %s is %s in row %d and %s ",
                          "in row %d."), label, pair(j, i), format(x[i, j]), i, format(x[j, i]), j))
  }
  off <- which(abs(x) >= 1 & lower.tri(x), arr.ind = TRUE)
  if (nrow(off)) {
    i <- off[1L, 1L]
    j <- off[1L, 2L]
    return(sprintf("%s: the correlation of %s must be strictly between -1 and 1, not %s.", label,
                   pair(j, i), format(x[i, j])))
  }
  s <- (x + t(x)) / 2
  if (!(min(eigen(s, symmetric = TRUE, only.values = TRUE)$values) > 1e-10)) {
    return(sprintf(paste0("%s is not positive definite: no sample can have these correlations ",
                          "together; check the entries."), label))
  }
  NULL
}

# "a, b and c".
app_list <- function(x) {
  x <- as.character(x)
  if (length(x) < 2L) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

# The columns a test of two tasks takes by default: the first two columns
# of numbers (any columns, if there are fewer).
app_default_picks <- function(table) {
  if (is.null(table) || !ncol(table)) return(c(NA_character_, NA_character_))
  numeric <- names(table)[vapply(table, numbers_like, TRUE)]
  c(numeric, setdiff(names(table), numeric), NA_character_, NA_character_)[1:2]
}

app_server <- function(input, output, session) {
  shiny::setBookmarkExclude(c("controls_file", "patients_file", "download", "series_download"))

  # The "recommended" label follows the statistic; a change of statistic
  # selects its recommended prior, a restored link keeps its own.
  last_statistic <- NULL
  shiny::observe({
    z <- app_z_scores(input$mode, input$standardized)
    if (is.null(last_statistic)) {
      last_statistic <<- z
      return()
    }
    if (identical(z, last_statistic)) return()
    last_statistic <<- z
    shiny::updateSelectInput(session, "prior", choices = app_prior_choices(z),
                             selected = if (z) "matching" else "standard")
  })
  # Each mode has its own methods and alternatives; a change of mode selects
  # its defaults, a restored link keeps its own.
  shiny::observeEvent(input$mode, {
    mode <- input$mode
    method <- shiny::isolate(input$method)
    methods <- app_method_choices(mode)
    shiny::updateSelectInput(session, "method", choices = methods,
                             selected = if (isTRUE(method %in% methods)) method else "bayes")
    shiny::updateSelectInput(session, "alternative", choices = app_alternative_choices(mode),
                             selected = app_default_alternative(mode))
  }, ignoreInit = TRUE)

  # The controls' scores, from the file or typed in: the table as read, and
  # the file's name.
  raw <- shiny::reactive({
    source <- input$source
    if (identical(source, "file")) {
      file <- input$controls_file
      if (is.null(file)) return(NULL)
      tryCatch(list(table = read_scores_table(read_lines(file$datapath), "The file"),
                    name = file$name, what = "The file"),
               error = function(e) e)
    } else if (identical(source, "text")) {
      tryCatch(list(table = read_scores_table(text_lines(input$controls_text), "The typed scores"),
                    name = NULL, what = "The typed scores"),
               error = function(e) e)
    } else {
      NULL
    }
  })

  # The column choices follow the table's header: picks still in it stay,
  # others fall to the first columns of numbers; the covariates' choices
  # are the columns that are not tasks.
  last_header <- NULL
  shiny::observe({
    r <- raw()
    if (is.null(r) || inherits(r, "error")) return()
    header <- names(r$table)
    if (identical(header, last_header)) return()
    last_header <<- header
    shiny::isolate({
      defaults <- c(app_default_picks(r$table), header)
      keep <- function(v, default) if (isTRUE(v %in% header)) v else default
      task1 <- keep(input$task1, defaults[1L])
      task2 <- keep(input$task2, setdiff(defaults, task1)[1L])
      shiny::updateSelectInput(session, "task1", choices = header, selected = task1)
      shiny::updateSelectInput(session, "task2", choices = header, selected = task2)
      update_covariates(header, c(task1, if (!identical(input$mode, "deficit")) task2))
    })
  })
  shiny::observeEvent(list(input$task1, input$task2, input$mode), {
    r <- raw()
    if (is.null(r) || inherits(r, "error")) return()
    update_covariates(names(r$table),
                      c(input$task1, if (!identical(input$mode, "deficit")) input$task2))
  }, ignoreInit = TRUE)
  update_covariates <- function(header, tasks) {
    covs <- setdiff(header, tasks)
    chosen <- intersect(as.character(shiny::isolate(input$covariates)), covs)
    shiny::updateSelectizeInput(session, "covariates", choices = covs, selected = chosen)
  }

  # The patient's scores are labelled with the task columns picked.
  shiny::observe({
    r <- raw()
    tasks <- if (!is.null(r) && !inherits(r, "error")) app_tasks(input, r$table) else c(NA, NA)
    for (j in 1:2) {
      id <- paste0("case", j)
      label <- if (is.na(tasks[j])) app_labels[[id]] else sprintf("%s (%s)", app_labels[[id]], tasks[j])
      shiny::updateNumericInput(session, id, label = label)
    }
  })

  # The covariates: the columns picked, or those named with the summary
  # statistics.
  covariates <- shiny::reactive({
    if (identical(input$source, "summary")) {
      names <- app_covariate_names(input$covariate_names)
      return(if (inherits(names, "error")) character(0) else names)
    }
    as.character(input$covariates)
  })
  # With summary statistics, each covariate's mean and SD in the controls;
  # the correlation matrix's label and help follow the mode and the names.
  output$summary_covariates <- shiny::renderUI({
    if (!identical(input$source, "summary")) return(NULL)
    covs <- covariates()
    if (!length(covs)) return(NULL)
    field <- function(prefix, cv, label, ...) {
      id <- app_covariate_id(cv, prefix)
      value <- shiny::isolate(input[[id]])
      shiny::numericInput(id, label, if (is.null(value)) NA else value, ...)
    }
    shiny::tagList(lapply(covs, function(cv) {
      shiny::tagList(field("mean", cv, paste("Control sample: mean on", cv)),
                     field("sd", cv, paste("Control sample: standard deviation on", cv), min = 0))
    }))
  })
  shiny::observeEvent(input$mode, {
    shiny::updateTextAreaInput(session, "r_matrix", label = app_r_matrix_label(input$mode))
  }, ignoreInit = TRUE)
  output$r_matrix_help <- shiny::renderUI({
    covs <- covariates()
    if (!identical(input$source, "summary") || !length(covs)) return(NULL)
    vars <- c(if (identical(input$mode, "deficit")) "task 1" else c("task 1", "task 2"), covs)
    p <- length(vars)
    shiny::helpText(sprintf(paste0("Rows and columns: %s. The lower triangle has %d rows, of %s ",
                                   "numbers; the full matrix %d rows of %d."),
                            paste(vars, collapse = ", "), p, app_list(seq_len(p)), p, p))
  })
  output$case_covariates <- shiny::renderUI({
    covs <- covariates()
    if (!length(covs)) return(NULL)
    shiny::tagList(lapply(covs, function(cv) {
      id <- app_covariate_id(cv)
      value <- shiny::isolate(input[[id]])
      shiny::numericInput(id, paste("Patient:", cv), if (is.null(value)) NA else value)
    }))
  })

  output$preview <- shiny::renderUI({
    r <- raw()
    if (is.null(r)) return(shiny::helpText("No file yet."))
    # A table that cannot be read says so where the result would be.
    if (inherits(r, "error")) return(NULL)
    tasks <- app_tasks(input, r$table, !identical(input$mode, "deficit"))
    columns <- unique(c(tasks, covariates()))
    picked <- tryCatch(pick_scores(r$table, columns), error = function(e) NULL)
    read <- if (is.null(picked)) {
      sprintf("Read %d rows; columns %s.", nrow(r$table), paste(names(r$table), collapse = ", "))
    } else {
      sprintf("Read %d controls%s.", nrow(picked$scores),
              if (picked$dropped > 0) sprintf("; %d incomplete rows dropped", picked$dropped) else "")
    }
    shiny::tagList(
      shiny::helpText(read),
      if (identical(input$source, "file")) shiny::tableOutput("preview_table")
    )
  })
  output$preview_table <- shiny::renderTable({
    r <- raw()
    if (is.null(r) || inherits(r, "error")) return(NULL)
    utils::head(r$table, 6)
  })

  settings <- shiny::debounce(shiny::reactive(app_settings(input, raw(), covariates())), 400)
  series_settings <- shiny::debounce(
    shiny::reactive(app_settings(input, raw(), covariates(), series = TRUE)), 400)

  result <- shiny::reactive({
    s <- settings()
    if (is.character(s)) return(simpleError(s))
    shiny::withProgress(message = "Running the tests", value = 0.5, app_run(s))
  })
  # The result when there is one; otherwise the output stays empty (the
  # message is shown once, above).
  ok_result <- function() {
    res <- result()
    shiny::req(!inherits(res, "error"))
    res
  }

  output$message <- shiny::renderText({
    res <- result()
    if (inherits(res, "error")) conditionMessage(res) else ""
  })
  output$verdict <- shiny::renderText({
    res <- result()
    if (inherits(res, "dissociation")) verdict_sentence(res) else ""
  })
  output$sentence <- shiny::renderText({
    res <- result()
    if (inherits(res, "error") || inherits(res, "dissociation")) "" else result_sentence(res)
  })
  output$notes <- shiny::renderUI({
    res <- result()
    if (inherits(res, "error") || !length(attr(res, "notes"))) return(NULL)
    shiny::tagList(lapply(attr(res, "notes"), shiny::p))
  })
  output$tests <- shiny::renderTable(app_tests_table(ok_result()), align = "l")
  output$plot <- shiny::renderPlot({
    res <- ok_result()
    shiny::req(!identical(res$test, "t"))
    plot(res)
  })
  output$report <- shiny::renderText({
    res <- result()
    if (inherits(res, "error")) "" else reporting_sentence(res)
  })
  output$result <- shiny::renderPrint(print(ok_result()))
  shiny::outputOptions(output, "result", suspendWhenHidden = FALSE)
  output$download <- shiny::downloadHandler(
    filename = function() "kestrium-result.csv",
    content = function(file) {
      utils::write.csv(result_figures(ok_result()), file, row.names = FALSE)
    }
  )

  # A series: the same controls and settings, one patient per row of the file.
  series <- shiny::reactive({
    file <- input$patients_file
    if (is.null(file) || !identical(input$mode, "dissociation")) return(NULL)
    s <- series_settings()
    if (is.character(s)) {
      return(simpleError(paste("The series runs once the form can be run:", s)))
    }
    shiny::withProgress(message = "Analysing the series", value = 0.5,
                        app_run_series(s, file$datapath, file$name))
  })
  ok_series <- function() {
    x <- series()
    shiny::req(!is.null(x), !inherits(x, "error"))
    x
  }
  output$series_message <- shiny::renderText({
    x <- series()
    if (inherits(x, "error")) conditionMessage(x) else ""
  })
  output$series_ready <- shiny::reactive({
    x <- series()
    !is.null(x) && !inherits(x, "error")
  })
  shiny::outputOptions(output, "series_ready", suspendWhenHidden = FALSE)
  output$series_summary <- shiny::renderText(series_summary(ok_series()))
  output$series <- shiny::renderTable(series_shown(ok_series()), rownames = TRUE, align = "l")
  output$series_download <- shiny::downloadHandler(
    filename = function() "kestrium-verdicts.csv",
    content = function(file) {
      utils::write.csv(series_figures(ok_series()), file, row.names = FALSE)
    }
  )
}

# ---- From the form to the test ------------------------------------------

# A number from the form: NA when the field is empty. A restored URL gives
# whole numbers as integers: as doubles, the result (its data name
# included) is the console's for the same numbers.
app_number <- function(x) {
  if (is.null(x) || length(x) != 1L || !is.numeric(x) || !is.finite(x)) NA_real_ else as.double(x)
}

# The test's function and arguments from the form, with the labels of the
# inputs that fill each argument; or a message saying what to mend.
# `series = TRUE` leaves out the patient, whom a series gives row by row.
app_settings <- function(input, raw, covariates = character(0), series = FALSE) {
  mode <- input$mode
  if (!isTRUE(mode %in% app_modes)) mode <- "difference"
  two <- mode != "deficit"
  source <- input$source
  if (!isTRUE(source %in% c("summary", "file", "text"))) source <- "summary"
  method <- input$method
  if (mode == "difference" || !isTRUE(method %in% app_method_choices(mode))) method <- "bayes"
  if (source == "summary") {
    covariates <- app_covariate_names(input$covariate_names)
    if (inherits(covariates, "error")) return(conditionMessage(covariates))
  }
  summary_covariates <- source == "summary" && length(covariates) > 0L
  draws <- mode == "difference" || method == "bayes" ||
    (mode == "dissociation" && length(covariates) > 0L)

  # The numbers the form shows for this mode, in the form's order.
  shown <- c(if (!series) c("case1", if (two) "case2"),
             if (source == "summary") {
               c("mean1", if (two) "mean2", "sd1", if (two) "sd2",
                 if (two && !summary_covariates) "r", "n")
             },
             if (mode == "dissociation") "alpha", "conf_level", if (draws) c("nsim", "seed"))
  values <- lapply(stats::setNames(shown, shown), function(id) app_number(input[[id]]))
  for (id in shown) {
    if (is.na(values[[id]])) return(sprintf("%s must be a number.", app_labels[[id]]))
  }
  seed <- if (draws) values$seed else app_number(input$seed)
  whole <- function(v) !is.na(v) && v == round(v) && abs(v) <= .Machine$integer.max
  if (draws && !whole(seed)) return(sprintf("%s must be a whole number.", app_labels[["seed"]]))
  if (!whole(seed)) seed <- NA_real_

  args <- list()
  controls <- NULL
  file <- NULL
  tasks <- NULL
  if (source == "summary") {
    case <- if (series) NULL else if (two) c(values$case1, values$case2) else values$case1
    args$mean <- if (two) c(values$mean1, values$mean2) else values$mean1
    args$sd <- if (two) c(values$sd1, values$sd2) else values$sd1
    if (summary_covariates) {
      # Everything named, the tasks task1 (and task2), as the console names them.
      vars <- c(app_summary_tasks(two), covariates)
      names(args$mean) <- names(args$sd) <- app_summary_tasks(two)
      if (!series) {
        names(case) <- app_summary_tasks(two)
        for (cv in covariates) {
          v <- app_number(input[[app_covariate_id(cv)]])
          if (is.na(v)) return(sprintf("Patient: %s must be a number.", cv))
          case[[cv]] <- v
        }
      }
      for (cv in covariates) {
        m <- app_number(input[[app_covariate_id(cv, "mean")]])
        if (is.na(m)) return(sprintf("Control sample: mean on %s must be a number.", cv))
        spread <- app_number(input[[app_covariate_id(cv, "sd")]])
        if (is.na(spread)) {
          return(sprintf("Control sample: standard deviation on %s must be a number.", cv))
        }
        args$mean[[cv]] <- m
        args$sd[[cv]] <- spread
      }
      r <- app_correlations(input$r_matrix, vars)
      if (inherits(r, "error")) return(conditionMessage(r))
      args$r <- r
    } else if (two) {
      args$r <- values$r
    }
    if (!series) args$case <- case
    args$n <- values$n
    args <- args[c(if (!series) "case", "mean", "sd", if (!is.null(args$r)) "r", "n")]
  } else {
    if (is.null(raw)) {
      return("Upload a file of the controls' scores, or give summary statistics.")
    }
    if (inherits(raw, "error")) return(conditionMessage(raw))
    if (ncol(raw$table) < (if (two) 2L else 1L)) {
      return(sprintf("%s must have two columns of scores (task 1, then task 2); it has %d.",
                     raw$what, ncol(raw$table)))
    }
    tasks <- app_tasks(input, raw$table, two)
    if (two && tasks[1L] == tasks[2L]) {
      return(sprintf("%s and %s must be different columns.", app_labels[["task1"]],
                     app_labels[["task2"]]))
    }
    covariates <- setdiff(covariates, tasks)
    picked <- tryCatch(pick_scores(raw$table, c(tasks, covariates)), error = function(e) e)
    if (inherits(picked, "error")) return(conditionMessage(picked))
    if (!series) {
      case <- stats::setNames(if (two) c(values$case1, values$case2) else values$case1, tasks)
      for (cv in covariates) {
        v <- app_number(input[[app_covariate_id(cv)]])
        if (is.na(v)) return(sprintf("Patient: %s must be a number.", cv))
        case[[cv]] <- v
      }
      args$case <- case
    }
    controls <- picked$scores
    args$controls <- quote(controls)
    file <- raw$name
  }
  if (length(covariates)) args$covariates <- covariates

  if (mode == "difference") {
    fun <- bayes_diff_test
    args <- c(args, list(standardized = isTRUE(input$standardized),
                         prior = app_prior(input$prior, isTRUE(input$standardized)),
                         alternative = app_alternative(input$alternative, mode),
                         conf.level = values$conf_level, nsim = values$nsim, progress = FALSE))
  } else if (mode == "deficit") {
    fun <- deficit_test
    args <- c(args, list(method = method, alternative = app_alternative(input$alternative, mode),
                         conf.level = values$conf_level),
              if (method == "bayes") list(nsim = values$nsim), list(progress = FALSE))
  } else {
    fun <- dissociation
    deficit <- c(app_deficit(input$deficit1), app_deficit(input$deficit2))
    args <- c(args, list(method = method, deficit = deficit, alpha = values$alpha),
              if (draws) list(prior = app_prior(input$prior, TRUE), nsim = values$nsim),
              list(progress = FALSE))
    if ("conf.level" %in% names(formals(dissociation))) args$conf.level <- values$conf_level
  }
  list(mode = mode, fun = fun, args = args, seed = seed, controls = controls, file = file,
       tasks = tasks, covariates = covariates, conf_level = values$conf_level,
       labels = app_argument_labels(mode, source, file, length(covariates) > 0L))
}

app_prior <- function(prior, standardized) {
  if (isTRUE(prior %in% prior_choices)) prior else resolve_prior(NULL, standardized)
}
app_alternative <- function(alternative, mode) {
  if (isTRUE(alternative %in% c("two.sided", "less", "greater"))) alternative else
    app_default_alternative(mode)
}
app_deficit <- function(x) if (isTRUE(x %in% c("lower", "higher"))) x else "lower"

# The form's words for the analysis functions' arguments, in this mode and
# for this source of the controls.
app_argument_labels <- function(mode, source, file = NULL, covariates = FALSE) {
  two <- mode != "deficit"
  controls <- switch(source,
                     file = sprintf("%s (%s)", app_labels[["controls_file"]],
                                    if (is.null(file)) "" else file),
                     text = app_labels[["controls_text"]],
                     "Control sample")
  case <- if (two) "Patient: scores on tasks 1 and 2" else app_labels[["case1"]]
  if (covariates) case <- paste(case, "and the covariates")
  mean <- if (two) "Control sample: means on tasks 1 and 2" else app_labels[["mean1"]]
  sd <- if (two) "Control sample: standard deviations on tasks 1 and 2" else app_labels[["sd1"]]
  summary_covariates <- covariates && source == "summary"
  if (summary_covariates) {
    mean <- paste0(sub(" mean on", " means on", mean, fixed = TRUE), " and the covariates")
    sd <- paste0(sub(" deviation on", " deviations on", sd, fixed = TRUE), " and the covariates")
  }
  c(case = case,
    controls = controls,
    mean = mean,
    sd = sd,
    r = if (summary_covariates) app_labels[["r_matrix"]] else
      if (source == "summary") app_labels[["r"]] else controls,
    n = app_labels[["n"]],
    covariates = app_labels[[if (source == "summary") "covariate_names" else "covariates"]],
    conf.level = app_labels[["conf_level"]],
    nsim = app_labels[["nsim"]],
    alpha = app_labels[["alpha"]],
    deficit = "Deficit on task 1 or 2")
}

# A message of the analysis functions in the form's words: its argument
# names become the labels of the inputs that give them, and the advice on
# arguments the form sets itself becomes advice on the form.
app_message <- function(msg, labels) {
  for (arg in names(labels)) msg <- gsub(paste0("`", arg, "`"), labels[[arg]], msg, fixed = TRUE)
  priors <- c(matching = "Matching", standard = "Standard", calibrated = "Calibrated")
  for (p in names(priors)) {
    msg <- gsub(sprintf("prior = \"%s\"", p), sprintf("the %s prior", priors[[p]]), msg, fixed = TRUE)
  }
  phrases <- list(
    c("\\(nsim = ([0-9,]+)(, with keep\\.draws = FALSE beyond [0-9,]+)?\\)",
      "(Monte Carlo draws: \\1)"),
    c("With nsim = 1 ", "With 1 Monte Carlo draw "),
    c("use nsim of at least ([0-9,]+)", "use at least \\1 Monte Carlo draws"),
    c("use keep\\.draws = FALSE to summarise them chunk by chunk, or fewer draws",
      "use fewer Monte Carlo draws"),
    c(" \\(or use na\\.rm = TRUE to drop incomplete rows\\)", ""),
    c("\\(standardized = TRUE\\)", "(tick \"Compare z-scores\")"),
    c("nsim = ([0-9,]+)", "Monte Carlo draws = \\1")
  )
  for (ph in phrases) msg <- gsub(ph[1L], ph[2L], msg)
  msg
}

# set.seed(seed), then the test: the console's result for the same inputs,
# with the controls as a data frame named `controls`. Warnings become the
# result's notes and an error the form's message, both in the form's words.
app_run <- function(s) {
  env <- new.env(parent = baseenv())
  env$controls <- s$controls
  notes <- character(0)
  if (!is.na(s$seed)) set.seed(s$seed)
  res <- tryCatch(withCallingHandlers(do.call(s$fun, s$args, envir = env), warning = function(w) {
    notes <<- c(notes, app_message(conditionMessage(w), s$labels))
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(res, "error")) return(simpleError(app_message(conditionMessage(res), s$labels)))
  if (!is.null(s$file)) res$data.name <- paste0(res$data.name, "; controls from ", s$file)
  if (s$mode == "dissociation" && is.null(s$args$conf.level) && !isTRUE(all.equal(s$conf_level, 0.95))) {
    notes <- c(notes, "The dissociation's intervals are 95% intervals whatever the interval level.")
  }
  attr(res, "notes") <- notes
  res
}

# The patients of a series from their file, then set.seed(seed) and
# dissociation() on them: a data frame of verdicts, one row per patient.
app_run_series <- function(s, path, name) {
  patients <- tryCatch(read_patients(read_lines(path), s$tasks, s$covariates),
                       error = function(e) e)
  if (inherits(patients, "error")) return(simpleError(paste0(name, ": ", conditionMessage(patients))))
  args <- s$args
  if (is.null(s$tasks)) {
    # Summary statistics: the patients' two columns of scores name the tasks
    # (the columns read are the tasks, then the covariates).
    args$mean <- stats::setNames(args$mean, names(patients))
    args$sd <- stats::setNames(args$sd, names(patients))
    if (is.matrix(args$r)) dimnames(args$r) <- list(names(patients), names(patients))
  }
  args$case <- quote(patients)
  env <- new.env(parent = baseenv())
  env$controls <- s$controls
  env$patients <- patients
  labels <- s$labels
  labels[["case"]] <- "the scores"
  notes <- character(0)
  if (!is.na(s$seed)) set.seed(s$seed)
  res <- tryCatch(withCallingHandlers(do.call(dissociation, args, envir = env), warning = function(w) {
    notes <<- c(notes, app_message(conditionMessage(w), labels))
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(res, "error")) {
    return(simpleError(paste0(name, ": ", app_message(conditionMessage(res), labels))))
  }
  if (inherits(res, "dissociation")) {
    # A file of one patient.
    one <- series_row(res)
    rownames(one) <- rownames(patients)
    res <- structure(one, class = c("dissociation_series", "data.frame"),
                     method = s$args$method, alpha = s$args$alpha)
  }
  attr(res, "notes") <- notes
  res
}

# ---- Reading tables of scores ---------------------------------------------

read_lines <- function(path) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  if (!all(validUTF8(lines))) lines <- iconv(lines, "latin1", "UTF-8")
  lines
}

text_lines <- function(text) {
  if (is.null(text) || !length(text)) return(character(0))
  strsplit(paste(text, collapse = "\n"), "\r?\n|\r")[[1L]]
}

# A table of scores: a header, then one row per line, the columns separated
# by tabs, semicolons or commas (whichever the header uses, in that order of
# preference; a first line "sep=;" says so too). Every cell is kept as
# text, the column names made syntactic as read.csv() makes them. `what`
# names the table in messages.
read_scores_table <- function(lines, what = "The file") {
  lines <- sub("^\ufeff", "", lines)
  number <- which(nzchar(trimws(lines)))
  lines <- lines[number]
  sep <- NULL
  if (length(lines) && grepl("^sep=.$", lines[1L])) {
    sep <- substr(lines[1L], 5L, 5L)
    lines <- lines[-1L]
    number <- number[-1L]
  }
  if (length(lines) == 0L) stop(what, " is empty.", call. = FALSE)
  if (length(lines) == 1L) stop(what, " has a header but no scores.", call. = FALSE)
  if (is.null(sep)) {
    sep <- if (grepl("\t", lines[1L])) "\t" else if (grepl(";", lines[1L])) ";" else ","
  }
  fields <- utils::count.fields(textConnection(lines), sep = sep, quote = "\"",
                                comment.char = "", blank.lines.skip = FALSE)
  # (a header one short names the rows, as read.table() reads it)
  width <- if (fields[1L] == fields[2L] - 1L) fields[2L] else fields[1L]
  bad <- which(is.na(fields[-1L]) | fields[-1L] != width)
  if (length(bad)) {
    j <- bad[1L] + 1L
    if (is.na(fields[j])) {
      stop(sprintf("%s: line %d cannot be split into values; a quote may be unmatched.", what,
                   number[j]), call. = FALSE)
    }
    stop(sprintf("%s: line %d has %d value%s where the header has %d.", what, number[j],
                 fields[j], if (fields[j] == 1L) "" else "s", width), call. = FALSE)
  }
  x <- utils::read.table(text = lines, header = TRUE, sep = sep, quote = "\"",
                         colClasses = "character", strip.white = TRUE, check.names = TRUE,
                         na.strings = c("", "NA"), comment.char = "")
  attr(x, "decimal.comma") <- sep != ","
  x
}

# The numbers of a column of text; with `decimal_comma`, "1,5" is 1.5.
as_numbers <- function(v, decimal_comma = TRUE) {
  v <- trimws(v)
  if (decimal_comma) {
    comma <- !is.na(v) & grepl("^[-+]?[0-9]*,[0-9]+([eE][-+]?[0-9]+)?$", v)
    v[comma] <- sub(",", ".", v[comma], fixed = TRUE)
  }
  suppressWarnings(as.numeric(v))
}

# A column of scores: at least half of its cells, and one at least, numbers.
numbers_like <- function(v) {
  given <- !is.na(v)
  any(given) && sum(!is.na(as_numbers(v[given]))) >= sum(given) / 2
}

# The named columns of a table as numbers, the rows incomplete in them
# dropped and counted.
pick_scores <- function(table, columns) {
  absent <- setdiff(columns, names(table))
  if (length(absent)) {
    stop(sprintf("The controls' scores have no column %s; their columns are %s.",
                 paste(absent, collapse = ", "), paste(names(table), collapse = ", ")),
         call. = FALSE)
  }
  comma <- !isFALSE(attr(table, "decimal.comma"))
  scores <- lapply(columns, function(col) {
    v <- as_numbers(table[[col]], comma)
    bad <- which(is.na(v) & !is.na(table[[col]]))
    if (length(bad)) {
      stop(sprintf("Column \"%s\" must hold numbers; row %d holds \"%s\".", col, bad[1L],
                   table[[col]][bad[1L]]), call. = FALSE)
    }
    v
  })
  scores <- as.data.frame(stats::setNames(scores, columns), check.names = FALSE)
  complete <- stats::complete.cases(scores)
  scores <- scores[complete, , drop = FALSE]
  rownames(scores) <- NULL
  list(scores = scores, dropped = sum(!complete))
}

# A file of control scores: its first `k` columns of numbers (or the
# `columns` named), incomplete rows dropped and counted.
read_scores_file <- function(path, columns = NULL, k = 2L) {
  table <- read_scores_table(read_lines(path), "The file")
  if (is.null(columns)) {
    numeric <- names(table)[vapply(table, numbers_like, TRUE)]
    columns <- utils::head(c(numeric, setdiff(names(table), numeric)), k)
  }
  if (length(columns) < k) {
    stop(sprintf("The file must have two columns of scores (task 1, then task 2); it has %d.",
                 length(columns)), call. = FALSE)
  }
  c(pick_scores(table, columns), list(table = table))
}

# A series' patients: one per row; the columns named after the controls'
# tasks and covariates (`tasks`, `covariates`), or, for summary statistics
# (`tasks` NULL), the first two columns of scores besides the covariates
# (which are named). The columns read are the tasks, then the covariates.
# A first column that holds
# text, or is headed as ids are (id, patient, case, ...), names the
# patients; otherwise they are numbered.
app_id_header <- "^(x|id|ids|.*_id|patient|case|name|code|subject|participant)s?$"

read_patients <- function(lines, tasks = NULL, covariates = character(0)) {
  table <- read_scores_table(lines, "The patients' file")
  needed <- c(tasks, covariates)
  first <- names(table)[1L]
  ids <- ncol(table) > 1L && !isTRUE(first %in% needed) &&
    (grepl(app_id_header, first, ignore.case = TRUE) ||
       any(is.na(as_numbers(table[[1L]])) & !is.na(table[[1L]])))
  patients <- if (ids) make.unique(ifelse(is.na(table[[1L]]), "", table[[1L]])) else
    as.character(seq_len(nrow(table)))
  rest <- if (ids) table[-1L] else table
  attr(rest, "decimal.comma") <- attr(table, "decimal.comma")
  if (is.null(tasks)) {
    numeric <- setdiff(names(rest)[vapply(rest, numbers_like, TRUE)], covariates)
    if (length(numeric) < 2L) {
      stop(sprintf(paste0("The patients' file must have two columns of scores (task 1, then ",
                          "task 2)%s; it has %d."),
                   if (length(covariates)) " besides the covariates" else "", length(numeric)),
           call. = FALSE)
    }
    needed <- c(numeric[1:2], covariates)
  }
  absent <- setdiff(needed, names(rest))
  if (length(absent)) {
    stop(sprintf("The patients' file has no column %s; its columns are %s.",
                 paste(absent, collapse = ", "), paste(names(table), collapse = ", ")),
         call. = FALSE)
  }
  picked <- tryCatch(pick_scores(rest, needed), error = function(e) {
    stop(sub("^Column", "The patients' file: column", conditionMessage(e)), call. = FALSE)
  })
  if (picked$dropped > 0L) {
    values <- as.data.frame(lapply(rest[needed], as_numbers))
    missing <- patients[!stats::complete.cases(values)]
    stop(sprintf("The patients' file lacks a score or covariate value for patient %s.",
                 paste(missing, collapse = ", ")), call. = FALSE)
  }
  x <- picked$scores
  rownames(x) <- patients
  x
}

# ---- What the page shows -------------------------------------------------

# The result in a sentence for the reader.
result_sentence <- function(res) {
  pct <- function(v) paste(if (v >= 0.1) sprintf("%.1f", v) else formatC(v, digits = 2L, format = "g"), "%")
  interval <- if (identical(res$test, "t")) "confidence" else "credible"
  what <- if (inherits(res, "deficit_test")) {
    sprintf("would score %s than the patient", if (res$more.extreme == "below") "lower" else "higher")
  } else {
    "would show a difference this extreme"
  }
  sprintf("About %s of the control population %s (%s %% %s interval %s to %s).",
          pct(res$estimate[["% more extreme"]]), what, format(100 * res$conf.level), interval,
          pct(res$conf.int[1L]), pct(res$conf.int[2L]))
}

# The tests of a result as a small table: p, the effect size and the
# percentage more extreme, each with its interval.
app_tests_table <- function(res) {
  if (inherits(res, "dissociation")) {
    tests <- res$tests
    labels <- dissociation_table(res)$test
  } else {
    tests <- list(res)
    tasks <- res$case$tasks
    labels <- if (inherits(res, "deficit_test")) {
      sprintf("%s: %s", if (is.null(tasks)) "task 1" else tasks,
              c(less = "deficit (lower)", greater = "higher score", two.sided = "unusual score")[[res$alternative]])
    } else {
      if (is.null(tasks)) tasks <- c("task 1", "task 2")
      sprintf("%s minus %s (%s)", tasks[1L], tasks[2L],
              if (isTRUE(res$standardized)) "z-scores" else "raw scores")
    }
  }
  levels <- vapply(tests, function(t) if (is.null(t$conf.level)) NA_real_ else t$conf.level, 1)
  level <- format(100 * levels[!is.na(levels)][1L])
  pct <- function(v) paste0(if (v >= 0.1 || v == 0) sprintf("%.1f", v) else formatC(v, digits = 2L, format = "g"), "%")
  num3 <- function(v) formatC(signif(v, 3L), digits = 3L, format = "fg", flag = "#")
  effect <- vapply(tests, function(t) {
    e <- num3(t$estimate[["effect size"]])
    if (is.null(t$effect.int)) e else
      sprintf("%s (%s to %s)", e, num3(t$effect.int[1L]), num3(t$effect.int[2L]))
  }, "")
  percent <- vapply(tests, function(t) {
    if (is.null(t$conf.int)) return("")
    sprintf("%s (%s to %s)", pct(t$estimate[["% more extreme"]]), pct(t$conf.int[1L]),
            pct(t$conf.int[2L]))
  }, "")
  p <- vapply(tests, function(t) format_p_number(t$p.value), "")
  out <- data.frame(labels, p, effect, percent, check.names = FALSE, stringsAsFactors = FALSE)
  names(out) <- c("Test", "p", sprintf("Effect size (%s%% interval)", level),
                  sprintf("%% of controls more extreme (%s%% interval)", level))
  if (inherits(res, "dissociation")) {
    out[[sprintf("Below alpha = %s", format(res$alpha))]] <-
      ifelse(vapply(tests, function(t) t$p.value, 1) < res$alpha, "yes", "no")
  }
  out
}

# The summary figures of a result, one row each, for the CSV download: for
# a dissociation, those of each of its three tests.
result_figures <- function(res) {
  if (inherits(res, "dissociation")) {
    rows <- lapply(names(res$tests), function(nm) {
      f <- test_figures(res$tests[[nm]])
      f$test <- paste0(nm, ": ", f$test)
      f
    })
    return(do.call(rbind, rows))
  }
  test_figures(res)
}

test_figures <- function(res) {
  level <- if (is.null(res$conf.level)) 0.95 else res$conf.level
  lo <- sprintf("%g%% interval, lower", 100 * level)
  hi <- sprintf("%g%% interval, upper", 100 * level)
  pick <- function(x, i) if (is.null(x) || length(x) < i) NA_real_ else unname(x[[i]])
  est <- function(nm) if (nm %in% names(res$estimate)) res$estimate[[nm]] else NA_real_
  data.frame(
    quantity = c("effect size", paste("effect size", c(lo, hi)), "p-value",
                 "Monte Carlo standard error", "% more extreme (mean)", "% more extreme (median)",
                 paste("% more extreme", c(lo, hi)), "controls (n)", "draws"),
    value = c(est("effect size"), pick(res$effect.int, 1L), pick(res$effect.int, 2L), res$p.value,
              pick(res$mc.se, 1L), est("% more extreme"), est("% more extreme (median)"),
              pick(res$conf.int, 1L), pick(res$conf.int, 2L),
              if (is.null(res$case$n)) NA_real_ else res$case$n, pick(res$nsim, 1L)),
    test = paste(c(res$method, if (!is.null(res$prior)) paste(res$prior, "prior"), res$alternative),
                 collapse = " - "),
    stringsAsFactors = FALSE
  )
}

# A series' verdicts counted, in a sentence.
series_summary <- function(x) {
  counts <- table(factor(x$verdict, levels = verdicts))
  counts <- counts[counts > 0]
  sprintf("%d patients: %s.", nrow(x), paste(sprintf("%s %d", names(counts), counts),
                                                collapse = ", "))
}

# A series as the page shows it: scores and z-scores to three digits, the
# p-values as format.pval() gives them, each on its own.
series_shown <- function(x) {
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE, check.names = FALSE)
  rownames(shown) <- rownames(x)
  p_cols <- startsWith(names(shown), "p_")
  num_cols <- vapply(shown, is.numeric, TRUE) & !p_cols
  each <- function(v, f) vapply(v, f, "")
  shown[num_cols] <- lapply(shown[num_cols], each, function(v) format(signif(v, 3L)))
  shown[p_cols] <- lapply(shown[p_cols], each, function(p) format.pval(p, digits = 3L))
  shown$verdict <- as.character(shown$verdict)
  shown
}

# A series for the CSV download: the patient's id, then every column.
series_figures <- function(x) {
  out <- as.data.frame(unclass(x), stringsAsFactors = FALSE, check.names = FALSE)
  out$verdict <- as.character(out$verdict)
  cbind(data.frame(patient = rownames(x), stringsAsFactors = FALSE), out)
}
