#' A report of a result for the patient's file
#'
#' Writes a self-contained report of a result, as a web page (HTML) or a
#' Word document (.docx), chosen by `file`'s extension: the patient's id
#' when given, the answer in a sentence (the dissociation's verdict, with
#' what it means), the table of tests, the plot, the controls (their
#' number, means, SDs, correlation and covariates), how it was tested
#' (method, prior, alpha, Monte Carlo draws, seed, package version), the
#' sentence to report it ([reporting_sentence()]) and how often the
#' method errs for a patient from the control population, as measured in
#' the help's simulations. The report is made by rmarkdown and pandoc
#' from the template `system.file("report", "report.Rmd", package =
#' "kestrium")`.
#'
#' @param x A result of [bayes_diff_test()], [deficit_test()],
#'   [dissociation()] (one patient or a series) or [battery()].
#' @param file The file to write: its extension, `.html` (or `.htm`) or
#'   `.docx`, chooses the format.
#' @param id The patient's id, if any, for the report's head.
#' @param seed The seed given to [set.seed()] before the test, if any: a
#'   report says it so that the result can be reproduced.
#' @param alpha The significance level of the plain answer of a difference
#'   or deficit test (a dissociation has its own).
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
                   title = "Single-case analysis") {
  if (!inherits(x, c("bayes_diff_test", "deficit_test", "dissociation", "dissociation_series",
                     "battery"))) {
    stop(sprintf(paste0("`x` must be a result of bayes_diff_test(), deficit_test(), ",
                        "dissociation() or battery(), not %s."), describe(x)), call. = FALSE)
  }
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
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))) {
    stop("`seed` must be the single number given to set.seed(), or NULL.", call. = FALSE)
  }
  alpha <- check_probability(alpha, "alpha")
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
  env$report_parts <- report_parts(x, id, seed, alpha)
  env$report_title <- title
  out <- rmarkdown::render(template, output_format = format, output_dir = work,
                           output_file = paste0("report.", ext), intermediates_dir = work,
                           knit_root_dir = work, envir = env, quiet = TRUE)
  if (!file.copy(out, file, overwrite = TRUE)) {
    stop(sprintf("`file`: cannot write %s.", file), call. = FALSE)
  }
  invisible(file)
}

# What a report says, each part ready to be laid out: text, tables and the
# plot's drawing.
report_parts <- function(x, id = NULL, seed = NULL, alpha = 0.05) {
  series <- inherits(x, "dissociation_series")
  parts <- list(id = if (!is.null(id)) as.character(id))
  if (inherits(x, "battery")) {
    parts$answer <- answer_sentence(x)
    parts$lead <- profile_line(x$profile)
    parts$meaning <- pairs_line(x)
    parts$tests <- tests_table(x)
    parts$plot <- TRUE
    parts$draw <- function() {
      plot(x, which = "profile")
      plot(x, which = "pairs")
    }
    parts$controls <- sprintf("%d controls%s.", x$case$n,
                              if (length(x$case$covariates)) {
                                sprintf(", conditional on %s", app_list(x$case$covariates))
                              } else "")
    parts$controls_table <- report_controls_table(x)
    parts$sentence <- reporting_sentence(x)
  } else if (series) {
    parts$answer <- series_summary(x)
    parts$lead <- ""
    parts$meaning <- paste(verdict_explanation(unique(as.character(x$verdict))), collapse = " ")
    parts$tests <- series_shown(x)
    parts$plot <- FALSE
    parts$controls <- sprintf("Each patient against the same controls%s.",
                              if (length(attr(x, "covariates"))) {
                                sprintf(", conditional on %s", app_list(attr(x, "covariates")))
                              } else "")
    parts$sentence <- paste(reporting_sentence(x), collapse = " ")
  } else {
    parts$answer <- answer_sentence(x, alpha)
    parts$lead <- if (inherits(x, "dissociation")) "" else result_sentence(x)
    parts$meaning <- if (inherits(x, "dissociation")) verdict_explanation(x$verdict) else ""
    parts$tests <- tests_table(x)
    parts$plot <- inherits(x, "dissociation") || !is.null(x$effect.draws)
    parts$draw <- function() app_plot_result(x)
    parts$controls <- sprintf("%s: %s%s.", sub("^(.)", "\\U\\1", controls_text(x$case), perl = TRUE),
                              stats_text(x$case),
                              if (length(x$case$covariates)) {
                                sprintf("; covariates %s", app_list(x$case$covariates))
                              } else "")
    parts$controls_table <- report_controls_table(x)
    parts$sentence <- reporting_sentence(x)
  }
  parts$settings <- report_settings(x, seed, alpha)
  parts$errors <- error_rate_sentence(x)
  parts
}

# The plot of a result as the app and the report show it.
app_plot_result <- function(x) {
  if (inherits(x, "dissociation")) return(invisible(plot(x)))
  if (inherits(x, "battery")) return(invisible(plot(x, which = "profile")))
  plot(x, main = "Where the percentage of controls more extreme than the patient could lie",
       ylab = "How plausible (relative)")
}

# The tasks, the patient's scores and the controls' statistics on them.
report_controls_table <- function(x) {
  cs <- x$case
  tasks <- answer_tasks(x)
  covs <- cs$covariates
  out <- data.frame(measure = tasks, patient = cs$scores, "controls' mean" = cs$mean,
                    "controls' SD" = cs$sd, check.names = FALSE, stringsAsFactors = FALSE)
  if (length(covs)) {
    names(out)[3:4] <- c("expected at the patient's covariates", "residual SD")
    out <- rbind(out, data.frame(measure = covs, patient = unlist(cs$cov_values),
                                 "expected at the patient's covariates" = NA, "residual SD" = NA,
                                 check.names = FALSE, stringsAsFactors = FALSE))
  }
  out[-1] <- lapply(out[-1], function(v) ifelse(is.na(v), "", num(v)))
  out
}

# Every setting of the run, as a table of two columns.
report_settings <- function(x, seed = NULL, alpha = 0.05) {
  series <- inherits(x, "dissociation_series")
  get <- function(field) if (series) attr(x, field) else x[[field]]
  method <- if (series) {
    if (identical(attr(x, "method"), "bayes")) "Bayesian tests" else "frequentist tests"
  } else x$method
  prior <- get("prior")
  if (inherits(x, "dissociation")) prior <- x$prior
  nsim <- if (inherits(x, "dissociation")) x$tests[[1L]]$nsim else get("nsim")
  level <- if (inherits(x, "dissociation")) x$tests[[1L]]$conf.level else if (!series) x$conf.level
  a <- if (inherits(x, c("dissociation", "battery")) || series) get("alpha") else alpha
  rows <- list(
    c("Method", method),
    c("Prior", if (is.null(prior) || is.na(prior)) "none" else prior),
    c("Alternative", if (!series && !inherits(x, c("dissociation", "battery"))) x$alternative else
      "one-sided deficits, two-sided differences"),
    if (inherits(x, "battery")) c("Adjustment", adjust_text[[x$adjust]]),
    c("Significance level (alpha)", format(a)),
    c("Interval level", if (is.null(level)) "" else format(level)),
    c("Monte Carlo draws", if (is.null(nsim) || is.na(nsim)) "none (closed form)" else
      format_count(nsim)),
    c("Random seed", if (is.null(seed)) "not given" else format(seed)),
    c("Covariates", if (length(get("covariates")) || length(x$case$covariates)) {
      app_list(if (series) attr(x, "covariates") else x$case$covariates)
    } else "none"),
    c("Package", sprintf("kestrium %s, %s", utils::packageVersion("kestrium"),
                         R.version.string))
  )
  out <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(out) <- c("setting", "value")
  out
}
