# A patient series: one analysis per patient on the one series runner,
# each patient on its own random-number stream (run_elements()), one row
# per patient.

# The patients as rows of named scores. A first column of ids (id_column())
# names the patients (otherwise the row names, or their numbers); ids must
# be distinct. The columns the analysis uses are `tasks` and the covariates
# when `tasks` is given; else the numeric columns that the controls (or
# their statistics) name too, less the covariates: for `k` tasks exactly k
# of them (or, when the patients have only as many numeric columns as the
# analysis uses, those), for a battery (`k` NULL) every such column, each
# that looks like a covariate or an id warned of. Other columns are
# ignored. Returns the rows, the ids, the columns used, the tasks and
# whether each row has every score (no NA).
read_patient_rows <- function(case, controls, mean, covariates, tasks, k = 2L) {
  if (is.matrix(case)) case <- as.data.frame(case)
  if (!is.data.frame(case)) stop_arg("case", "a data frame of patients, one per row", describe(case))
  if (nrow(case) == 0L) stop_arg("case", "a data frame of patients, one per row", "one with no rows")
  ids <- rownames(case)
  if (ncol(case) > 1L && id_column(names(case)[1L], case[[1L]], c(tasks, covariates))) {
    ids <- as.character(case[[1L]])
    case <- case[-1L]
  }
  if (is.null(ids)) ids <- as.character(seq_len(nrow(case)))
  check_patient_ids(ids)
  cols <- names(case)
  numeric <- vapply(case, is.numeric, logical(1))
  known <- if (!is.null(controls)) colnames(controls) else names(mean)
  if (is_norms(controls)) {
    # Published equations: their tasks, and their predictors as covariates.
    eqs <- if (is.null(k)) norms_battery_tasks(controls) else norms_tasks(controls, 2L)
    known <- names(eqs)
    covariates <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
  }
  if (is.null(tasks)) {
    named <- setdiff(intersect(cols, known), covariates)
    if (is.null(k)) {
      tasks <- named[numeric[match(named, cols)]]
      if (length(tasks) < 2L) {
        stop(sprintf(paste0("The patients' data and the controls share %s: give the tasks with ",
                            "`tasks`, e.g. tasks = c(%s)."),
                     if (length(tasks)) sprintf("only the numeric column %s", tasks) else
                       "no numeric column",
                     paste0("\"", utils::head(cols[numeric], 3L), "\"", collapse = ", ")),
             call. = FALSE)
      }
      warn_task_lookalikes(tasks, if (is.data.frame(controls) || is.matrix(controls)) controls)
    } else if (length(named) == k) {
      tasks <- cols[cols %in% named]
    } else if (sum(numeric) == k + length(covariates)) {
      tasks <- setdiff(cols[numeric], covariates)
    } else {
      stop(sprintf(paste0("The patients' data have the numeric columns %s: say which two are the ",
                          "tasks, e.g. tasks = c(\"%s\", \"%s\")."),
                   paste(cols[numeric], collapse = ", "), cols[numeric][1L],
                   cols[numeric][min(2L, sum(numeric))]), call. = FALSE)
    }
  }
  used <- c(tasks, covariates)
  absent <- setdiff(used, cols)
  if (length(absent)) {
    stop(sprintf("The patients' data have no column %s; their columns are %s.",
                 paste(absent, collapse = ", "), paste(cols, collapse = ", ")), call. = FALSE)
  }
  bad <- used[!numeric[match(used, cols)]]
  if (length(bad)) {
    kinds <- vapply(case[bad], function(v) class(v)[1L], "")
    stop(sprintf(paste0("The patients' column%s %s %s not numbers but %s: convert %s to numbers ",
                        "(e.g. as.numeric(as.character(x))) before the analysis."),
                 if (length(bad) > 1L) "s" else "", paste(bad, collapse = ", "),
                 if (length(bad) > 1L) "are" else "is", paste(unique(kinds), collapse = " and "),
                 if (length(bad) > 1L) "them" else "it"), call. = FALSE)
  }
  # Each patient's scores, named by column: a row of the columns taken once
  # (each column as case[[nm]] gives it).
  columns <- lapply(used, function(nm) as.double(.subset2(case, nm)))
  values <- matrix(unlist(columns, use.names = FALSE), ncol = length(used),
                   dimnames = list(NULL, used))
  rows <- lapply(seq_len(nrow(case)), function(i) values[i, ])
  list(rows = rows, ids = ids, used = used, tasks = tasks,
       complete = rowSums(is.na(values)) == 0)
}

# Whether a table's first column holds the patients' ids: one the analysis
# does not use, holding text or headed as ids are (id, patient, case, ...).
id_header <- "^(x|id|ids|.*_id|patient|case|name|code|subject|participant)s?$"
id_column <- function(name, values, used = NULL) {
  if (isTRUE(name %in% used)) return(FALSE)
  !is.numeric(values) || id_name(name)
}

# Whether a name is headed as ids are (id_header, in any case). The header
# ends in x, d, s, t or e, so a name of ASCII characters whose last one is
# none of these in either case is not one: case folding maps every other
# ASCII character to neither, in any locale. Other names go to the pattern.
id_name <- function(name) {
  if (is.character(name) && length(name) == 1L && !is.na(name)) {
    bytes <- charToRaw(name)
    last <- bytes[length(bytes)]
    if (length(bytes) && all(bytes < as.raw(128L)) && !(last %in% id_endings)) return(FALSE)
  }
  grepl(id_header, name, ignore.case = TRUE)
}
id_endings <- charToRaw("xXdDsStTeE")

# Whether a case is a table of patients that only the patients' reader
# reads: a data frame with a column of ids or of text.
patient_table <- function(case) {
  is.data.frame(case) && ncol(case) > 1L &&
    (id_column(names(case)[1L], case[[1L]]) || !all(vapply(case, is.numeric, logical(1))))
}

# The patients' ids must tell them apart: refused before any draw.
check_patient_ids <- function(ids) {
  dup <- unique(ids[duplicated(ids)])
  if (!length(dup)) return(invisible(ids))
  where <- vapply(dup, function(d) paste(which(ids == d), collapse = ", "), "")
  stop(sprintf("The patients' ids must be distinct: %s.",
               paste(sprintf("%s is in rows %s", dup, where), collapse = "; ")), call. = FALSE)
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

# The one series runner. `patients` is read_patient_rows()'s; `read(row)` reads
# one patient's case and controls (a setup) and `reuse(setup)` what of it
# the next patients share (the controls' reading), done once on the first
# complete patient; `analyse(row, reading)` is one patient's row of the
# table, a named list. A patient with a missing value gets a row of NAs
# (the first analysed row's form) and its reason; the others go on.
# Returns the rows, and the reasons by id (NA where analysed).
run_series <- function(patients, read, analyse, progress) {
  ids <- patients$ids
  rows <- patients$rows
  complete <- patients$complete
  if (is.null(complete)) complete <- vapply(rows, function(x) !anyNA(x), logical(1))
  first <- which(complete)[1L]
  if (is.na(first)) {
    stop("No patient has all the scores the analysis uses: ",
         paste(sprintf("%s missing %s", ids, vapply(rows, function(x) {
           paste(names(x)[is.na(x)], collapse = " and ")
         }, "")), collapse = "; "), ".", call. = FALSE)
  }
  # The controls read and checked once, on the first patient with every
  # score: its errors are the series' own, before any draw.
  reading <- tryCatch(read(rows[[first]]), error = function(e) {
    stop(sprintf("Patient %s: %s", ids[first], conditionMessage(e)), call. = FALSE)
  })
  out <- run_patients(ids, function(i) {
    missing <- names(rows[[i]])[is.na(rows[[i]])]
    if (length(missing)) {
      return(list(reason = sprintf("missing %s", paste(missing, collapse = " and "))))
    }
    analyse(rows[[i]], reading)
  }, progress)
  analysed <- vapply(out, function(x) is.null(x$reason) || is.na(x$reason), logical(1))
  form <- out[[which(analysed)[1L]]]
  reasons <- rep(NA_character_, length(ids))
  for (i in which(!analysed)) {
    reasons[i] <- out[[i]]$reason
    blank <- lapply(form, function(v) {
      v[] <- NA
      v
    })
    scores <- rows[[i]]
    blank$scores <- if (!is.null(form$tasks)) unname(scores[form$tasks]) else blank$scores
    blank$reason <- reasons[i]
    out[[i]] <- blank
  }
  list(rows = out, reasons = stats::setNames(reasons, ids), ids = ids)
}

dissociation_series <- function(case, controls, mean, sd, r, n, covariates, settings,
                                tasks = NULL) {
  patients <- read_patient_rows(case, controls, mean, covariates, tasks, 2L)
  run <- run_series(patients,
                    read = function(row) {
                      dissociation_reading(row, controls, mean, sd, r, n, covariates, settings)
                    },
                    analyse = function(row, reading) {
                      series_row_of(row, controls, mean, sd, r, n, covariates, settings, NULL,
                                    reading)
                    }, settings$progress)
  out <- run$rows
  analysed <- which(is.na(run$reasons))
  form <- out[[analysed[1L]]]
  for (i in which(!is.na(run$reasons))) {
    out[[i]]$tasks <- form$tasks
    out[[i]]$verdict <- NA_character_
  }
  table <- series_table(out, run$ids)
  drawn <- settings$bayes_deficits || settings$bayes_difference
  structure(table, class = c("dissociation_series", "kestrium_series", "data.frame"), method = settings$method,
            reasons = run$reasons,
            alpha = settings$alpha, prior = settings$prior, nsim = settings$nsim,
            covariates = covariates, deficit = form$deficit,
            settings = settings_record(settings, form$deficit, drawn),
            controls = series_controls_of(controls, mean, sd, r, n, form$tasks, covariates))
}

# What the patients of a dissociation series share, read once from the
# first complete patient: the controls' reading (case_setup()) and the plan
# the patients share (series_plan(); NULL where they share none).
dissociation_reading <- function(row, controls, mean, sd, r, n, covariates, settings) {
  reading <- case_setup(row, controls, mean, sd, r, n, 2L, covariates, TRUE, settings$na.rm)$reading
  if (!is.null(reading)) {
    reading$plan <- series_plan(row, controls, mean, sd, r, n, covariates, settings, reading)
  }
  reading
}

# The controls' statistics a series' view shows (series_controls_summary()),
# or NULL where the controls are not a table or summary statistics.
series_controls_of <- function(controls, mean, sd, r, n, tasks, covariates) {
  if (is_norms(controls)) return(NULL)
  tryCatch(series_controls_summary(controls, mean, sd, r, n, tasks, covariates),
           error = function(e) NULL)
}

# One patient's row of a series: the p-values as dissociation() draws
# them, bit for bit, without its intervals.
series_row_of <- function(row, controls, mean, sd, r, n, covariates, settings, tasks,
                          reading = NULL) {
  setup <- dissociation_setup(row, controls, mean, sd, r, n, covariates, settings, tasks,
                              reading = reading)
  plan <- dissociation_plan(setup, settings, shared = reading$plan)
  pv <- plan_p_values(plan)
  p <- unname(pv$p)
  warn_decisions(decision_set(names(plan$tests), p, unname(pv$mc.se), unname(pv$effective),
                              as.double(settings$nsim)), settings$alpha)
  list(tasks = plan$tasks, scores = setup$scores, z = pv$z, p = p,
       verdict = dissociation_verdict(p[1:2], p[[3L]], plan$alpha), reason = NA_character_,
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
  scores <- row_columns(rows, "scores", 2L, double(1))
  z <- row_columns(rows, "z", 2L, double(1))
  p <- row_columns(rows, "p", 3L, double(1))
  # The verdicts as factor(verdict, levels = verdicts) makes them: each
  # one's position among the verdicts (NA where none), then the levels and
  # the class, with the rows' names.
  verdict <- match(row_columns(rows, "verdict", 1L, "")[[1L]], verdicts)
  names(verdict) <- names(rows)
  levels(verdict) <- verdicts
  class(verdict) <- "factor"
  cols <- c(stats::setNames(scores, tasks), stats::setNames(z, paste0("z_", tasks)),
            stats::setNames(p, paste0("p_", c(tasks, "difference"))), list(verdict = verdict))
  # The data frame data.frame(cols, row.names = patients, check.names =
  # FALSE) makes, without its checks of columns built equal in length here.
  structure(cols, class = "data.frame",
            row.names = if (is.null(patients)) .set_row_names(length(rows)) else patients)
}

# Entries 1, ..., count of each row's `part`, a vector per entry:
# vapply(rows, function(x) x[[part]][[k]], value) for k = 1, ..., count.
# Where every row's part has `count` entries of the value's type (and the
# rows no names), the entries are taken from all the parts at once.
row_columns <- function(rows, part, count, value) {
  parts <- lapply(rows, .subset2, part)
  flat <- unlist(parts, use.names = FALSE)
  n <- length(rows)
  if (is.null(names(rows)) && typeof(flat) == typeof(value) && length(flat) == count * n &&
      all(lengths(parts) == count)) {
    return(lapply(seq_len(count), function(k) flat[seq.int(k, by = count, length.out = n)]))
  }
  lapply(seq_len(count), function(k) vapply(parts, .subset2, value, k))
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
