# The controls module: the control sample as every mode of the app takes
# it, as summary statistics (the tasks' names optional), as their scores
# typed in, or as an uploaded file of their scores, with covariates; and
# the patient's values on the covariates, which the controls decide. Its
# server gives the controls' part of the test's call (or the problem that
# stops it, tied to its field), for a mode of `k` tasks.
#
# The module's ids are the form's own (it is used with id NULL), so that
# a shared link names the same inputs as before.

# The example controls as the typed scores start out.
app_default_controls <- function() {
  x <- kestrium::memory_controls
  paste(c(paste(names(x), collapse = ","), do.call(paste, c(unname(as.list(x)), sep = ","))),
        collapse = "\n")
}

# The input id of the patient's value on a covariate (`prefix` "case"), or
# of the controls' mean or SD on it ("mean", "sd").
app_covariate_id <- function(covariate, prefix = "case") {
  paste0(prefix, "_", gsub("[^A-Za-z0-9_]", "_", covariate))
}

# The columns of a table that hold scores: the only ones offered as tasks
# and covariates.
app_numeric_columns <- function(table) {
  if (is.null(table) || !ncol(table)) return(character(0))
  names(table)[vapply(table, numbers_like, TRUE)]
}

# A column pick: "" (none yet) until the user picks one of `choices`.
app_pick <- function(v) if (is.null(v) || !length(v) || is.na(v[1L])) "" else as.character(v[1L])

app_column_choices <- function(columns) c("Pick a column" = "", stats::setNames(columns, columns))

app_r_matrix_label <- function(k, tasks = NULL) {
  sprintf(paste0("%s of %s and the covariates, in that order (the lower triangle, 1s on its ",
                 "diagonal, or the full matrix: a row per line, the numbers separated by ",
                 "spaces or commas)"),
          app_labels[["r_matrix"]], paste(app_task_words(k, tasks), collapse = ", "))
}

# The tasks as the form names them: their names, or "task 1", "task 2".
app_task_words <- function(k, tasks = NULL) {
  named_tasks(tasks, k)
}

# The tasks' names typed with summary statistics (`name1`, `name2`): none
# (the tasks unnamed, as at the console), or one per task, distinct.
app_typed_names <- function(input, k) {
  ids <- paste0("name", seq_len(k))
  x <- vapply(ids, function(id) trimws(paste(as.character(input[[id]]), collapse = "")), "")
  if (!any(nzchar(x))) return(NULL)
  if (!all(nzchar(x))) {
    id <- ids[!nzchar(x)][1L]
    return(app_problem(sprintf("%s: name every task, or none.", app_labels[[id]]), id))
  }
  if (anyDuplicated(x)) {
    id <- ids[anyDuplicated(x)]
    return(app_problem(sprintf("%s: %s names another task too.", app_labels[[id]], x[[id]]), id))
  }
  unname(x)
}

# The covariates (or an equation's predictors, `field` "eq_predictors")
# named in the form, separated by commas (or semicolons): their names, or
# the problem to mend. `tasks` are the tasks' names.
app_covariate_names <- function(text, tasks = c("task1", "task2"), field = "covariate_names") {
  label <- app_labels[[field]]
  fail <- function(...) app_problem(sprintf(...), field)
  x <- trimws(unlist(strsplit(paste(as.character(text), collapse = ","), "[,;]")))
  x <- x[nzchar(x)]
  bad <- x[x != make.names(x)]
  if (length(bad)) {
    return(fail(paste0("%s: \"%s\" cannot name a covariate; use letters, digits, dots and ",
                       "underscores, beginning with a letter (e.g. %s)."),
                label, bad[1L], make.names(bad[1L])))
  }
  if (anyDuplicated(x)) return(fail("%s: %s is named twice.", label, x[anyDuplicated(x)]))
  taken <- intersect(x, tasks)
  if (length(taken)) {
    return(fail("%s: %s names a task; give the covariate another name.", label, taken[1L]))
  }
  ids <- app_covariate_id(x)
  if (anyDuplicated(ids)) {
    twin <- x[ids == ids[anyDuplicated(ids)]]
    return(fail("%s: %s and %s are too alike for the form; rename one.", label, twin[1L],
                twin[2L]))
  }
  x
}

# ---- The module's form -----------------------------------------------------

# The control sample's part of the form. `js` holds the browser's
# conditions for the parts each mode uses; the column choices are those of
# a restored link's typed scores, or its picks while its file is not there.
controls_ui <- function(id = NULL, js) {
  ns <- shiny::NS(id)
  d <- app_defaults
  num <- function(id, label, value, ...) shiny::numericInput(ns(id), label, value, ...)
  source <- shiny::restoreInput(ns("source"), "summary")
  typed <- shiny::restoreInput(ns("controls_text"), app_default_controls())
  table <- tryCatch(read_scores_table(text_lines(typed), "The typed scores"),
                    error = function(e) NULL)
  picks <- c(app_pick(shiny::restoreInput(ns("task1"), "")),
             app_pick(shiny::restoreInput(ns("task2"), "")))
  covariates <- as.character(unlist(shiny::restoreInput(ns("covariates"), character(0))))
  many <- as.character(unlist(shiny::restoreInput(ns("tasks"), character(0))))
  columns <- if (identical(source, "file")) unique(c(picks[nzchar(picks)], many, covariates)) else
    app_numeric_columns(table)
  shiny::tagList(
    shiny::h4("The control sample"),
    shiny::radioButtons(ns("source"), "Give the controls as",
                        c("Summary statistics" = "summary", "A file of their scores" = "file",
                          "Their scores, typed in" = "text",
                          "A published equation (norms)" = "equation",
                          "Published summary statistics (a table of the tasks)" = "published")),
    shiny::conditionalPanel(
      "input.source == 'summary' || input.source == 'equation'", ns = ns,
      shiny::div(class = "app-names",
                 shiny::textInput(ns("name1"), paste(app_labels[["name1"]], "(optional)"), "",
                                  placeholder = "e.g. words"),
                 shiny::conditionalPanel(js$two, ns = ns,
                   shiny::textInput(ns("name2"), paste(app_labels[["name2"]], "(optional)"), "",
                                    placeholder = "e.g. faces")))),
    shiny::conditionalPanel(
      "input.source == 'equation'", ns = ns,
      shiny::textInput(ns("eq_predictors"),
                       paste(app_labels[["eq_predictors"]], "(separated by commas, e.g. age,",
                             "education)"), ""),
      shiny::textInput(ns("eq_coef1"),
                       paste(app_labels[["eq_coef1"]], "(the intercept, then one per predictor,",
                             "in order)"), ""),
      num("eq_sigma1", app_labels[["eq_sigma1"]], NA, min = 0),
      shiny::conditionalPanel(
        js$two, ns = ns,
        shiny::textInput(ns("eq_coef2"),
                         paste(app_labels[["eq_coef2"]], "(the intercept, then one per",
                               "predictor, in order)"), ""),
        num("eq_sigma2", app_labels[["eq_sigma2"]], NA, min = 0),
        num("eq_r", paste(app_labels[["eq_r"]], "(their scores' deviations from the expected",
                          "scores)"), NA, min = -1, max = 1, step = 0.01)),
      num("eq_n", app_labels[["eq_n"]], NA, min = 3, step = 1),
      shiny::helpText(paste("Both tasks' equations are taken as fitted to one normative sample,",
                            "whose predictors' means and SDs follow.")),
      shiny::uiOutput(ns("equation_predictors")),
      shiny::conditionalPanel(
        "/[,;]\\s*[^\\s,;]/.test(input.eq_predictors || '')", ns = ns,
        shiny::textAreaInput(ns("eq_cor"),
                             paste(app_labels[["eq_cor"]], "(in the order named; the lower",
                                   "triangle, 1s on its diagonal, or the full matrix)"),
                             "", rows = 3))
    ),
    shiny::conditionalPanel(
      "input.source == 'summary'", ns = ns,
      num("mean1", app_labels[["mean1"]], d$mean1),
      shiny::conditionalPanel(js$two, ns = ns, num("mean2", app_labels[["mean2"]], d$mean2)),
      num("sd1", app_labels[["sd1"]], d$sd1, min = 0),
      shiny::conditionalPanel(js$two, ns = ns, num("sd2", app_labels[["sd2"]], d$sd2, min = 0)),
      shiny::conditionalPanel(
        js$r, ns = ns, num("r", app_labels[["r"]], d$r, min = -1, max = 1, step = 0.01)),
      num("n", app_labels[["n"]], d$n, min = 3, step = 1),
      shiny::textInput(ns("covariate_names"),
                       paste(app_labels[["covariate_names"]],
                             "(optional: the scores depend on them; separated by commas,",
                             "e.g. age, education)"), ""),
      shiny::uiOutput(ns("summary_covariates")),
      shiny::conditionalPanel(
        js$summary_covariates, ns = ns,
        shiny::textAreaInput(ns("r_matrix"), app_r_matrix_label(2L, c("task1", "task2")), "", rows = 4),
        shiny::uiOutput(ns("r_matrix_help"))
      )
    ),
    shiny::conditionalPanel(
      "input.source == 'published'", ns = ns,
      shiny::textAreaInput(ns("stats_table"),
                           paste(app_labels[["stats_table"]], "(a row per task: its name, mean",
                                 "and SD, e.g. naming, 52.1, 6.3)"), "", rows = 5),
      shiny::textAreaInput(ns("stats_r"),
                           paste(app_labels[["stats_r"]], "(in the table's order: the lower",
                                 "triangle, 1s on its diagonal, or the full matrix)"),
                           "", rows = 5),
      num("stats_n", app_labels[["stats_n"]], NA, min = 3, step = 1)
    ),
    shiny::conditionalPanel(
      "input.source == 'file'", ns = ns,
      shiny::fileInput(ns("controls_file"),
                       paste(app_labels[["controls_file"]],
                             "(CSV, ; or tab-separated, with a header)"),
                       accept = c(".csv", ".tsv", ".txt", "text/csv", "text/tab-separated-values")),
      shiny::uiOutput(ns("file_note"), class = "app-file-note")
    ),
    shiny::conditionalPanel(
      "input.source == 'text'", ns = ns,
      shiny::textAreaInput(ns("controls_text"),
                           paste(app_labels[["controls_text"]],
                                 "(a header line, then one control per line)"),
                           app_default_controls(), rows = 8)
    ),
    shiny::conditionalPanel(
      js$raw, ns = ns,
      shiny::conditionalPanel(
        js$few, ns = ns,
        shiny::selectInput(ns("task1"), app_labels[["task1"]], app_column_choices(columns),
                           selected = picks[1L])),
      shiny::conditionalPanel(
        js$two, ns = ns,
        shiny::selectInput(ns("task2"), app_labels[["task2"]], app_column_choices(columns),
                           selected = picks[2L])),
      shiny::conditionalPanel(
        js$many, ns = ns,
        shiny::selectizeInput(ns("tasks"), paste(app_labels[["tasks"]], "(their columns)"),
                              columns, selected = many, multiple = TRUE,
                              options = list(placeholder = "pick the tasks' columns"))),
      shiny::selectizeInput(ns("covariates"), paste(app_labels[["covariates"]],
                                                    "(columns the scores depend on)"),
                            setdiff(columns, picks), selected = covariates, multiple = TRUE,
                            options = list(placeholder = "none")),
      shiny::uiOutput(ns("preview"))
    )
  )
}

# The patient's values on the covariates, which the controls' covariates
# decide.
controls_case_ui <- function(id = NULL) shiny::uiOutput(shiny::NS(id)("case_covariates"))

# ---- The module's server ---------------------------------------------------

# `k` is a reactive of the mode's number of tasks, `sources` of the
# sources of controls it takes. Returns a list of
# reactives: `controls()`, the controls' part of the call (or a problem);
# `covariates()`; `tasks()`, the tasks' names (NULL when unnamed).
controls_server <- function(id = NULL, k, sources = shiny::reactive(app_sources),
                            max_upload = app_default_upload) {
  shiny::moduleServer(id, function(input, output, session) {
    # Whether the page was opened from a link made with a file.
    restored <- shiny::reactive({
      search <- session$clientData$url_search
      query <- shiny::parseQueryString(if (is.null(search)) "" else search)
      "_inputs_" %in% names(query) && identical(query$source, "\"file\"")
    })

    # The controls' scores, from the file or typed in: the table as read,
    # and the file's name.
    raw <- shiny::reactive({
      source <- input$source
      if (identical(source, "file")) {
        file <- input$controls_file
        if (is.null(file)) return(NULL)
        big <- app_upload_problem(file, max_upload, "controls_file")
        if (!is.null(big)) return(big)
        tryCatch(list(table = read_scores_table(read_lines(file$datapath, "The file"), "The file"),
                      name = file$name, what = "The file"),
                 error = function(e) app_problem(conditionMessage(e), "controls_file"))
      } else if (identical(source, "text")) {
        tryCatch(list(table = read_scores_table(text_lines(input$controls_text),
                                                "The typed scores"),
                      name = NULL, what = "The typed scores"),
                 error = function(e) app_problem(conditionMessage(e), "controls_text"))
      } else {
        NULL
      }
    })
    table_columns <- shiny::reactive({
      r <- raw()
      if (is.null(r) || is_problem(r)) NULL else app_numeric_columns(r$table)
    })

    # The column choices are the table's columns of scores: a pick still
    # among them stays, any other is undone (nothing is picked for the
    # user). The covariates' choices are the columns that are not tasks.
    last_columns <- NULL
    shiny::observe({
      columns <- table_columns()
      if (is.null(columns) || identical(columns, last_columns)) return()
      last_columns <<- columns
      shiny::isolate({
        keep <- function(v) if (isTRUE(app_pick(v) %in% columns)) app_pick(v) else ""
        task1 <- keep(input$task1)
        task2 <- keep(input$task2)
        many <- intersect(as.character(input$tasks), columns)
        shiny::updateSelectInput(session, "task1", choices = app_column_choices(columns),
                                 selected = task1)
        shiny::updateSelectInput(session, "task2", choices = app_column_choices(columns),
                                 selected = task2)
        shiny::updateSelectizeInput(session, "tasks", choices = columns, selected = many)
        update_covariates(columns, picked_tasks())
      })
    })
    # The columns picked as tasks in this mode.
    picked_tasks <- function() {
      n <- k()
      if (is.na(n)) return(as.character(input$tasks))
      vapply(seq_len(n), function(j) app_pick(input[[paste0("task", j)]]), "")
    }
    shiny::observeEvent(list(input$task1, input$task2, input$tasks, k()), {
      columns <- table_columns()
      if (is.null(columns)) return()
      update_covariates(columns, picked_tasks())
    }, ignoreInit = TRUE, ignoreNULL = FALSE)
    update_covariates <- function(columns, tasks) {
      covs <- setdiff(columns, tasks)
      chosen <- intersect(as.character(shiny::isolate(input$covariates)), covs)
      shiny::updateSelectizeInput(session, "covariates", choices = covs, selected = chosen)
    }
    # A new file's patient is not the example's: its default scores are
    # emptied, to be typed in for the patient.
    shiny::observeEvent(input$controls_file, {
      for (j in 1:2) {
        id <- paste0("case", j)
        if (isTRUE(all.equal(app_number(input[[id]]), app_defaults[[id]]))) {
          shiny::updateNumericInput(session, id, value = NA)
        }
      }
    })

    # The tasks' names: the columns picked, or those typed with summary
    # statistics or an equation (NULL: unnamed).
    tasks <- shiny::reactive({
      n <- k()
      if (isTRUE(input$source %in% c("summary", "equation")) && !is.na(n)) {
        x <- app_typed_names(input, n)
        return(if (is_problem(x)) NULL else x)
      }
      if (identical(input$source, "published")) {
        x <- app_published_table(input$stats_table)
        return(if (is_problem(x)) NULL else x$tasks)
      }
      picks <- picked_tasks()
      if (length(picks) && all(nzchar(picks))) picks else NULL
    })
    # The patient's scores are labelled with the tasks' names.
    shiny::observe({
      names <- tasks()
      for (j in 1:2) {
        id <- paste0("case", j)
        label <- if (length(names) < j) app_labels[[id]] else
          sprintf("%s (%s)", app_labels[[id]], names[j])
        shiny::updateNumericInput(session, id, label = label)
      }
    })

    # The covariates: the columns picked, or those named with the summary
    # statistics.
    covariates <- shiny::reactive({
      if (identical(input$source, "summary")) {
        names <- app_covariate_names(input$covariate_names, summary_tasks())
        return(if (is_problem(names)) character(0) else names)
      }
      if (identical(input$source, "equation")) {
        names <- app_covariate_names(input$eq_predictors, summary_tasks(), "eq_predictors")
        return(if (is_problem(names)) character(0) else names)
      }
      setdiff(as.character(input$covariates), tasks())
    })
    # The tasks' names in a test from summary statistics with covariates:
    # those typed, or task1 (and task2), as at the console.
    summary_tasks <- shiny::reactive({
      n <- if (is.na(k())) 2L else k()
      typed <- app_typed_names(input, n)
      if (!is.null(typed) && !is_problem(typed)) typed else paste0("task", seq_len(n))
    })

    # A number field that keeps the value it held when it is drawn again.
    number_field <- function(id, label, ...) {
      value <- shiny::isolate(input[[id]])
      shiny::numericInput(session$ns(id), label, if (is.null(value)) NA else value, ...)
    }

    # Each covariate's mean and SD, when the controls come from `source`:
    # in the control sample with summary statistics, in the normative
    # sample with a published equation (the same ids either way). The
    # correlation matrix's label and help follow the tasks.
    covariate_moments <- function(source, sample, of) shiny::renderUI({
      if (!identical(input$source, source)) return(NULL)
      covs <- covariates()
      if (!length(covs)) return(NULL)
      shiny::tagList(lapply(covs, function(cv) {
        shiny::tagList(number_field(app_covariate_id(cv, "mean"), paste(sample, "mean", of, cv)),
                       number_field(app_covariate_id(cv, "sd"),
                                    paste(sample, "standard deviation", of, cv), min = 0))
      }))
    })
    output$equation_predictors <- covariate_moments("equation", "Normative sample:", "of")
    output$summary_covariates <- covariate_moments("summary", "Control sample:", "on")
    shiny::observeEvent(list(k(), tasks()), {
      if (is.na(k())) return()
      shiny::updateTextAreaInput(session, "r_matrix", label = app_r_matrix_label(k(), summary_tasks()))
    }, ignoreInit = TRUE)
    output$r_matrix_help <- shiny::renderUI({
      covs <- covariates()
      if (!identical(input$source, "summary") || !length(covs) || is.na(k())) return(NULL)
      # (the tasks as the result names them: typed, or task1 and task2)
      vars <- c(summary_tasks(), covs)
      p <- length(vars)
      shiny::helpText(sprintf(paste0("Rows and columns: %s. The lower triangle has %d rows, of %s ",
                                     "numbers; the full matrix %d rows of %d."),
                              paste(vars, collapse = ", "), p, app_list(seq_len(p)), p, p))
    })
    output$case_covariates <- shiny::renderUI({
      # A battery asks for the patient's score on each task picked.
      scores <- if (is.na(k())) setdiff(as.character(tasks()), "")
      covs <- covariates()
      if (!length(covs) && !length(scores)) return(NULL)
      shiny::tagList(
        lapply(scores, function(v) number_field(app_covariate_id(v), paste("Patient: score on", v))),
        lapply(covs, function(cv) number_field(app_covariate_id(cv), paste("Patient:", cv))))
    })

    # A link's file is not in the link: said where the file would go.
    output$file_note <- shiny::renderUI({
      if (!identical(input$source, "file") || !is.null(input$controls_file) || !restored()) {
        return(NULL)
      }
      picks <- app_restored_picks(input)
      if (!nzchar(picks)) return(NULL)
      shiny::p(class = "text-warning", sprintf("The link %s.", picks))
    })

    output$preview <- shiny::renderUI({
      r <- raw()
      if (is.null(r)) return(shiny::helpText("No file yet."))
      # A table that cannot be read says so at its field.
      if (is_problem(r)) return(NULL)
      columns <- setdiff(unique(c(tasks(), covariates())), "")
      picked <- if (length(columns)) tryCatch(pick_scores(r$table, columns), error = function(e) NULL)
      read <- if (is.null(picked)) {
        sprintf("Read %d rows; columns %s.", nrow(r$table), paste(names(r$table), collapse = ", "))
      } else {
        sprintf("Read %d controls%s.", nrow(picked$scores),
                if (picked$dropped > 0) sprintf("; %d incomplete rows dropped", picked$dropped) else "")
      }
      shiny::tagList(
        shiny::helpText(read),
        if (identical(input$source, "file")) {
          # (a wide file scrolls in its own box, inside the form)
          shiny::div(class = "app-preview", shiny::tableOutput(session$ns("preview_table")))
        }
      )
    })
    output$preview_table <- shiny::renderTable({
      r <- raw()
      if (is.null(r) || is_problem(r)) return(NULL)
      utils::head(r$table, 6)
    })

    controls <- shiny::reactive(app_controls(input, raw(), k(), restored(), sources()))
    list(controls = controls, covariates = covariates, tasks = tasks)
  })
}

# The columns a restored link picks, in words ("" when none).
app_restored_picks <- function(input) {
  picks <- c(vapply(c("task1", "task2"), function(id) app_pick(input[[id]]), ""),
             as.character(input$tasks))
  picks <- unique(picks[nzchar(picks)])
  covs <- as.character(input$covariates)
  if (!length(picks)) return("")
  sprintf("picks %s%s", app_list(picks),
          if (length(covs)) sprintf(", with covariates %s", app_list(covs)) else "")
}

app_restored_file_message <- function(input) {
  paste0("This link was made with a file of the controls' scores, which a link does not ",
         "carry: upload the file again.")
}

# The controls' part of the test's call from the form, for `k` tasks:
# `args` (the summary statistics, or `controls`, the data frame of the
# columns picked, tasks then covariates, complete rows only), the tasks'
# names (NULL: unnamed; `form_named`, whether the form gave them rather
# than the default task1, task2 of summary statistics with covariates),
# the covariates, the file's name and the rows dropped; or the problem
# that stops it.
app_controls <- function(input, raw, k = 2L, restored = FALSE, sources = app_sources) {
  source <- input$source
  if (!isTRUE(source %in% app_sources)) source <- "summary"
  if (!source %in% sources) {
    return(app_problem(sprintf("Give the controls as %s: this question does not take %s.",
                               app_list(names(app_sources)[app_sources %in% sources]),
                               tolower(names(app_sources)[app_sources == source])), "source"))
  }
  out <- list(source = source, data = NULL, file = NULL, dropped = 0L, tasks = NULL,
              form_named = TRUE, covariates = character(0))
  if (source == "equation") return(app_equation_controls(input, k, out))
  if (source == "published") return(app_published_controls(input, out))
  if (source == "summary") {
    tasks <- app_typed_names(input, k)
    if (is_problem(tasks)) return(tasks)
    covariates <- app_covariate_names(input$covariate_names,
                                      if (is.null(tasks)) paste0("task", seq_len(k)) else tasks)
    if (is_problem(covariates)) return(covariates)
    named <- length(covariates) > 0L || !is.null(tasks)
    out$form_named <- !is.null(tasks)
    # With covariates the statistics are named, the tasks task1 (and
    # task2) unless named in the form, as at the console.
    if (length(covariates) && is.null(tasks)) tasks <- paste0("task", seq_len(k))
    ids <- c(paste0("mean", seq_len(k)), paste0("sd", seq_len(k)),
             if (k == 2L && !length(covariates)) "r", "n")
    values <- lapply(stats::setNames(ids, ids), function(id) app_number(input[[id]]))
    for (id in ids) {
      bad <- app_number_problem(values[[id]], app_labels[[id]], id)
      if (!is.null(bad)) return(bad)
    }
    mean <- unlist(values[paste0("mean", seq_len(k))], use.names = FALSE)
    sd <- unlist(values[paste0("sd", seq_len(k))], use.names = FALSE)
    if (named) names(mean) <- names(sd) <- tasks
    args <- list(mean = mean, sd = sd)
    if (length(covariates)) {
      for (cv in covariates) {
        m <- app_number(input[[app_covariate_id(cv, "mean")]])
        bad <- app_number_problem(m, sprintf("Control sample: mean on %s", cv),
                                  app_covariate_id(cv, "mean"))
        if (!is.null(bad)) return(bad)
        spread <- app_number(input[[app_covariate_id(cv, "sd")]])
        bad <- app_number_problem(spread, sprintf("Control sample: standard deviation on %s", cv),
                                  app_covariate_id(cv, "sd"))
        if (!is.null(bad)) return(bad)
        args$mean[[cv]] <- m
        args$sd[[cv]] <- spread
      }
      r <- app_correlations(input$r_matrix, c(tasks, covariates))
      if (is_problem(r)) return(app_problem(conditionMessage(r), "r_matrix"))
      args$r <- r
    } else if (k == 2L) {
      args$r <- values$r
    }
    args$n <- values$n
    out$args <- args
  } else {
    if (is.null(raw)) {
      if (source == "file" && restored) {
        return(app_problem(app_restored_file_message(input), "controls_file"))
      }
      # (a form not yet filled in: the mode's other sources offered)
      others <- c(summary = "give summary statistics", text = "type their scores in",
                  equation = "give a published equation",
                  published = "give their published summary statistics")
      others <- others[names(others) %in% sources]
      field <- if (source == "file") "controls_file" else "controls_text"
      return(app_problem(sprintf("Upload a file of the controls' scores%s.",
                                 if (length(others)) paste0(", or ", paste(others, collapse = " or ")) else ""),
                         field, prompt = TRUE))
    }
    if (is_problem(raw)) return(raw)
    field <- if (source == "file") "controls_file" else "controls_text"
    columns <- app_numeric_columns(raw$table)
    if (is.na(k)) return(app_battery_controls(input, raw, columns, field, out))
    if (length(columns) < k) {
      return(app_problem(sprintf("%s must have %s of scores (%s); it has %d.", raw$what,
                                 if (k == 1L) "a column" else if (k == 2L) "two columns" else
                                   sprintf("%d columns", k),
                                 paste(app_task_words(k), collapse = ", then "), length(columns)),
                         field))
    }
    tasks <- vapply(seq_len(k), function(j) app_pick(input[[paste0("task", j)]]), "")
    for (j in seq_len(k)) {
      id <- paste0("task", j)
      if (!nzchar(tasks[j]) || !tasks[j] %in% columns) {
        return(app_problem(sprintf("%s: pick the column of task %d's scores.", app_labels[[id]], j),
                           id))
      }
    }
    if (anyDuplicated(tasks)) {
      return(app_problem(sprintf("%s and %s must be different columns.", app_labels[["task1"]],
                                 app_labels[["task2"]]), "task2"))
    }
    return(app_table_controls(input, raw, tasks, field, out))
  }
  out["tasks"] <- list(tasks)
  out$covariates <- out$covariate_arg <- covariates
  out
}

# A battery's controls: the columns picked as its tasks (two at least;
# the package decides how many the controls can carry), then the
# covariates.
app_battery_controls <- function(input, raw, columns, field, out) {
  tasks <- intersect(as.character(input$tasks), columns)
  if (length(tasks) < 2L) {
    return(app_problem(sprintf("%s: pick the columns of the battery's tasks, two or more.",
                               app_labels[["tasks"]]), "tasks"))
  }
  app_table_controls(input, raw, tasks, field, out)
}

# Controls from a table of scores: the picked task columns, then the
# covariates picked among the rest, read by the package's reader.
app_table_controls <- function(input, raw, tasks, field, out) {
  covariates <- setdiff(as.character(input$covariates), tasks)
  picked <- tryCatch(pick_scores(raw$table, c(tasks, covariates)),
                     error = function(e) app_problem(conditionMessage(e), field))
  if (is_problem(picked)) return(picked)
  out$args <- list(controls = quote(controls))
  out$data <- picked$scores
  out$file <- raw$name
  out$dropped <- picked$dropped
  out["tasks"] <- list(tasks)
  out$covariates <- out$covariate_arg <- covariates
  out
}

# The sources of controls, as the form names them.
app_sources <- c("summary statistics" = "summary", "a file of their scores" = "file",
                 "their scores typed in" = "text", "a published equation" = "equation",
                 "published summary statistics of the tasks" = "published")

# The controls as published equations, one per task, fitted to one
# normative sample: norms_equation() of each task's coefficients and
# standard error of estimate, with the sample's size and its predictors'
# means, SDs and correlations; for two tasks, the list of both and the
# correlation of their residuals. The equations are the package's to
# check: its messages come back in the form's words, at the field.
app_equation_controls <- function(input, k, out) {
  tasks <- app_typed_names(input, k)
  if (is_problem(tasks)) return(tasks)
  out$form_named <- !is.null(tasks)
  if (is.null(tasks)) tasks <- paste0("task", seq_len(k))
  predictors <- app_covariate_names(input$eq_predictors, tasks, "eq_predictors")
  if (is_problem(predictors)) return(predictors)
  number <- function(id, label = app_labels[[id]]) {
    v <- app_number(input[[id]])
    if (is.na(v)) app_problem(sprintf("%s must be a number.", label), id) else v
  }
  n <- number("eq_n")
  if (is_problem(n)) return(n)
  mean <- sd <- stats::setNames(numeric(length(predictors)), predictors)
  for (p in predictors) {
    m <- number(app_covariate_id(p, "mean"), paste("Normative sample: mean of", p))
    if (is_problem(m)) return(m)
    spread <- number(app_covariate_id(p, "sd"), paste("Normative sample: standard deviation of", p))
    if (is_problem(spread)) return(spread)
    mean[[p]] <- m
    sd[[p]] <- spread
  }
  cor <- NULL
  if (length(predictors) > 1L) {
    cor <- app_correlations(input$eq_cor, predictors, app_labels[["eq_cor"]])
    if (is_problem(cor)) return(app_problem(conditionMessage(cor), "eq_cor"))
  }
  equations <- list()
  for (j in seq_len(k)) {
    coef_id <- paste0("eq_coef", j)
    coef <- typed_numbers(input[[coef_id]])
    if (!is.null(attr(coef, "bad"))) {
      return(app_problem(sprintf("%s: \"%s\" is not a number.", app_labels[[coef_id]],
                                 attr(coef, "bad")), coef_id))
    }
    if (length(coef) != length(predictors) + 1L) {
      return(app_problem(sprintf(paste0("%s must be the intercept and one coefficient per ",
                                        "predictor (%s): %d numbers; it has %d."),
                                 app_labels[[coef_id]],
                                 if (length(predictors)) app_list(predictors) else "none named",
                                 length(predictors) + 1L, length(coef)), coef_id))
    }
    names(coef) <- c("(intercept)", predictors)
    sigma <- number(paste0("eq_sigma", j))
    if (is_problem(sigma)) return(sigma)
    labels <- c(coef = app_labels[[coef_id]], sigma = app_labels[[paste0("eq_sigma", j)]],
                n = app_labels[["eq_n"]], mean = "Normative sample: means of the predictors",
                sd = "Normative sample: standard deviations of the predictors",
                cor = app_labels[["eq_cor"]], task = app_labels[[paste0("name", j)]])
    fields <- c(coef = coef_id, sigma = paste0("eq_sigma", j), n = "eq_n",
                mean = app_covariate_id(predictors[1L], "mean"),
                sd = app_covariate_id(predictors[1L], "sd"), cor = "eq_cor",
                task = paste0("name", j))
    eq <- tryCatch(norms_equation(coef, sigma, n, mean, sd, cor, task = tasks[j]),
                   error = function(e) app_failure(conditionMessage(e),
                                                   list(labels = labels, fields = fields)))
    if (is_problem(eq)) return(eq)
    equations[[tasks[j]]] <- eq
  }
  out$args <- list(controls = quote(controls))
  out$data <- if (k == 1L) equations[[1L]] else equations
  if (k == 2L) {
    r <- number("eq_r")
    if (is_problem(r)) return(r)
    out$args$r <- r
  }
  out["tasks"] <- list(tasks)
  out$covariates <- predictors
  out$covariate_arg <- character(0)
  out
}

# The patient's scores and covariate values from the form, named as the
# controls name them; or the problem that stops the test.
app_case <- function(input, controls, k = 2L) {
  if (is.na(k)) {
    # a battery: the score on each task, named as the task
    ids <- app_covariate_id(controls$tasks)
    labels <- paste("Patient: score on", controls$tasks)
  } else {
    ids <- paste0("case", seq_len(k))
    labels <- app_labels[ids]
  }
  values <- vapply(ids, function(id) app_number(input[[id]]), 1)
  for (j in seq_along(ids)) {
    bad <- app_number_problem(values[[j]], labels[[j]], ids[j])
    if (!is.null(bad)) return(bad)
  }
  case <- unname(values)
  if (!is.null(controls$tasks)) names(case) <- controls$tasks
  for (cv in controls$covariates) {
    v <- app_number(input[[app_covariate_id(cv)]])
    bad <- app_number_problem(v, sprintf("Patient: %s", cv), app_covariate_id(cv))
    if (!is.null(bad)) return(bad)
    case[[cv]] <- v
  }
  case
}

# A battery's published summary statistics: a row per task (its name, mean
# and SD, separated by commas, spaces, semicolons or tabs; with semicolons
# or tabs a comma is a decimal comma), a first line of headings allowed.
# Returns the tasks' names, means and SDs, or the problem at the field.
app_published_table <- function(text) {
  id <- "stats_table"
  label <- app_labels[[id]]
  fail <- function(...) app_problem(sprintf(...), id)
  lines <- trimws(text_lines(text))
  lines <- lines[nzchar(lines)]
  split <- function(line) {
    comma <- grepl("[;\t]", line)
    tokens <- strsplit(line, if (comma) "[[:space:]]*[;\t][[:space:]]*" else "[[:space:],]+")[[1L]]
    list(tokens = tokens[nzchar(tokens)], comma = comma)
  }
  rows <- lapply(lines, split)
  # (a first line whose second entry is no number is the headings)
  if (length(rows) && (length(rows[[1L]]$tokens) < 2L ||
                       is.na(as_numbers(rows[[1L]]$tokens[2L], rows[[1L]]$comma)))) {
    rows <- rows[-1L]
    lines <- lines[-1L]
  }
  if (length(rows) < 2L) {
    return(fail("%s must have a row per task, two tasks or more (its name, mean and SD); it has %d.",
                label, length(rows)))
  }
  tasks <- character(length(rows))
  mean <- sd <- numeric(length(rows))
  for (i in seq_along(rows)) {
    t <- rows[[i]]$tokens
    if (length(t) != 3L) {
      return(fail("%s: row %d (%s) must be a task's name, mean and SD, 3 entries; it has %d.",
                  label, i, lines[i], length(t)))
    }
    if (t[1L] != make.names(t[1L])) {
      return(fail(paste0("%s: row %d: \"%s\" cannot name a task; use letters, digits, dots and ",
                         "underscores, beginning with a letter (e.g. %s)."),
                  label, i, t[1L], make.names(t[1L])))
    }
    v <- as_numbers(t[2:3], rows[[i]]$comma)
    what <- c("mean", "SD")
    for (j in 1:2) {
      if (is.na(v[j]) || !is.finite(v[j]) || abs(v[j]) > app_max_size) {
        return(fail("%s: row %d: the %s of %s must be a number, not \"%s\".", label, i, what[j],
                    t[1L], t[j + 1L]))
      }
    }
    if (!(v[2L] > 0)) {
      return(fail("%s: row %d: the SD of %s must be positive, not %s.", label, i, t[1L],
                  format_number(v[2L])))
    }
    tasks[i] <- t[1L]
    mean[i] <- v[1L]
    sd[i] <- v[2L]
  }
  if (anyDuplicated(tasks)) {
    return(fail("%s: %s names two rows.", label, tasks[anyDuplicated(tasks)]))
  }
  ids <- app_covariate_id(tasks)
  if (anyDuplicated(ids)) {
    twin <- tasks[ids == ids[anyDuplicated(ids)]]
    return(fail("%s: %s and %s are too alike for the form; rename one.", label, twin[1L], twin[2L]))
  }
  list(tasks = tasks, mean = stats::setNames(mean, tasks), sd = stats::setNames(sd, tasks))
}

# A battery's controls as published: the table's means and SDs, the
# correlation matrix of its tasks in the table's order, and n.
app_published_controls <- function(input, out) {
  table <- app_published_table(input$stats_table)
  if (is_problem(table)) return(table)
  r <- app_correlations(input$stats_r, table$tasks, app_labels[["stats_r"]])
  if (is_problem(r)) return(app_problem(conditionMessage(r), "stats_r"))
  n <- app_number(input$stats_n)
  bad <- app_number_problem(n, app_labels[["stats_n"]], "stats_n")
  if (!is.null(bad)) return(bad)
  out$args <- list(mean = table$mean, sd = table$sd, r = r, n = n)
  out["tasks"] <- list(table$tasks)
  out$covariates <- out$covariate_arg <- character(0)
  out
}
