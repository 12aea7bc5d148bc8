# A patient series: one dissociation analysis per patient, each on its own
# random-number stream (run_elements()), one row per patient.

# The patients as rows of named scores: a non-numeric first column is the
# patients' ids (otherwise the row names, or their numbers); the columns
# the analysis uses are `tasks` and the covariates when `tasks` is given,
# else the patients' columns that the controls (or their statistics) name,
# else every numeric column when they are as many as the analysis uses.
series_patients <- function(case, controls, mean, covariates, tasks) {
  if (is.matrix(case)) case <- as.data.frame(case)
  if (!is.data.frame(case)) stop_arg("case", "a data frame of patients, one per row", describe(case))
  ids <- rownames(case)
  if (ncol(case) > 0L && !is.numeric(case[[1L]])) {
    ids <- as.character(case[[1L]])
    case <- case[-1L]
  }
  if (is.null(ids)) ids <- as.character(seq_len(nrow(case)))
  cols <- names(case)
  numeric <- vapply(case, is.numeric, logical(1))
  known <- if (!is.null(controls)) colnames(controls) else names(mean)
  if (is_norms(controls)) {
    # Published equations: their tasks, and their predictors as covariates.
    eqs <- norms_tasks(controls, 2L)
    known <- names(eqs)
    covariates <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
  }
  used <- if (!is.null(tasks)) {
    c(tasks, covariates)
  } else {
    named <- setdiff(intersect(cols[numeric], known), covariates)
    if (length(named) == 2L) c(cols[cols %in% named], covariates) else if (sum(numeric) == 2L + length(covariates)) cols[numeric] else {
      stop(sprintf(paste0("The patients' data have the numeric columns %s: say which two are the ",
                          "tasks, e.g. tasks = c(\"%s\", \"%s\")."),
                   paste(cols[numeric], collapse = ", "), cols[numeric][1L],
                   cols[numeric][min(2L, sum(numeric))]), call. = FALSE)
    }
  }
  absent <- setdiff(used, cols)
  if (length(absent)) {
    stop(sprintf("The patients' data have no column %s; their columns are %s.",
                 paste(absent, collapse = ", "), paste(cols, collapse = ", ")), call. = FALSE)
  }
  bad <- used[!numeric[match(used, cols)]]
  if (length(bad)) stop_arg("case", "numeric in the columns the analysis uses",
                            sprintf("a data frame whose column %s is not", paste(bad, collapse = ", ")))
  rows <- lapply(seq_len(nrow(case)), function(i) {
    stats::setNames(vapply(used, function(nm) as.double(case[[nm]][i]), double(1)), used)
  })
  list(rows = rows, ids = ids, used = used)
}

# Runs one(i) for the patients i = 1, ..., length(ids) on the simulation
# engine (run_elements()), and returns the results in the patients' order.
# Each patient has its own random-number stream, so a series gives the
# same result on every plan and with any number of workers; a patient's
# warnings carry its id, and the first patient's error stops the series
# with it.
run_patients <- function(ids, one, progress) {
  run <- function() {
    step <- progressr::progressor(steps = length(ids))
    run_elements(seq_along(ids), function(i) {
      tryCatch(withCallingHandlers(one(i), warning = function(w) {
        warning(sprintf("Patient %s: %s", ids[i], conditionMessage(w)), call. = FALSE)
        invokeRestart("muffleWarning")
      }), error = function(e) e)
    }, step)
  }
  out <- with_optional_progress(progress, run())
  failed <- vapply(out, inherits, logical(1), "error")
  if (any(failed)) {
    stop(sprintf("Patient %s: %s", ids[which(failed)[1L]],
                 conditionMessage(out[[which(failed)[1L]]])), call. = FALSE)
  }
  out
}

dissociation_series <- function(case, controls, mean, sd, r, n, covariates, settings,
                                tasks = NULL) {
  patients <- series_patients(case, controls, mean, covariates, tasks)
  ids <- patients$ids
  rows <- patients$rows
  # The controls read and checked once, on the first patient with every
  # score; each patient's setup then only fits the model at the patient's
  # covariates.
  first <- which(vapply(rows, function(x) !anyNA(x), logical(1)))[1L]
  reading <- if (!is.na(first)) {
    tryCatch(case_setup(rows[[first]], controls, mean, sd, r, n, 2L, covariates, TRUE,
                        settings$na.rm)$reading,
             error = function(e) {
               stop(sprintf("Patient %s: %s", ids[first], conditionMessage(e)), call. = FALSE)
             })
  }
  # A patient with a missing value gets a row without a verdict, with the
  # reason.
  out <- run_patients(ids, function(i) {
    missing <- names(rows[[i]])[is.na(rows[[i]])]
    if (length(missing)) {
      return(list(reason = sprintf("missing %s", paste(missing, collapse = " and "))))
    }
    series_row_of(rows[[i]], controls, mean, sd, r, n, covariates, settings, NULL, reading)
  }, settings$progress)
  analysed <- vapply(out, function(x) !is.null(x$tasks), logical(1))
  if (!any(analysed)) {
    stop("No patient has all the scores the analysis uses: ",
         paste(sprintf("%s %s", ids, vapply(out, `[[`, "", "reason")), collapse = "; "), ".",
         call. = FALSE)
  }
  tasks <- out[[which(analysed)[1L]]]$tasks
  out[!analysed] <- lapply(which(!analysed), function(i) {
    scores <- if (all(tasks %in% names(rows[[i]]))) unname(rows[[i]][tasks]) else c(NA_real_, NA_real_)
    list(tasks = tasks, scores = scores, z = c(NA_real_, NA_real_), p = rep(NA_real_, 3L),
         verdict = NA_character_, reason = out[[i]]$reason)
  })
  table <- series_table(out, ids)
  reasons <- vapply(out, function(x) if (is.null(x$reason)) NA_character_ else x$reason, "")
  structure(table, class = c("dissociation_series", "data.frame"), method = settings$method,
            reasons = stats::setNames(reasons, ids),
            alpha = settings$alpha, prior = settings$prior, nsim = settings$nsim,
            covariates = covariates, deficit = out[[which(analysed)[1L]]]$deficit)
}

# One patient's row of a series: the p-values as dissociation() draws
# them, bit for bit, without its intervals.
series_row_of <- function(row, controls, mean, sd, r, n, covariates, settings, tasks,
                          reading = NULL) {
  setup <- dissociation_setup(row, controls, mean, sd, r, n, covariates, settings, tasks,
                              reading = reading)
  plan <- dissociation_plan(setup, settings)
  pv <- plan_p_values(plan)
  tests <- lapply(seq_along(pv$p), function(k) {
    list(p.value = pv$p[[k]], effective = pv$effective[k], nsim = settings$nsim)
  })
  warn_verdict_se(stats::setNames(tests, names(plan$tests)), settings$alpha)
  list(tasks = plan$tasks, scores = setup$scores, z = pv$z, p = unname(pv$p),
       verdict = plan_verdict(plan, pv$p, pv$z)$verdict, reason = NA_character_,
       deficit = plan$deficit)
}

# The same from the analysis' arguments.
series_patient <- function(row, controls, mean, sd, r, n, covariates, method, deficit, alpha,
                           prior, nsim) {
  settings <- dissociation_settings(method, deficit, alpha, prior, 0.95, nsim, FALSE, covariates,
                                    norms = is_norms(controls))
  series_row_of(row, controls, mean, sd, r, n, covariates, settings, NULL)
}

# The series' table from its patients' rows (series_row_of()), built
# once: scores, z-scores, the three p-values and the verdict. Why a
# patient has no verdict is the table's attribute "reasons" (see
# series_reasons()).
series_table <- function(rows, patients) {
  tasks <- rows[[1L]]$tasks
  column <- function(part, k) vapply(rows, function(x) x[[part]][[k]], double(1))
  cols <- c(stats::setNames(lapply(1:2, function(k) column("scores", k)), tasks),
            stats::setNames(lapply(1:2, function(k) column("z", k)), paste0("z_", tasks)),
            stats::setNames(lapply(1:3, function(k) column("p", k)),
                            paste0("p_", c(tasks, "difference"))),
            list(verdict = factor(vapply(rows, function(x) x$verdict, ""), levels = verdicts)))
  data.frame(cols, row.names = patients, check.names = FALSE)
}

# Why each patient of a series has no verdict (NA for those that have one).
series_reasons <- function(x) {
  reasons <- attr(x, "reasons")
  if (is.null(reasons)) rep(NA_character_, nrow(x)) else unname(reasons)
}

# One dissociation result as a row of a series table.
series_row <- function(x) {
  series_table(list(list(tasks = names(x$tests)[1:2], scores = x$case$scores, z = x$z,
                         p = unname(x$p.values), verdict = x$verdict)), NULL)
}

#' @export
summary.dissociation_series <- function(object, ...) {
  counts <- table(factor(object$verdict, levels = verdicts), dnn = NULL)
  s <- result_settings(object)
  structure(list(counts = counts, n = nrow(object), method = method_label(s), alpha = s$alpha),
            class = "summary.dissociation_series")
}

#' @export
print.summary.dissociation_series <- function(x, ...) {
  cat(sprintf("Verdicts for %d patients (%s, alpha = %s):\n", x$n, x$method, format(x$alpha)))
  print(x$counts, ...)
  invisible(x)
}
