#' A browser front end for the single-case tests
#'
#' A Shiny app in which the whole single-case analysis runs from a form, in
#' one of its modes (input `mode`), each an entry of one registry:
#' \describe{
#'   \item{`"difference"`}{is the difference between the patient's two scores
#'     unusual? [bayes_diff_test()];}
#'   \item{`"deficit"`}{is the patient's score on one task unusually low (or
#'     high)? [deficit_test()], Bayesian or the modified t-test;}
#'   \item{`"dissociation"`}{deficits and dissociations on two tasks:
#'     [dissociation()], Bayesian or frequentist, for one patient or for a
#'     series of patients uploaded as a CSV file (one per row, a first column
#'     of patient ids optional), whose table of verdicts can be downloaded;}
#'   \item{`"battery"`}{a battery of tasks, picked from a table of the
#'     controls' scores or given by their published means, SDs, correlation
#'     matrix and n: [battery()], the profile test, the deficit test on
#'     each task with the count of deficits, and the pairs that dissociate
#'     (the tasks' table, the profile and the pair map), for one patient or
#'     a series uploaded as the dissociation's is;}
#'   \item{`"change"`}{a change between two sessions: [change_test()] on the
#'     columns picked from a table of controls seen twice (each task at both
#'     times, `naming_1` and `naming_2`), with the patient's two scores per
#'     task typed in.}
#' }
#' The deficit and dissociation modes also take a published regression
#' equation as the norms ([norms_equation()]): its predictors, each task's
#' coefficients (the intercept, then one per predictor) and standard error
#' of estimate, and the normative sample's size and its predictors' means,
#' SDs and correlations; both tasks' equations are taken as fitted to that
#' one sample, with the correlation of their residuals typed in.
#' Every mode takes its controls from one module: summary statistics (the
#' tasks' names optional), their scores typed in CSV form, or an uploaded
#' file of their scores. A file or typed table has a header; its columns
#' may be separated by commas, semicolons or tabs, and with semicolons or
#' tabs the numbers may have decimal commas. The task columns, and any
#' covariates (age, years of education, ...), are picked from its columns
#' of numbers; nothing is picked for the user, and no result is shown
#' until the tasks are picked and the patient's scores given. With
#' covariates the form asks for the patient's values on them. With summary
#' statistics the covariates are named in the form (separated by commas),
#' which then asks for each one's control mean and SD, the patient's value
#' on it, and the correlation matrix of the tasks and the covariates (task
#' 1, task 2, then the covariates in the order named; the lower triangle,
#' 1s on its diagonal, or the full matrix, a row per line, the numbers
#' separated by spaces, commas, semicolons or tabs, with decimal commas
#' where that cannot be misread).
#'
#' The page leads with the answer: the dissociation's verdict with what it
#' means, or for a difference or a deficit a plain answer at the
#' significance level ("The difference is not unusual at alpha = 0.05: p =
#' 0.085, two-sided."), then the percentage of controls more extreme (one
#' tail), a table of the tests (p-value with its sides, effect size and
#' percentage more extreme, each with its interval), the plot and the
#' sentence to report it; the printed result follows as details. On a
#' narrow screen the result comes before the form. A form that cannot be
#' run shows one message, in the form's own words, next to the field it is
#' about (the field marked), and on a narrow screen once more at the top of
#' the result; a field's limits (alpha from 0.001 to 0.5, the interval
#' level from 0.5 to 0.999, at least 1,000 Monte Carlo draws) are the
#' server's as well as the browser's. Everything else is decided by the
#' package's own functions, whose messages the form shows in its labels.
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
#' Summary statistics reach the test unnamed, or named after the tasks'
#' names when they are typed (`name1`, `name2`); with covariates they are
#' named, the tasks as typed or else `task1` and `task2`: for a
#' dissociation, `dissociation(c(task1 = 22, task2 = 37, age = 58,
#' education = 14), mean = c(task1 = ..., task2 = ..., age = ...,
#' education = ...), sd = c(...), r = <the matrix, its rows and columns so
#' named>, n = 24, covariates = c("age", "education"), ...)`; a deficit has
#' `task1` alone. A series of patients from summary statistics takes its
#' tasks by the typed names; unnamed, the tasks are its file's columns of
#' scores besides the covariates only when there are just two, and a file
#' with more is refused, its columns named. Its ids must be distinct. A
#' result is recomputed
#' whenever an input changes. The "Share" button gives a URL that reopens
#' the app with the same inputs (uploaded files are not part of it, and
#' the dialog says so; a link's page asks for its file where the file
#' goes); the download buttons save the result's figures, or a series'
#' verdicts with its settings, as CSV, and the result's [report()] as HTML
#' or Word: with the patient's id and date of testing when they are typed
#' (the app keeps neither, and a link carries neither), the controls'
#' source (the file's name, or what was typed) and the Share link of the
#' inputs. A download asked for before there is a result gives a text file
#' that says why. Once the form has been changed by hand, the browser asks
#' before a reload or a closed tab loses it. A score or statistic typed in
#' the form is at most 1e12 in size.
#'
#' @section The inputs of a link:
#' A shared link (`?_inputs_&mode="deficit"&case1=36&...`, each value in
#' JSON) names the inputs by these ids: `mode`; the patient's `case1`,
#' `case2` and, per covariate, `case_<covariate>` (any character but a
#' letter, digit or underscore of its name as `_`); `source` (`"summary"`,
#' `"file"` or `"text"`); the summary statistics `name1`, `name2` (the
#' tasks' names, optional), `mean1`, `mean2`, `sd1`, `sd2`, `r`, `n`, and
#' with covariates `covariate_names` (their names, separated by commas), per
#' covariate `mean_<covariate>` and `sd_<covariate>` (named as
#' `case_<covariate>` is), and `r_matrix` (the correlation matrix as typed,
#' which then stands in for `r`); the typed scores `controls_text` and the
#' columns picked, `task1`, `task2`, `covariates`; `method` (`"bayes"` or
#' `"t"` for a deficit, `"bayes"` or `"frequentist"` for a dissociation),
#' `standardized`, `prior`, `alternative`, `deficit1`, `deficit2`
#' (`"lower"`, `"higher"`), `alpha`, `conf_level`, `nsim`, `seed` and
#' `report_format` (`"html"`, `"docx"`). A battery's tasks are `tasks` (the
#' columns picked), the patient's score on each `case_<task>`, its
#' direction of a deficit `battery_deficit` and its adjustment `adjust`
#' (`"none"`, `"holm"`, `"BH"`). A published equation (`source`
#' `"equation"`) is `eq_predictors`, `eq_coef1`, `eq_coef2`, `eq_sigma1`,
#' `eq_sigma2`, `eq_n`, `eq_cor`, `eq_r`, with the predictors' means and SDs
#' as `mean_<predictor>` and `sd_<predictor>`. A battery's published
#' summary statistics (`source` `"published"`) are `stats_table` (a row per
#' task: its name, mean and SD), `stats_r` (their correlation matrix) and
#' `stats_n`. The report's `patient_id`
#' and `test_date` are never in a link; a link made with a patients' file
#' says so when it is opened.
#'
#' @section What a user types:
#' Ids, task and column names, file names and every other string typed or
#' uploaded are data: the page shows them as text, the report escapes
#' them (see [report()]), and the CSV downloads write a text cell that
#' begins with `=`, `+`, `-` or `@` (a spreadsheet's formula) after a
#' single quote; numbers stay numbers. An upload larger than
#' `max_upload_mb` is refused before it is read, and a Share link longer
#' than 8,000 characters (typed scores of many controls) is refused with
#' the advice to upload them as a file instead.
#'
#' @section Runs:
#' Each run (a result, or a series) is a future on a `future::cluster`
#' plan of `workers` R processes, set while the app runs: the server goes on
#' answering every session, its form included, while runs are made. Runs
#' wait in one queue, and a future is started only when a worker is free;
#' its end is delivered to its session as a promise's (the `promises`
#' package) fulfilment or rejection. The page shows a run's progress (its Monte Carlo draws so far, and the
#' package's warnings as they come: a far-out case is warned of before its
#' draws), with a Stop button. Stop, a new input and the time limit (the
#' form's "Time limit of a run", in seconds, at most `time_limit`) stop a
#' run at its next chunk of draws; past its time limit the run is stopped
#' with a message at that field. A run that reaches no next chunk is ended
#' 10 seconds past its time limit: its worker process is killed and another
#' started in its place. The worker sends back the result without the draws
#' that its page does not plot (those of the tests within a battery, a
#' dissociation or a change), which the printed result, the view, the
#' report and the CSV do not read. The seed is set in the worker, so the
#' result is the console's. Before it listens, the app loads what every
#' session loads: a session of its server on its workers shows a difference
#' test and a battery of 1,000 draws, with their plots. Once a result is
#' shown and once a session ends, the server's freed memory is given back
#' to the system.
#'
#' @param max_upload_mb The largest file the app takes, in megabytes
#'   (Shiny's `shiny.maxRequestSize` while the app runs).
#' @param workers The number of worker processes that make the runs, at
#'   most this many runs at once; `0` makes each run in the server's own
#'   process, one session at a time (as in `shiny::testServer()`). The
#'   option `kestrium.app_workers` sets its default.
#' @param time_limit The longest a run may take, in seconds: the form's
#'   time limit's default and its largest value.
#' @return A Shiny app object: `shiny::runApp(diff_test_app())` serves it,
#'   and printing it at the console runs it.
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   shiny::runApp(diff_test_app())
#' }
#' @export
diff_test_app <- function(max_upload_mb = 10, workers = getOption("kestrium.app_workers", 2L),
                          time_limit = 60) {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    stop("diff_test_app() needs the shiny package: install it with ",
         "install.packages(\"shiny\") (on Debian: apt install r-cran-shiny).", call. = FALSE)
  }
  if (!is.numeric(max_upload_mb) || length(max_upload_mb) != 1L || !is.finite(max_upload_mb) ||
      max_upload_mb <= 0) {
    stop_arg("max_upload_mb", "a single positive number of megabytes", describe(max_upload_mb))
  }
  if (!is.numeric(workers) || length(workers) != 1L || !is.finite(workers) || workers < 0 ||
      workers != round(workers)) {
    stop_arg("workers", "a single whole number of worker processes, 0 or more", describe(workers))
  }
  if (!is.numeric(time_limit) || length(time_limit) != 1L || !is.finite(time_limit) ||
      time_limit < 1) {
    stop_arg("time_limit", "a single number of seconds, at least 1", describe(time_limit))
  }
  if (workers > 0 && !(requireNamespace("future", quietly = TRUE) &&
                       requireNamespace("promises", quietly = TRUE))) {
    stop("diff_test_app() with workers needs the future and promises packages (on Debian: ",
         "apt install r-cran-future r-cran-promises), or workers = 0.", call. = FALSE)
  }
  limit <- max_upload_mb * 1024^2
  limits <- app_limits
  limits$time_limit[["max"]] <- time_limit
  pool <- app_pool(workers, time_limit)
  # (the server itself, its limits set, so that testServer() sees its values)
  server <- app_server
  formals(server)$max_upload <- limit
  formals(server)$limits <- limits
  formals(server)$pool <- pool
  ui <- function(request) app_ui(request, limits)
  # Shiny refuses a larger upload before it is stored; the server's own
  # check gives the field its message.
  old <- NULL
  shiny::shinyApp(ui, server, enableBookmarking = "url",
                  onStart = function() {
                    old <<- options(shiny.maxRequestSize = limit)
                    shiny::onStop(function() {
                      options(old)
                      app_pool_stop(pool)
                    })
                    # (only for an app about to listen: testServer() starts it too)
                    if (shiny::isRunning()) app_preload(limits, pool)
                  })
}

# What every session loads, loaded once before the app listens rather
# than by the first session: the page, and a session of the server on
# the app's own pool (the runs in its workers, as a session's are) that
# shows the page's first result, a difference test, and a battery, with
# their plots (the plot device and its fonts too); then its garbage is
# given back. A run not done within `wait` seconds is left. TRUE if
# both were shown.
app_preload <- function(limits = app_limits, pool = app_pool(0L, limits$time_limit[["max"]]),
                        wait = 60) {
  as.character(app_ui(NULL, limits))
  tasks <- c("naming", "fluency", "digit_span", "story_recall")
  file <- system.file("extdata", "battery-controls.csv", package = "kestrium", mustWork = TRUE)
  text <- paste(readLines(file, n = 21L), collapse = "\n")
  controls <- utils::read.csv(file, nrows = 1L)[c(tasks, "age", "education")]
  difference <- utils::modifyList(app_defaults, list(
    mode = "difference", source = "summary", standardized = TRUE, prior = "matching",
    alternative = "two.sided", method = "bayes", nsim = 1000, time_limit = wait))
  battery <- c(list(mode = "battery", source = "text", controls_text = text, tasks = tasks,
                    covariates = c("age", "education"), prior = "matching",
                    battery_deficit = "lower", adjust = "holm"),
               stats::setNames(as.list(unlist(controls[1L, ]) - 5), paste0("case_", names(controls))))
  shown <- c("message", "verdict", "answer", "sentence", "notes", "tests", "more_tables",
             "plot", "pairs_plot", "pairs_caption", "verdict_help", "report", "settings",
             "result")
  server <- app_server
  formals(server)$limits <- limits
  formals(server)$pool <- pool
  # (a mock session, as testServer() runs one, without what testServer()
  # changes for a test)
  session <- shiny::MockShinySession$new()
  old <- options(shiny.allowoutputreads = TRUE)
  on.exit(options(old), add = TRUE)
  printed <- function() {
    out <- tryCatch(session$getOutput("result"), error = function(e) "")
    is.character(out) && nzchar(out)
  }
  done <- shiny::isolate(shiny::withReactiveDomain(session, {
    server(input = session$input, output = session$output, session = session)
    vapply(list(difference, battery), function(inputs) {
      do.call(session$setInputs, inputs)
      session$elapse(500)
      until <- Sys.time() + wait
      while (!printed() && Sys.time() < until) {
        Sys.sleep(0.05)
        session$elapse(150)
      }
      for (id in shown) try(session$getOutput(id), silent = TRUE)
      printed()
    }, logical(1))
  }))
  session$close()
  app_release_memory()
  invisible(all(done))
}

# A collection, then the memory it freed given back to the system: R
# frees its pages to the C allocator, which keeps them.
app_release_memory <- function() {
  gc(verbose = FALSE)
  invisible(.Call("ReleaseMemory_Call", PACKAGE = "kestrium"))
}

# The longest Share link the app gives: longer URLs are refused by
# browsers and servers alike.
app_max_link <- 8000L

# The largest upload, in bytes, when the app is not given one.
app_default_upload <- 10 * 1024^2

# An uploaded file larger than `limit` bytes: the problem at its field.
app_upload_problem <- function(file, limit, field) {
  size <- file$size
  if (is.null(size) || is.na(size) || size <= limit) return(NULL)
  app_problem(sprintf("%s: %s is %s MB, larger than the %s MB the app takes; upload a smaller file.",
                      app_labels[[field]], file$name, format_number(size / 1024^2),
                      format_number(limit / 1024^2)), field)
}

# A CSV for a spreadsheet: a text cell (or a column name) that begins
# with =, +, - or @ is a formula there, so it is written after a single
# quote; numbers, and text that reads as a number, stay as they are.
app_csv_safe <- function(x) {
  guard <- function(v) {
    formula <- !is.na(v) & grepl("^[=+@-]", v) & is.na(suppressWarnings(as.numeric(v)))
    v[formula] <- paste0("'", v[formula])
    v
  }
  for (j in seq_along(x)) {
    if (is.factor(x[[j]])) x[[j]] <- as.character(x[[j]])
    if (is.character(x[[j]])) x[[j]] <- guard(x[[j]])
  }
  names(x) <- guard(names(x))
  x
}

app_write_csv <- function(x, file) utils::write.csv(app_csv_safe(x), file, row.names = FALSE)

# A text field for the report, of at most `app_max_typed` characters.
app_typed_input <- function(id, label, placeholder) {
  field <- shiny::textInput(id, label, "", placeholder = placeholder)
  field$children[[2L]]$attribs$maxlength <- app_max_typed
  field$children[[2L]]$attribs$autocomplete <- "off"
  field
}

# A table of the view's, its cells as text (escaped by htmltools), as
# renderTable() would show it.
app_table <- function(x) {
  cells <- lapply(x, function(col) if (is.numeric(col)) format(col) else as.character(col))
  shiny::tags$table(
    class = "table shiny-table table- spacing-s",
    shiny::tags$thead(shiny::tags$tr(lapply(names(x), shiny::tags$th))),
    shiny::tags$tbody(lapply(seq_len(nrow(x)), function(i) {
      shiny::tags$tr(lapply(cells, function(col) shiny::tags$td(col[[i]])))
    })))
}

# A view's further tables, each under its name; NULL for none.
app_more_tables <- function(tables) {
  if (!length(tables)) return(NULL)
  shiny::tagList(lapply(names(tables), function(nm) {
    shiny::div(class = "app-scroll app-more-table", shiny::h5(nm), app_table(tables[[nm]]))
  }))
}

# A download button, disabled (with the reason on hover and beside it)
# until the server says there is something to download.
app_download_button <- function(id, label) {
  button <- shiny::downloadButton(id, label)
  button$attribs$class <- paste(button$attribs$class, "disabled")
  button$attribs[["aria-disabled"]] <- "true"
  shiny::span(class = "app-download", title = app_no_download, button,
              shiny::span(class = "help-inline app-download-why", app_no_download))
}
app_no_download <- "No result yet: the form must give one first."

# The inputs a Share link leaves out: the uploaded files, the buttons, and
# the patient's id and date of testing, which go into the report alone.
app_link_exclude <- c("controls_file", "patients_file", "download", "series_download",
                      "report_download", "patient_id", "test_date")

# The longest id or date the report takes, in characters.
app_max_typed <- 100L

# A typed id or date for the report: trimmed, at most `app_max_typed`
# characters, NULL when empty.
app_typed_text <- function(x) {
  x <- trimws(paste(as.character(x), collapse = " "))
  if (!length(x) || !nzchar(x)) return(NULL)
  substr(x, 1L, app_max_typed)
}

# The controls' source in the report's words: the file's name, or what
# was typed.
app_source_words <- function(s) {
  if (!is.null(s$file)) return(sprintf("the file %s", s$file))
  switch(if (is.null(s$source)) "summary" else s$source,
         text = "their scores, typed in the app",
         equation = "a published regression equation, typed in the app",
         published = "published summary statistics of the tasks, typed in the app",
         "summary statistics typed in the app")
}

# The Share link of the form as it is: the URL the "Share" button gives
# (each input by its id, its value in JSON), from the page's own address.
app_link <- function(session, input) {
  cd <- session$clientData
  port <- cd$url_port
  base <- paste0(cd$url_protocol, "//", cd$url_hostname,
                 if (!is.null(port) && nzchar(port)) paste0(":", port), cd$url_pathname)
  values <- shiny::reactiveValuesToList(input)
  values <- values[setdiff(names(values), app_link_exclude)]
  values <- values[order(names(values))]
  query <- vapply(names(values), function(id) {
    paste0(utils::URLencode(id, reserved = TRUE), "=",
           utils::URLencode(app_json(values[[id]]), reserved = TRUE))
  }, "")
  paste0(base, "?_inputs_&", paste(query, collapse = "&"))
}

# A value in JSON as a link carries it: one value unboxed, several an
# array; numbers to 15 significant digits, NA as null.
app_json <- function(x) {
  if (is.null(x)) return("null")
  one <- function(v) {
    if (is.na(v)) return("null")
    if (is.logical(v)) return(if (v) "true" else "false")
    if (is.numeric(v)) return(format(v, digits = 15L))
    v <- gsub("\\\\", "\\\\\\\\", enc2utf8(as.character(v)))
    v <- gsub("\"", "\\\"", v, fixed = TRUE)
    v <- gsub("\n", "\\n", v, fixed = TRUE)
    v <- gsub("\r", "\\r", v, fixed = TRUE)
    v <- gsub("\t", "\\t", v, fixed = TRUE)
    paste0("\"", v, "\"")
  }
  if (inherits(x, "Date")) x <- format(x)
  if (is.factor(x)) x <- as.character(x)
  parts <- vapply(as.list(x), one, "")
  if (length(x) == 1L) parts else paste0("[", paste(parts, collapse = ","), "]")
}

# A download asked for without a result: a text file that says why.
app_no_result_file <- "kestrium-no-result.txt"
app_write_no_result <- function(problem, file) {
  why <- if (is_problem(problem)) conditionMessage(problem) else "the form gives no result yet."
  writeLines(c("No result to download yet: the form cannot be run as it is.", why), file)
}

# A series runs each patient on its own random-number stream.
app_series_note <- paste("Each patient of a series is tested on a random-number stream of their",
                         "own, so that a patient's result does not depend on the others': a",
                         "p-value from draws differs slightly from a single run of that",
                         "patient with the same seed.")

# The form's defaults: the example data's case and its controls' summary
# statistics, rounded as a report would give them.
app_defaults <- list(case1 = 36, case2 = 53, mean1 = 47.29, mean2 = 48.71, sd1 = 10.59,
                     sd2 = 8.51, r = 0.642, n = 28, conf_level = 0.95, nsim = 100000, seed = 1,
                     alpha = 0.05)

# The page's style. Narrow screens (a phone) put the result above the form
# and a message once at the top of the result as well as at its field;
# wide ones show it at its field only when the field is in view.
app_css <- "
.app-message { color: #a94442; font-weight: bold; font-size: 110%; }
#verdict, #sentence, #answer { margin-top: 4px; line-height: 1.4; }
#verdict:empty, #sentence:empty, #answer:empty { margin: 0; }
#verdict, #answer { font-weight: 500; }
.app-scroll { max-width: 100%; overflow-x: auto; }
#tests table { margin-top: 6px; }
#plot img, #pairs_plot img { max-width: 100%; height: auto !important; }
#result { white-space: pre; overflow-x: auto; max-width: 100%; }
.app-field-message { font-weight: bold; }
details.app-details > summary { display: list-item; cursor: pointer; font-weight: bold; margin: 8px 0; }
.app-layout { margin-left: 0; margin-right: 0; }
.app-download { display: inline-block; margin: 2px 0; }
.app-download .disabled { pointer-events: none; opacity: 0.55; }
.app-download-why { color: #737373; font-size: 90%; margin-left: 6px; }
.app-field-prompt .help-block.app-field-message, #message_box.app-prompt { color: #31708f; }
#message_box.app-prompt { font-weight: normal; }
#message_pointer.app-prompt { color: #31708f; }
#tests table td { overflow-wrap: break-word; }
#series table { width: 100%; }
#series table th, #series table td:first-child { overflow-wrap: anywhere; }
#series table td:first-child { min-width: 8em; max-width: 16em; }
.app-preview { max-width: 100%; overflow-x: auto; }
.app-report-fields { margin-top: 8px; }
#message_pointer { display: none; color: #a94442; cursor: pointer; text-decoration: underline; }
@media (min-width: 768px) {
  #message_box.app-at-field { display: none; }
  #message_pointer.app-at-field { display: block; }
}
@media (max-width: 767px) {
  .app-layout { display: flex; flex-direction: column; }
  .app-main { order: -1; }
  .app-layout > div { padding-left: 0; padding-right: 0; }
  .container-fluid { padding-left: 8px; padding-right: 8px; }
  h2 { font-size: 22px; }
}
"

# Marks the field a message is about (its form group in red, the message
# under it); the message at the top of the result is then for narrow
# screens only, unless the field is hidden, and wide ones point to the
# field instead.
app_field_js <- "
Shiny.addCustomMessageHandler('kestrium-download', function(m) {
  var a = document.getElementById(m.id);
  if (!a) return;
  a.classList.toggle('disabled', !m.ready);
  a.setAttribute('aria-disabled', m.ready ? 'false' : 'true');
  var wrap = a.closest('.app-download');
  if (!wrap) return;
  wrap.title = m.ready ? '' : m.why;
  var why = wrap.querySelector('.app-download-why');
  if (why) why.textContent = m.ready ? '' : m.why;
});
var kestriumUpload = null;
Shiny.addCustomMessageHandler('kestrium-upload-limit', function(m) { kestriumUpload = m; });
function kestriumTooBig(e, files, group) {
  if (!kestriumUpload || !files || !group) return false;
  var big = Array.prototype.filter.call(files, function(f) { return f.size > kestriumUpload.bytes; });
  if (!big.length) return false;
  e.preventDefault();
  e.stopImmediatePropagation();
  group.querySelectorAll('.app-field-message').forEach(function(r) { r.remove(); });
  group.classList.add('has-error', 'app-field-error');
  var note = document.createElement('span');
  note.className = 'help-block app-field-message';
  note.textContent = big[0].name + ' is ' + (big[0].size / 1048576).toPrecision(3) +
    ' MB, larger than the ' + kestriumUpload.mb + ' MB the app takes; upload a smaller file.';
  group.appendChild(note);
  return true;
}
document.addEventListener('change', function(e) {
  var el = e.target;
  if (!el.matches || !el.matches('input[type=file]')) return;
  if (kestriumTooBig(e, el.files, el.closest('.shiny-input-container'))) el.value = '';
}, true);
document.addEventListener('drop', function(e) {
  var group = e.target.closest && e.target.closest('.shiny-input-container');
  if (group && group.querySelector('input[type=file]') && e.dataTransfer) {
    kestriumTooBig(e, e.dataTransfer.files, group);
  }
}, true);
document.addEventListener('click', function(e) {
  var a = e.target.closest && e.target.closest('a.shiny-download-link.disabled');
  if (a) { e.preventDefault(); e.stopPropagation(); }
}, true);
Shiny.addCustomMessageHandler('kestrium-sources', function(m) {
  document.querySelectorAll('input[name=source]').forEach(function(r) {
    var box = r.closest('.radio') || r.parentNode;
    box.style.display = m.sources.indexOf(r.value) >= 0 ? '' : 'none';
  });
});
// A reload or a closed tab would lose what was typed: once the form has
// been changed by hand, the browser asks first.
var kestriumChanged = false;
['input', 'change'].forEach(function(type) {
  document.addEventListener(type, function(e) {
    if (e.isTrusted && e.target.closest && e.target.closest('.app-form')) kestriumChanged = true;
  }, true);
});
window.addEventListener('beforeunload', function(e) {
  if (!kestriumChanged) return;
  e.preventDefault();
  e.returnValue = '';
});
Shiny.addCustomMessageHandler('kestrium-field', function(m) {
  document.querySelectorAll('.app-field-error').forEach(function(e) {
    e.classList.remove('has-error', 'app-field-error', 'app-field-prompt'); });
  document.querySelectorAll('.app-field-message').forEach(function(e) { e.remove(); });
  var top = document.getElementById('message_box');
  var el = m.id ? document.getElementById(m.id) : null;
  var group = el ? (el.closest('.form-group, .shiny-input-container') || el.parentNode) : null;
  var shown = !!group && group.offsetParent !== null;
  if (top) {
    top.classList.toggle('app-at-field', shown);
    top.classList.toggle('app-prompt', !!m.prompt);
  }
  var pointer = document.getElementById('message_pointer');
  if (pointer) {
    pointer.classList.toggle('app-at-field', shown);
    pointer.classList.toggle('app-prompt', !!m.prompt);
    pointer.textContent = m.prompt ? 'The form asks for one more thing: see the field marked.' :
      'The form cannot be run as it is: see the field marked in red.';
    pointer.onclick = function() { if (group) group.scrollIntoView({block: 'center'}); };
  }
  if (!shown) return;
  group.classList.add(m.prompt ? 'app-field-prompt' : 'has-error', 'app-field-error');
  var note = document.createElement('span');
  note.className = 'help-block app-field-message';
  note.textContent = m.message;
  group.appendChild(note);
});
"

app_ui <- function(request, limits = app_limits) {
  d <- app_defaults
  d$time_limit <- limits$time_limit[["max"]]
  num <- function(id, label, value, ...) shiny::numericInput(id, label, value, ...)
  limited <- function(id, label, step) {
    shiny::numericInput(id, label, d[[id]], min = limits[[id]][["min"]],
                        max = limits[[id]][["max"]], step = step)
  }
  mode <- shiny::restoreInput("mode", "difference")
  if (!isTRUE(mode %in% app_modes)) mode <- "difference"
  standardized <- shiny::restoreInput("standardized", TRUE)
  js <- app_js
  form <- shiny::wellPanel(
    shiny::radioButtons("mode", "The question", app_modes, selected = "difference"),
    shiny::h4("The patient"),
    shiny::conditionalPanel(js$few, num("case1", app_labels[["case1"]], d$case1)),
    shiny::conditionalPanel(js$two, num("case2", app_labels[["case2"]], d$case2)),
    controls_case_ui(),
    controls_ui(NULL, js),
    shiny::h4("The test"),
    shiny::conditionalPanel(
      js$method, shiny::selectInput("method", app_labels[["method"]], app_method_choices(mode))),
    shiny::conditionalPanel(
      js$standardized,
      shiny::checkboxInput("standardized", "Compare z-scores (untick to compare raw scores)", TRUE)),
    shiny::conditionalPanel(
      js$bayes_difference,
      shiny::selectInput("prior", "Prior of the difference test",
                         app_prior_choices(app_z_scores(mode, standardized)), selected = "matching")),
    shiny::conditionalPanel(
      js$alternative,
      shiny::selectInput("alternative", "Alternative",
                         app_alternative_choices(app_alternative_mode(mode)),
                         selected = app_default_alternative(app_alternative_mode(mode)))),
    shiny::conditionalPanel(
      js$deficits,
      shiny::selectInput("deficit1", paste(app_labels[["deficit1"]], "is a score"),
                         c("Lower than the controls'" = "lower",
                           "Higher than the controls'" = "higher")),
      shiny::selectInput("deficit2", paste(app_labels[["deficit2"]], "is a score"),
                         c("Lower than the controls'" = "lower",
                           "Higher than the controls'" = "higher"))),
    shiny::conditionalPanel(
      js$battery,
      shiny::selectInput("battery_deficit", app_labels[["battery_deficit"]],
                         c("Lower than the controls'" = "lower",
                           "Higher than the controls'" = "higher")),
      shiny::selectInput("adjust", paste(app_labels[["adjust"]], "(of the deficit tests and,",
                                         "apart, of the pairs')"),
                         c("None" = "none", "Holm's" = "holm",
                           "Benjamini and Hochberg's" = "BH"))),
    limited("alpha", app_labels[["alpha"]], 0.01),
    limited("conf_level", paste(app_labels[["conf_level"]], "(credible or confidence)"), 0.01),
    shiny::conditionalPanel(
      js$draws,
      limited("nsim", app_labels[["nsim"]], 1000),
      num("seed", paste(app_labels[["seed"]], "(the same seed gives the same result)"),
          d$seed, step = 1),
      limited("time_limit", paste(app_labels[["time_limit"]], "(seconds)"), 1)),
    shiny::bookmarkButton("Share: a link to these inputs"),
    app_download_button("download", "Download the result (CSV)"),
    shiny::div(class = "app-report-fields",
      app_typed_input("patient_id", paste(app_labels[["patient_id"]], "(for the report only)"),
                      "as in the patient's file"),
      app_typed_input("test_date", paste(app_labels[["test_date"]], "(for the report only)"),
                      "e.g. 2026-03-14"),
      shiny::helpText(paste("The id and the date go into the downloaded report only: the app",
                            "keeps neither, and a Share link carries neither."))),
    shiny::radioButtons("report_format", "Report for the patient's file",
                        c("Web page (HTML)" = "html", "Word (.docx)" = "docx"), inline = TRUE),
    app_download_button("report_download", "Download report")
  )
  results <- shiny::tagList(
    shiny::div(id = "message_box", class = "app-message", shiny::textOutput("message")),
    shiny::p(id = "message_pointer", "The form cannot be run as it is: see the field marked in red."),
    app_run_panel("run"),
    shiny::textOutput("verdict", container = shiny::h4),
    shiny::textOutput("answer", container = shiny::h4),
    shiny::uiOutput("verdict_help"),
    shiny::textOutput("sentence", container = shiny::h4),
    shiny::div(class = "text-warning app-notes", shiny::uiOutput("notes")),
    shiny::div(class = "app-scroll", shiny::tableOutput("tests")),
    shiny::uiOutput("more_tables"),
    shiny::conditionalPanel(js$plot, shiny::plotOutput("plot", height = "auto")),
    shiny::conditionalPanel(js$many, shiny::plotOutput("pairs_plot", height = "auto"),
                            shiny::helpText(shiny::textOutput("pairs_caption", inline = TRUE))),
    shiny::p(shiny::textOutput("report")),
    shiny::tags$details(
      class = "app-details",
      shiny::tags$summary("How it was tested"),
      shiny::div(class = "app-scroll", shiny::tableOutput("settings"))
    ),
    shiny::tags$details(
      class = "app-details",
      shiny::tags$summary("The printed result (as at the console)"),
      shiny::verbatimTextOutput("result")
    ),
    shiny::conditionalPanel(
      js$series,
      shiny::hr(),
      shiny::h4("A series of patients"),
      shiny::fileInput("patients_file",
                       paste(app_labels[["patients_file"]],
                             "(CSV: one patient per row, a column per task and covariate,",
                             "a first column of patient ids optional)"),
                       accept = c(".csv", ".tsv", ".txt", "text/csv", "text/tab-separated-values")),
      app_run_panel("series_run"),
      shiny::div(class = "app-message", shiny::textOutput("series_message")),
      shiny::p(shiny::textOutput("series_summary")),
      shiny::div(class = "text-warning app-notes", shiny::uiOutput("series_notes")),
      shiny::div(class = "app-scroll", shiny::tableOutput("series")),
      shiny::uiOutput("series_tables"),
      app_download_button("series_download", "Download the verdicts (CSV)")
    )
  )
  shiny::fluidPage(
    shiny::tags$head(shiny::tags$style(shiny::HTML(app_css)),
                     shiny::tags$script(shiny::HTML(app_field_js)),
                     shiny::tags$script(shiny::HTML(app_run_js))),
    shiny::titlePanel("One patient against a control sample",
                      windowTitle = "kestrium: single-case tests"),
    shiny::fluidRow(class = "app-layout",
                    shiny::column(4, class = "app-form", form),
                    shiny::column(8, class = "app-main", results))
  )
}

app_server <- function(input, output, session, max_upload = app_default_upload,
                       limits = app_limits, pool = app_pool(0L, app_limits$time_limit[["max"]])) {
  shiny::setBookmarkExclude(app_link_exclude)
  # A link made with a patients' file says so when it is opened (the file
  # itself is not in it).
  linked_patients <- shiny::reactiveVal(FALSE)
  session$onBookmark(function(state) {
    if (!is.null(input$patients_file)) state$values$patients_file <- TRUE
  })
  session$onRestore(function(state) linked_patients(isTRUE(state$values$patients_file)))
  # The link in a dialog that says what it leaves out.
  session$onBookmarked(function(url) {
    if (nchar(url) > app_max_link) {
      shiny::showModal(shiny::modalDialog(
        title = "No link: these inputs are too long for one",
        shiny::p(sprintf(paste("A link to these inputs would be %s characters long; a browser or",
                               "server refuses a link over %s, and it would not open."),
                         format_count(nchar(url)), format_count(app_max_link))),
        shiny::p(shiny::tags$b("Upload the controls' scores as a file instead"),
                 "(a file of their scores, as the typed scores are, with a header line): a",
                 "link made then carries every other input, and whoever opens it uploads",
                 "the file again."),
        easyClose = TRUE, footer = shiny::modalButton("Close")
      ))
      return()
    }
    shiny::showModal(shiny::modalDialog(
      title = "A link to these inputs",
      shiny::tags$textarea(class = "form-control", rows = 4, readonly = NA, url,
                           style = "width: 100%; word-break: break-all;"),
      shiny::p(shiny::tags$b("Uploaded files are not part of the link:"),
               "whoever opens it uploads the controls' and the patients' files again; typed",
               "scores and every other input are in it."),
      easyClose = TRUE, footer = shiny::modalButton("Close")
    ))
  })

  # The browser refuses a larger file before sending it.
  session$sendCustomMessage("kestrium-upload-limit",
                            list(bytes = max_upload, mb = format_number(max_upload / 1024^2)))

  entry <- shiny::reactive(app_entry(input$mode))
  k <- shiny::reactive(entry()$tasks)
  controls <- controls_server(NULL, k, shiny::reactive(entry()$sources), max_upload)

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
                             selected = if (isTRUE(method %in% methods)) method else methods[[1L]])
    alternatives <- app_alternative_choices(mode)
    if (!is.null(alternatives)) {
      shiny::updateSelectInput(session, "alternative", choices = alternatives,
                               selected = app_default_alternative(mode))
    }
  }, ignoreInit = TRUE)
  # The form offers only the mode's sources of controls; a source the mode
  # does not take (a link's too) gives way to its first.
  shiny::observe({
    sources <- entry()$sources
    session$sendCustomMessage("kestrium-sources", list(sources = as.list(sources)))
    source <- shiny::isolate(input$source)
    if (!is.null(source) && !source %in% sources) {
      shiny::updateRadioButtons(session, "source", selected = sources[[1L]])
    }
  })

  settings <- shiny::debounce(
    shiny::reactive(app_settings(input, controls$controls(), limits = limits)), 400)
  series_settings <- shiny::debounce(
    shiny::reactive(app_settings(input, controls$controls(), series = TRUE, limits = limits)), 400)

  # The result: NULL while its run is queued or running (app_runner()),
  # then the run's result or the form's problem; a new input stops the
  # run before it.
  result <- shiny::reactiveVal(NULL)
  runner <- app_runner(session, pool, "run", result)
  shiny::observeEvent(settings(), {
    s <- settings()
    if (is_problem(s)) {
      runner$cancel()
      return(result(s))
    }
    result(NULL)
    runner$submit(list(run = "single", s = s, limit = s$time_limit))
  })
  shiny::observeEvent(input$run_stop, runner$stop())
  # A closed session's results and outputs are given back at once, not
  # when the server next allocates enough.
  session$onSessionEnded(app_release_memory)
  # The result when there is one; otherwise the output stays empty (the
  # message is shown at its field, and at the top of the result).
  ok_result <- function() {
    res <- result()
    shiny::req(!is.null(res), !is_problem(res))
    res
  }
  shiny::observe({
    res <- result()
    if (is.null(res)) return()
    problem <- if (is_problem(res)) res
    session$sendCustomMessage("kestrium-field",
                              list(id = if (!is.null(problem)) problem$field,
                                   message = if (!is.null(problem)) conditionMessage(problem),
                                   prompt = isTRUE(problem$prompt)))
  })

  # The downloads wait for a result.
  ready <- function(id, ok, why) {
    session$sendCustomMessage("kestrium-download", list(id = id, ready = ok, why = why))
  }
  shiny::observe({
    res <- result()
    ok <- !is.null(res) && !is_problem(res)
    # (the message itself is shown once, at its field)
    why <- if (ok) "" else if (is.null(res)) app_no_download else
      "No result yet: the form cannot be run as it is (see its message)."
    ready("download", ok, why)
    ready("report_download", ok, why)
  })
  shiny::observe({
    x <- series()
    ok <- !is.null(x) && !is_problem(x)
    ready("series_download", ok,
          if (ok) "" else if (is.null(x)) "No verdicts yet: upload the patients' file first." else
            "No verdicts yet: see the message above.")
  })

  output$message <- shiny::renderText({
    res <- result()
    if (is_problem(res)) conditionMessage(res) else ""
  })
  # (shown at its field, the top message may be hidden, and must still follow)
  shiny::outputOptions(output, "message", suspendWhenHidden = FALSE)
  # The result's one view (result_view()): every output below reads it.
  view <- shiny::reactive({
    res <- result()
    if (is.null(res) || is_problem(res)) return(NULL)
    s <- settings()
    result_view(res, alpha = attr(res, "alpha"), seed = if (!is_problem(s)) s$seed)
  })
  ok_view <- function() {
    v <- view()
    shiny::req(!is.null(v))
    v
  }
  # A verdict leads in its own place, with what it means; any other answer
  # in the answer's.
  output$verdict <- shiny::renderText({
    v <- view()
    if (!is.null(v$verdict)) paste(v$answer, collapse = " ") else ""
  })
  output$answer <- shiny::renderText({
    v <- view()
    if (is.null(v) || !is.null(v$verdict)) "" else paste(v$answer, collapse = " ")
  })
  # The second panel of a result that has two (a battery's pair map).
  output$pairs_plot <- shiny::renderPlot({
    v <- ok_view()
    shiny::req(length(v$panels) >= 2L)
    v$panels[[2L]]()
  }, height = function() pairs_plot_height(session$clientData$output_pairs_plot_width),
  width = function() app_plot_width(session$clientData$output_pairs_plot_width))
  output$pairs_caption <- shiny::renderText({
    v <- view()
    if (is.null(v) || length(v$captions) < 2L) "" else v$captions[[2L]]
  })
  output$verdict_help <- shiny::renderUI({
    v <- view()
    if (is.null(v$verdict)) return(NULL)
    others <- setdiff(names(verdict_meanings), v$verdict)
    shiny::div(class = "app-verdict-help",
      shiny::helpText(v$meaning),
      shiny::tags$details(class = "app-details", shiny::tags$summary("The other verdicts"),
                          shiny::tags$ul(lapply(verdict_explanation(others), shiny::tags$li))))
  })
  output$sentence <- shiny::renderText({
    v <- view()
    if (is.null(v)) "" else v$lead
  })
  output$notes <- shiny::renderUI({
    v <- view()
    if (is.null(v) || !length(v$notes)) return(NULL)
    shiny::tagList(lapply(v$notes, shiny::p))
  })
  output$tests <- shiny::renderTable(ok_view()$table, align = "l")
  # The view's further tables (a battery's dissociating pairs and its
  # deviations from the patient's own mean), each under its name.
  output$more_tables <- shiny::renderUI(app_more_tables(view()$tables))
  output$plot <- shiny::renderPlot({
    v <- ok_view()
    shiny::req(length(v$panels) >= 1L)
    v$panels[[1L]]()
  }, height = 380, width = function() app_plot_width(session$clientData$output_plot_width))
  output$report <- shiny::renderText({
    v <- view()
    if (is.null(v)) "" else paste(v$sentence, collapse = " ")
  })
  output$settings <- shiny::renderTable(ok_view()$settings, align = "l")
  output$result <- shiny::renderPrint(print(ok_result()))
  shiny::outputOptions(output, "result", suspendWhenHidden = FALSE)
  # A download asked for without a result (its URL opened directly) gets
  # a text file that says why, not a server error.
  no_result <- function(x) is.null(x) || is_problem(x)
  output$download <- shiny::downloadHandler(
    filename = function() if (no_result(result())) app_no_result_file else "kestrium-result.csv",
    content = function(file) {
      res <- result()
      if (no_result(res)) return(app_write_no_result(res, file))
      app_write_csv(result_figures(res, settings()), file)
    }
  )
  output$report_download <- shiny::downloadHandler(
    filename = function() {
      if (no_result(result())) return(app_no_result_file)
      paste0("kestrium-report.", if (identical(input$report_format, "docx")) "docx" else "html")
    },
    content = function(file) {
      res <- result()
      if (no_result(res)) return(app_write_no_result(res, file))
      s <- settings()
      # The id and date typed reach the report alone: the report is
      # written in a directory of its own, removed once it is sent.
      out <- paste0(tempfile("kestrium-report"), ".",
                    if (identical(input$report_format, "docx")) "docx" else "html")
      on.exit(unlink(out), add = TRUE)
      report(res, out, id = app_typed_text(input$patient_id),
             seed = if (is.na(s$seed)) NULL else s$seed, alpha = attr(res, "alpha"),
             date = app_typed_text(input$test_date), source = app_source_words(s),
             link = app_link(session, input))
      file.copy(out, file, overwrite = TRUE)
    }
  )

  # A series: the same controls and settings, one patient per row of the file.
  series <- shiny::reactiveVal(NULL)
  series_runner <- app_runner(session, pool, "series_run", series)
  shiny::observe({
    file <- input$patients_file
    s <- series_settings()
    if (is.null(file) || !isTRUE(entry()$series)) {
      series_runner$cancel()
      return(series(NULL))
    }
    big <- app_upload_problem(file, max_upload, "patients_file")
    if (!is.null(big)) {
      series_runner$cancel()
      return(series(big))
    }
    if (is_problem(s)) {
      series_runner$cancel()
      return(series(simpleError(paste("The series runs once the form can be run:",
                                      conditionMessage(s)))))
    }
    series(NULL)
    shiny::isolate(series_runner$submit(list(run = "series", s = s, path = file$datapath,
                                             name = file$name, limit = s$time_limit)))
  })
  shiny::observeEvent(input$series_run_stop, series_runner$stop())
  ok_series <- function() {
    x <- series()
    shiny::req(!is.null(x), !is_problem(x))
    x
  }
  output$series_message <- shiny::renderText({
    x <- series()
    if (is_problem(x)) return(conditionMessage(x))
    if (is.null(x) && linked_patients() && isTRUE(entry()$series)) {
      return(paste("This link was made with a patients' file, which a link does not carry:",
                   "upload it again for the series."))
    }
    ""
  })
  output$series_ready <- shiny::reactive({
    x <- series()
    !is.null(x) && !is_problem(x)
  })
  shiny::outputOptions(output, "series_ready", suspendWhenHidden = FALSE)
  series_view <- shiny::reactive({
    s <- series_settings()
    result_view(ok_series(), seed = if (!is_problem(s)) s$seed)
  })
  output$series_summary <- shiny::renderText(series_view()$answer)
  output$series_notes <- shiny::renderUI({
    v <- series_view()
    shiny::tagList(lapply(c(v$notes, app_series_note), shiny::p))
  })
  output$series <- shiny::renderTable(series_view()$table, align = "l")
  output$series_tables <- shiny::renderUI(app_more_tables(series_view()$tables))
  output$series_download <- shiny::downloadHandler(
    filename = function() if (no_result(series())) app_no_result_file else "kestrium-verdicts.csv",
    content = function(file) {
      x <- series()
      if (no_result(x)) {
        return(app_write_no_result(if (is.null(x)) simpleError(
          "No verdicts yet: upload the patients' file first.") else x, file))
      }
      app_write_csv(series_figures(x, attr(x, "patients"), attr(x, "settings")), file)
    }
  )
}

# ---- From the form to the test ------------------------------------------

# The test's function and arguments from the form and the controls'
# part of the call (`controls`, from the controls module), with the labels
# of the inputs that fill each argument; or the problem that stops it.
# `series = TRUE` leaves out the patient, whom a series gives row by row.
app_settings <- function(input, controls, series = FALSE, limits = app_limits) {
  entry <- app_entry(input$mode)
  mode <- entry$id
  k <- entry$tasks
  method <- app_method(input$method, mode)
  # The controls first (they name the tasks the patient's scores are
  # asked for), then the patient, then the test.
  if (is_problem(controls)) return(controls)
  case <- NULL
  if (!series) {
    case <- app_case(input, controls, k)
    if (is_problem(case)) return(case)
  }
  draws <- entry$draws(method, controls$covariates)
  shown <- c("alpha", "conf_level", if (draws) c("nsim", "seed", "time_limit"))
  values <- lapply(stats::setNames(shown, shown), function(id) app_number(input[[id]]))
  for (id in shown) {
    if (is.na(values[[id]])) return(app_problem(sprintf("%s must be a number.", app_labels[[id]]), id))
    out <- app_out_of_limits(id, values[[id]], limits = limits)
    if (!is.null(out)) return(out)
  }
  seed <- if (draws) values$seed else app_number(input$seed)
  whole <- function(v) !is.na(v) && v == round(v) && abs(v) <= .Machine$integer.max
  if (draws && !whole(seed)) {
    return(app_problem(sprintf("%s must be a whole number.", app_labels[["seed"]]), "seed"))
  }
  if (!whole(seed)) seed <- NA_real_
  args <- entry$build(controls, case, input, values)
  labels <- app_argument_labels(mode, controls$source, controls$file,
                                length(controls$covariates) > 0L)
  notes <- if (controls$dropped > 0L) {
    sprintf(paste0("%d incomplete row%s of the controls' scores %s left out (a value missing in ",
                   "the columns picked)."), controls$dropped,
            if (controls$dropped == 1L) "" else "s", if (controls$dropped == 1L) "was" else "were")
  }
  list(mode = mode, entry = entry, fun = entry$fun, args = args, seed = seed,
       controls = controls$data, file = controls$file, source = controls$source,
       tasks = if (isTRUE(controls$form_named)) controls$tasks,
       covariates = controls$covariates, conf_level = values$conf_level, alpha = values$alpha,
       time_limit = if (draws) values$time_limit else limits$time_limit[["max"]],
       method = method, labels = labels,
       fields = app_argument_fields(mode, controls$source, length(controls$covariates) > 0L),
       notes = notes)
}

# The form's words for the analysis functions' arguments, in this mode and
# for this source of the controls.
app_argument_labels <- function(mode, source, file = NULL, covariates = FALSE) {
  k <- app_entry(mode)$tasks
  two <- isTRUE(k >= 2L)
  controls <- switch(source,
                     file = sprintf("%s (%s)", app_labels[["controls_file"]],
                                    if (is.null(file)) "" else file),
                     text = app_labels[["controls_text"]],
                     equation = "Control sample: the published equation",
                     "Control sample")
  case <- if (is.na(k)) "Patient: scores on the tasks" else if (two) "Patient: scores on tasks 1 and 2" else
    app_labels[["case1"]]
  if (covariates) case <- paste(case, "and the covariates")
  mean <- if (two) "Control sample: means on tasks 1 and 2" else app_labels[["mean1"]]
  sd <- if (two) "Control sample: standard deviations on tasks 1 and 2" else app_labels[["sd1"]]
  summary_covariates <- covariates && source == "summary"
  if (summary_covariates) {
    mean <- paste0(sub(" mean on", " means on", mean, fixed = TRUE), " and the covariates")
    sd <- paste0(sub(" deviation on", " deviations on", sd, fixed = TRUE), " and the covariates")
  }
  if (source == "published") mean <- sd <- app_labels[["stats_table"]]
  c(case = case,
    controls = controls,
    mean = mean,
    sd = sd,
    r = if (source == "published") app_labels[["stats_r"]] else if (summary_covariates) app_labels[["r_matrix"]] else
      if (source == "summary") app_labels[["r"]] else
        if (source == "equation") app_labels[["eq_r"]] else controls,
    n = app_labels[[if (source == "published") "stats_n" else "n"]],
    covariates = app_labels[[if (source == "summary") "covariate_names" else "covariates"]],
    conf.level = app_labels[["conf_level"]],
    nsim = app_labels[["nsim"]],
    alpha = app_labels[["alpha"]],
    adjust = app_labels[["adjust"]],
    tasks = app_labels[["tasks"]],
    deficit = if (is.na(k)) app_labels[["battery_deficit"]] else "Deficit on task 1 or 2")
}

# The field of the form that gives each argument, where its message goes.
app_argument_fields <- function(mode, source, covariates = FALSE) {
  controls <- switch(source, file = "controls_file", equation = "eq_coef1", "controls_text")
  summary <- source == "summary"
  if (source == "published") {
    return(c(case = "case1", mean = "stats_table", sd = "stats_table", r = "stats_r",
             n = "stats_n", conf.level = "conf_level", nsim = "nsim", alpha = "alpha",
             adjust = "adjust", tasks = "stats_table", deficit = "battery_deficit"))
  }
  c(case = "case1", controls = controls, mean = "mean1", sd = "sd1",
    r = if (source == "equation") "eq_r" else if (!summary) controls else
      if (covariates) "r_matrix" else "r", n = "n",
    covariates = if (summary) "covariate_names" else "covariates", conf.level = "conf_level",
    nsim = "nsim", alpha = "alpha", adjust = "adjust", tasks = "tasks",
    deficit = if (is.na(app_entry(mode)$tasks)) "battery_deficit" else "deficit1")
}

# A message of the analysis functions in the form's words: its argument
# names become the labels of the inputs that give them, and the advice on
# arguments the form sets itself becomes advice on the form.
app_message <- function(msg, labels) {
  for (arg in names(labels)) msg <- gsub(paste0("`", arg, "`"), labels[[arg]], msg, fixed = TRUE)
  priors <- prior_labels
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
# result's notes (each once) and an error the form's problem, both in the
# form's words, the problem at the field of the argument it names.
app_run <- function(s, note = function(message) NULL) {
  env <- new.env(parent = baseenv())
  env$controls <- s$controls
  notes <- s$notes
  fun <- get(s$fun, mode = "function", envir = asNamespace("kestrium"))
  if (!is.na(s$seed)) set.seed(s$seed)
  res <- tryCatch(withCallingHandlers(do.call(fun, s$args, envir = env), warning = function(w) {
    notes <<- c(notes, app_message(conditionMessage(w), s$labels))
    note(notes[[length(notes)]])
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(res, "error")) return(app_failure(conditionMessage(res), s))
  if (!is.null(s$file)) res$data.name <- paste0(res$data.name, "; controls from ", s$file)
  if (s$mode == "dissociation" && is.null(s$args$conf.level) &&
      !isTRUE(all.equal(s$conf_level, 0.95))) {
    notes <- c(notes, "The dissociation's intervals are 95% intervals whatever the interval level.")
  }
  attr(res, "notes") <- unique(notes)
  attr(res, "alpha") <- s$alpha
  res
}

# A test's error as the form's problem: in the form's words, at the field
# of the first argument its message names.
app_failure <- function(message, s) {
  arg <- gsub("`", "", regmatches(message, regexpr("`[^`]+`", message)), fixed = TRUE)
  field <- if (length(arg) && arg %in% names(s$fields)) s$fields[[arg]]
  app_problem(app_message(message, s$labels), field)
}

# The patients of a series from their file, then set.seed(seed) and
# dissociation() on them: a data frame of verdicts, one row per patient,
# with the patients' values and the run's settings as attributes.
app_run_series <- function(s, path, name, note = function(message) NULL) {
  patients <- tryCatch(read_patients(read_lines(path, "The patients' file"), s$tasks,
                                     s$covariates),
                       error = function(e) e)
  if (inherits(patients, "error")) return(simpleError(paste0(name, ": ", conditionMessage(patients))))
  args <- s$args
  if (is.null(s$tasks)) {
    # Summary statistics, the tasks unnamed: the patients' two columns of
    # scores name the tasks (the columns read are the tasks, then the
    # covariates).
    args$mean <- stats::setNames(args$mean, names(patients))
    args$sd <- stats::setNames(args$sd, names(patients))
    if (is.matrix(args$r)) dimnames(args$r) <- list(names(patients), names(patients))
  }
  given <- if (is.symbol(args$controls)) s$controls else args$controls
  fun_name <- if (is.null(s$entry$series_fun)) s$fun else s$entry$series_fun(patients, given)
  # The patients first, by position: the first argument of every mode's function.
  args <- c(list(quote(patients)), args)
  env <- new.env(parent = baseenv())
  env$controls <- s$controls
  env$patients <- patients
  labels <- s$labels
  labels[["case"]] <- "the scores"
  notes <- character(0)
  if (!is.na(s$seed)) set.seed(s$seed)
  fun <- get(fun_name, envir = asNamespace("kestrium"), mode = "function")
  res <- tryCatch(withCallingHandlers(do.call(fun, args, envir = env), warning = function(w) {
    notes <<- c(notes, app_message(conditionMessage(w), labels))
    note(notes[[length(notes)]])
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(res, "error")) {
    return(simpleError(paste0(name, ": ", app_message(conditionMessage(res), labels))))
  }
  res <- series_with_pairs(res)
  if (inherits(res, "dissociation")) {
    # A file of one patient.
    one <- series_row(res)
    rownames(one) <- rownames(patients)
    res <- structure(one, class = c("dissociation_series", "data.frame"),
                     method = s$args$method, alpha = s$args$alpha,
                     covariates = if (length(s$covariates)) s$covariates)
  }
  attr(res, "notes") <- unique(notes)
  attr(res, "patients") <- patients
  # The controls' statistics, which a series does not keep: from the
  # sample or the summary statistics the form gave.
  attr(res, "controls") <- series_controls_summary(
    if (is.data.frame(s$controls)) s$controls, args$mean, args$sd, args$r, args$n,
    if (is.null(attr(res, "tasks"))) series_tasks(res) else attr(res, "tasks"), s$covariates)
  attr(res, "settings") <- list(alpha = s$alpha, method = s$args$method,
                                prior = if (is.null(s$args$prior)) NA else s$args$prior,
                                draws = if (is.null(s$args$nsim)) NA else s$args$nsim,
                                seed = s$seed)
  res
}

# ---- The result as figures ----------------------------------------------

# The result's CSV: the package's table of the result (as.data.frame()),
# with every setting of the run that the table does not hold: the seed,
# alpha, the interval level, the covariates and the patient's values on
# them, and the file the controls came from.
result_figures <- function(res, s) {
  out <- as.data.frame(res)
  add <- list(seed = s$seed, alpha = s$alpha, conf_level = s$conf_level,
              covariates = if (length(s$covariates)) paste(s$covariates, collapse = ", ") else "",
              controls_file = if (is.null(s$file)) "" else s$file)
  case <- s$args$case
  for (cv in s$covariates) add[[paste0("patient_", cv)]] <- unname(case[[cv]])
  for (nm in names(add)) if (!nm %in% names(out)) out[[nm]] <- add[[nm]]
  out
}
