#' A browser front end for the test
#'
#' A Shiny app in which the whole test runs from a form: the patient's two
#' scores, the control sample as summary statistics or as an uploaded file,
#' and the test's options. The result is computed with `set.seed(seed)`
#' followed by [bayes_diff_test()] on those inputs, so it equals the
#' console's for the same seed, and it is recomputed whenever an input
#' changes. The "Share" button gives a URL that reopens the app with the
#' same inputs (an uploaded file is not part of it), and the download button
#' saves the result's summary figures as CSV.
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
                     sd2 = 8.51, r = 0.642, n = 28, conf_level = 0.95, nsim = 100000, seed = 1)

app_ui <- function(request) {
  d <- app_defaults
  num <- function(id, label, value, ...) shiny::numericInput(id, label, value, ...)
  shiny::fluidPage(
    shiny::titlePanel("Is this difference between two scores unusual?"),
    shiny::sidebarLayout(
      shiny::sidebarPanel(
        shiny::h4("The patient"),
        num("case1", "Patient: score on task 1", d$case1),
        num("case2", "Patient: score on task 2", d$case2),
        shiny::h4("The control sample"),
        shiny::radioButtons("source", "Give the controls as",
                            c("Summary statistics" = "summary", "A file of their scores" = "file")),
        shiny::conditionalPanel(
          "input.source == 'summary'",
          num("mean1", "Control sample: mean on task 1", d$mean1),
          num("mean2", "Control sample: mean on task 2", d$mean2),
          num("sd1", "Control sample: standard deviation on task 1", d$sd1, min = 0),
          num("sd2", "Control sample: standard deviation on task 2", d$sd2, min = 0),
          num("r", "Control sample: correlation between the tasks", d$r, min = -1, max = 1,
              step = 0.01),
          num("n", "Control sample: number of controls", d$n, min = 3, step = 1)
        ),
        shiny::conditionalPanel(
          "input.source == 'file'",
          shiny::fileInput("controls_file", "Controls' scores: CSV or tab-separated, a header, task 1 then task 2",
                           accept = c(".csv", ".tsv", ".txt", "text/csv", "text/tab-separated-values")),
          shiny::uiOutput("preview")
        ),
        shiny::h4("The test"),
        shiny::checkboxInput("standardized", "Compare z-scores (untick to compare raw scores)", TRUE),
        shiny::selectInput("prior", "Prior", app_prior_choices(TRUE), selected = "matching"),
        shiny::selectInput("alternative", "Alternative",
                           c("Unusual in either direction" = "two.sided",
                             "Task 1 minus task 2 lower than in controls" = "less",
                             "Task 1 minus task 2 higher than in controls" = "greater")),
        num("conf_level", "Credible interval level", d$conf_level, min = 0.5, max = 0.999,
            step = 0.01),
        num("nsim", "Monte Carlo draws", d$nsim, min = 1000, step = 1000),
        num("seed", "Random seed (the same seed gives the same result)", d$seed, step = 1),
        shiny::bookmarkButton("Share: a link to these inputs"),
        shiny::downloadButton("download", "Download the result (CSV)")
      ),
      shiny::mainPanel(
        shiny::h4(shiny::textOutput("sentence")),
        shiny::div(class = "text-warning", shiny::uiOutput("notes")),
        shiny::p(shiny::textOutput("report")),
        shiny::verbatimTextOutput("result"),
        shiny::plotOutput("plot", height = "380px")
      )
    )
  )
}

# The prior's choices, the one recommended for the statistic so labelled.
app_prior_choices <- function(standardized) {
  recommended <- if (isTRUE(standardized)) "matching" else "standard"
  labels <- c(matching = "Matching", standard = "Standard", calibrated = "Calibrated")
  labels[recommended] <- paste(labels[recommended], "(recommended)")
  stats::setNames(names(labels), labels)
}

app_server <- function(input, output, session) {
  shiny::setBookmarkExclude(c("controls_file", "download"))

  # The "recommended" label follows the statistic; a change of statistic
  # selects its recommended prior, a restored link keeps its own.
  relabel <- function(selected) {
    shiny::updateSelectInput(session, "prior", choices = app_prior_choices(input$standardized),
                             selected = selected)
  }
  shiny::observeEvent(input$standardized, {
    relabel(if (isTRUE(input$standardized)) "matching" else "standard")
  }, ignoreInit = TRUE)
  shiny::onRestored(function(state) relabel(state$input$prior))

  uploaded <- shiny::reactive({
    file <- input$controls_file
    if (is.null(file)) return(NULL)
    tryCatch(read_scores_file(file$datapath), error = function(e) e)
  })

  output$preview <- shiny::renderUI({
    u <- uploaded()
    if (is.null(u)) return(shiny::helpText("No file yet."))
    if (inherits(u, "error")) return(shiny::div(class = "text-danger", conditionMessage(u)))
    shiny::tagList(
      shiny::helpText(sprintf("Read %d controls%s.", nrow(u$scores),
                              if (u$dropped > 0) sprintf("; %d incomplete rows dropped", u$dropped) else "")),
      shiny::tableOutput("preview_table")
    )
  })
  output$preview_table <- shiny::renderTable({
    u <- uploaded()
    if (is.null(u) || inherits(u, "error")) return(NULL)
    utils::head(u$scores, 6)
  })

  settings <- shiny::debounce(shiny::reactive(app_settings(input, uploaded())), 400)

  result <- shiny::reactive({
    s <- settings()
    if (is.character(s)) return(simpleError(s))
    shiny::withProgress(message = "Drawing from the posterior", value = 0.5, {
      notes <- character(0)
      res <- tryCatch(withCallingHandlers(app_run(s), warning = function(w) {
        notes <<- c(notes, conditionMessage(w))
        invokeRestart("muffleWarning")
      }), error = function(e) e)
      if (!inherits(res, "error")) attr(res, "notes") <- notes
      res
    })
  })

  show_result <- function() {
    res <- result()
    shiny::validate(shiny::need(!inherits(res, "error"),
                                if (inherits(res, "error")) conditionMessage(res)))
    res
  }
  output$result <- shiny::renderPrint(print(show_result()))
  output$sentence <- shiny::renderText({
    res <- result()
    if (inherits(res, "error")) "" else result_sentence(res)
  })
  output$notes <- shiny::renderUI({
    res <- result()
    if (inherits(res, "error") || !length(attr(res, "notes"))) return(NULL)
    shiny::tagList(lapply(attr(res, "notes"), shiny::p))
  })
  output$report <- shiny::renderText({
    res <- result()
    if (inherits(res, "error")) "" else reporting_sentence(res)
  })
  output$plot <- shiny::renderPlot(plot(show_result()))
  output$download <- shiny::downloadHandler(
    filename = function() "kestrium-result.csv",
    content = function(file) {
      utils::write.csv(result_figures(show_result()), file, row.names = FALSE)
    }
  )
}

# The test's arguments from the form, or a message saying what to mend.
app_settings <- function(input, uploaded) {
  seed <- input$seed
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed)) {
    return("The random seed must be a whole number.")
  }
  # A restored URL gives whole numbers as integers: as doubles, the result
  # (its data name included) is the console's for the same numbers.
  num <- function(...) as.double(c(...))
  args <- list(case = num(input$case1, input$case2), standardized = isTRUE(input$standardized),
               prior = input$prior, alternative = input$alternative,
               conf.level = num(input$conf_level), nsim = num(input$nsim), progress = FALSE)
  if (any(vapply(args[c("case", "conf.level", "nsim")], length, 1L) == 0L)) {
    return("Fill in every number of the form.")
  }
  if (identical(input$source, "file")) {
    if (is.null(uploaded)) return("Upload a file of the controls' scores, or give summary statistics.")
    if (inherits(uploaded, "error")) return(conditionMessage(uploaded))
    args$controls <- uploaded$scores
  } else {
    args[c("mean", "sd", "r", "n")] <- list(num(input$mean1, input$mean2),
                                            num(input$sd1, input$sd2), num(input$r), num(input$n))
  }
  list(seed = seed, args = args)
}

# set.seed(seed), then the test: the console's result for the same inputs.
app_run <- function(s) {
  set.seed(s$seed)
  do.call(bayes_diff_test, s$args)
}

# A file of control scores: a header and two numeric columns, task 1 then
# task 2, separated by commas, semicolons or tabs. Incomplete rows are
# dropped and counted.
read_scores_file <- function(path) {
  lines <- readLines(path, warn = FALSE)
  lines <- lines[nzchar(trimws(lines))]
  if (length(lines) == 0L) stop("The file is empty.", call. = FALSE)
  if (length(lines) == 1L) stop("The file has a header but no scores.", call. = FALSE)
  sep <- if (grepl("\t", lines[1L])) "\t" else if (grepl(";", lines[1L]) && !grepl(",", lines[1L])) ";" else ","
  x <- utils::read.table(text = lines, header = TRUE, sep = sep, quote = "\"'",
                         colClasses = "character", strip.white = TRUE, check.names = FALSE,
                         na.strings = c("", "NA"), comment.char = "")
  if (ncol(x) != 2L) {
    stop(sprintf("The file must have two columns of scores (task 1, then task 2); it has %d.",
                 ncol(x)), call. = FALSE)
  }
  scores <- lapply(names(x), function(col) {
    v <- suppressWarnings(as.numeric(x[[col]]))
    bad <- which(is.na(v) & !is.na(x[[col]]))
    if (length(bad)) {
      stop(sprintf("Column \"%s\" must hold numbers; row %d holds \"%s\".", col, bad[1L],
                   x[[col]][bad[1L]]), call. = FALSE)
    }
    v
  })
  scores <- as.data.frame(stats::setNames(scores, names(x)), check.names = FALSE)
  complete <- stats::complete.cases(scores)
  list(scores = scores[complete, , drop = FALSE], dropped = sum(!complete))
}

# The result in a sentence for the reader.
result_sentence <- function(res) {
  pct <- function(v) paste(if (v >= 0.1) sprintf("%.1f", v) else formatC(v, digits = 2L, format = "g"), "%")
  sprintf(paste("About %s of the control population would show a difference this extreme",
                "(%s %% credible interval %s to %s)."),
          pct(res$estimate[["% more extreme"]]), format(100 * res$conf.level),
          pct(res$conf.int[1L]), pct(res$conf.int[2L]))
}

# The summary figures of a result, one row each, for the CSV download.
result_figures <- function(res) {
  lo <- sprintf("%g%% interval, lower", 100 * res$conf.level)
  hi <- sprintf("%g%% interval, upper", 100 * res$conf.level)
  data.frame(
    quantity = c("effect size", paste("effect size", c(lo, hi)), "p-value",
                 "Monte Carlo standard error", "% more extreme (mean)", "% more extreme (median)",
                 paste("% more extreme", c(lo, hi)), "controls (n)", "draws"),
    value = c(res$statistic[[1L]], res$effect.int, res$p.value, res$mc.se,
              res$estimate[["% more extreme"]], res$estimate[["% more extreme (median)"]],
              res$conf.int, res$parameter[[1L]], res$nsim),
    test = paste(res$method, "-", res$prior, "prior -", res$alternative)
  )
}
