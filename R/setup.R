# The one reading of a case and its controls that every test starts from:
# the case's k task scores (and covariate values), the controls'
# description, and the control model at the case's covariates (see
# control_model()), all checked, in the frame the native code works in.

# The fewest controls a test can use: one task needs n - m - 1 >= 1
# residual degrees of freedom, two tasks one more; the matching prior's
# second chi-square needs n - m - 2.5 >= 1.5, so n - m >= 4.
# A profile of k > 2 tasks needs n - m - 1 > k, so that the residual
# covariance is positive definite with degrees of freedom to spare.
min_controls <- function(k, m) if (k == 1L) m + 2L else if (k == 2L) m + 3L else m + k + 2L

check_covariate_names <- function(covariates) {
  if (is.null(covariates)) return(NULL)
  if (!is.character(covariates) || length(covariates) == 0L || anyNA(covariates) ||
      any(!nzchar(covariates)) || anyDuplicated(covariates)) {
    stop_arg("covariates", "the names of the covariates, distinct column names of the controls",
             describe(covariates))
  }
  covariates
}

#
# `reading` is the controls' part of an earlier setup (its `reading`): for
# a case named as that one was, the controls are not read again, so that
# a series reads (and checks) them once.
case_setup <- function(case, controls, mean, sd, r, n, k, covariates = NULL,
                       standardized = TRUE, na.rm = FALSE, tasks = NULL, reading = NULL,
                       min_n = NULL, joint = TRUE) {
  # A published equation (or two) in place of a control sample: its model
  # is that of its normative sample at the case's predictors (R/norms.R).
  if (is_norms(controls)) {
    if (!is.null(tasks)) {
      eqs <- if (inherits(controls, "norms_equation")) list(controls) else controls
      predictors <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
      case <- pick_tasks(case, tasks, predictors, k)
    }
    return(norms_setup(case, controls, mean, sd, r, n, k, covariates, standardized))
  }
  covariates <- check_covariate_names(covariates)
  read <- if (is.null(tasks) && is.null(covariates)) read_as_before(case, reading, k)
  if (is.null(read)) read <- read_case(pick_tasks(case, tasks, covariates, k), k, covariates)
  case <- read
  standardized <- check_flag(standardized, "standardized")
  na.rm <- check_flag(na.rm, "na.rm")
  needs_r <- k >= 2L || !is.null(covariates)
  stats_named <- if (needs_r) "`mean`, `sd`, `r` and `n`" else "`mean`, `sd` and `n`"
  summary_given <- !(is.null(mean) && is.null(sd) && is.null(r) && is.null(n))
  if (!is.null(controls) && summary_given) {
    stop("Give the control sample either as `controls` or as ", stats_named, ", not both.",
         call. = FALSE)
  }
  if (is.null(controls) && !summary_given) {
    stop("Give the control sample either as `controls` or as ", stats_named, ".", call. = FALSE)
  }
  if (!needs_r && !is.null(r)) {
    stop_arg("r", "NULL for one task without covariates", describe(r))
  }
  m <- length(covariates)
  if (is.null(min_n)) min_n <- min_controls(k, m)
  cov_range <- NULL
  if (!is.null(reading) && identical(reading$case_names, case$names) &&
      identical(reading$summary, summary_given)) {
    desc <- reading$desc
    names <- reading$names
    matched <- reading$matched
    cov_range <- reading$cov_range
    if (matched && !is.null(case$names)) case$scores <- case$scores[match(names, case$names)]
  } else if (summary_given) {
    desc <- check_summary(mean, sd, r, n, standardized, k, covariates, case, min_n)
    names <- desc$names
    matched <- desc$matched
    if (matched && !is.null(case$names)) case$scores <- case$scores[match(names, case$names)]
  } else {
    x <- read_controls(controls, case, k, covariates, na.rm)
    names <- x$names
    matched <- x$matched
    if (matched) case$scores <- case$scores[match(names, case$names)]
    desc <- summarise_controls(x$x, standardized, k, min_n, joint)
    if (!is.null(covariates)) {
      cov_range <- apply(x$x[, k + seq_along(covariates), drop = FALSE], 2L, range)
      colnames(cov_range) <- covariates
    }
  }
  # Without covariates the model is the same for every case: a reading
  # carries it, fitted once.
  model <- if (!is.null(reading$model) && is.null(covariates) &&
               identical(reading$desc, desc)) reading$model else control_model(desc, case$cov_values)
  check_residuals(model, from_sample = !summary_given, joint = joint)
  list(case = in_frame(case$scores, desc$frame), scores = case$scores, names = names,
       matched = matched, desc = desc, model = model, summary = summary_given,
       standardized = standardized, covariates = covariates, cov_values = case$cov_values,
       k = k, case_names = case$names, cov_range = cov_range,
       joint = joint,
       reading = list(desc = desc, names = names, matched = matched, summary = summary_given,
                      cov_range = cov_range, case_names = case$names,
                      model = if (is.null(covariates)) model))
}

# A case without covariates as read_case() reads it, where it has the form
# of the case a reading (case_setup()'s, made without covariates: one with
# a model) was read from, as a series' patients have: a plain double
# vector of k finite scores named by that case's usable names. read_case()
# then takes the names as they are and the scores as doubles without their
# names; any other case (NULL here) it reads itself, with its refusals.
read_as_before <- function(case, reading, k) {
  nm <- reading$case_names
  if (is.null(nm) || is.null(reading$model) || !is.double(case) || is.object(case) ||
      length(case) != k || !identical(attributes(case), list(names = nm)) ||
      !all(is.finite(case))) {
    return(NULL)
  }
  list(scores = as.double(case), names = nm, covariates = NULL, cov_values = NULL)
}

# What a case may be but seldom is: covariate values outside the range of
# the controls' (the regression is then an extrapolation), and a score more
# than 10 control SDs from the controls' mean (10 residual SDs from the
# expected score of the regression or published equation), which is more
# often a matter of units or of a mistyped value than of a patient.
warn_case <- function(setup) {
  if (!is.null(setup$cov_range)) {
    r <- setup$cov_range
    out <- setup$cov_values < r[1L, ] | setup$cov_values > r[2L, ]
    for (j in which(out)) {
      warning(sprintf(paste0("The case's %s (%s) lies outside the controls' range (%s to %s): ",
                             "the expected scores at it are an extrapolation of the regression."),
                      setup$covariates[j], format_number(setup$cov_values[j], 6L),
                      format_number(r[1L, j], 6L), format_number(r[2L, j], 6L)), call. = FALSE)
    }
  }
  model <- setup$model
  z <- (setup$case - model$centre) / model$sd
  far <- which(abs(z) > 10)
  # A covariate outside the controls' range, warned of by its name, is
  # the likelier cause of a far score: no word on the units then.
  if (!is.null(setup$cov_range) && any(out)) far <- integer(0)
  if (!length(far)) return(invisible(setup))
  names <- named_tasks(setup$names, setup$k)
  at <- if (!is.null(setup$covariates)) {
    sprintf(" at the case's %s", paste(setup$covariates, collapse = " and "))
  } else ""
  for (j in far) {
    task <- if (setup$k == 1L && is.null(setup$names)) "the task" else names[j]
    score <- sprintf("The case's score on %s (%s)", task, format_number(setup$scores[j], 6L))
    expected <- format_number(model$centre[j] * model$frame$unit[j] + model$frame$origin[j], 4L)
    msg <- if (!is.null(setup$norms)) {
      sprintf(paste0("%s lies %s of the published equation's residual SDs (its standard error of ",
                     "estimate) from the score the equation for %s expects%s (%s): are the case ",
                     "and the equation in the same units?"),
              score, format_number(abs(z[j])), task, at, expected)
    } else if (!is.null(setup$covariates)) {
      sprintf(paste0("%s lies %s of the controls' residual SDs from their expected score%s (%s): ",
                     "are the case and the controls in the same units?"),
              score, format_number(abs(z[j])), at, expected)
    } else {
      sprintf(paste0("%s lies %s control SDs from the controls' mean: are the case and the ",
                     "controls in the same units?"), score, format_number(abs(z[j])))
    }
    warning(msg, call. = FALSE)
  }
  invisible(setup)
}

# With `tasks`, the case's entries that the test uses, picked by name from
# a wide case (a named vector or a one-row data frame with other columns):
# the tasks, then the covariates.
pick_tasks <- function(case, tasks, covariates, k) {
  if (is.null(tasks)) return(case)
  if (!is.character(tasks) || length(tasks) != k || anyNA(tasks) || anyDuplicated(tasks)) {
    stop_arg("tasks", sprintf("the names of the %s, %d distinct names", if (k == 1L) "task" else "tasks", k),
             describe(tasks))
  }
  overlap <- intersect(tasks, covariates)
  if (length(overlap)) {
    stop(sprintf("%s is named both as a task and as a covariate.", paste(overlap, collapse = ", ")),
         call. = FALSE)
  }
  nm <- if (is.data.frame(case) || is.matrix(case)) colnames(case) else names(case)
  want <- c(tasks, covariates)
  absent <- setdiff(want, nm)
  if (length(absent)) {
    stop(sprintf("The case has no %s; its entries are %s.", paste(absent, collapse = ", "),
                 if (is.null(nm)) "unnamed" else paste(nm, collapse = ", ")), call. = FALSE)
  }
  if (is.data.frame(case) || is.matrix(case)) case[, want, drop = FALSE] else case[want]
}

# The refusals that depend on the prior: the matching prior needs four
# controls beyond the covariates, and a rejection prior a correlation that
# it can draw in bounded time.
check_prior_fits <- function(setup, prior) {
  model <- setup$model
  check_matching_size(prior, model$n, model$m)
  check_proposals(model$r, prior, if (setup$summary) "r" else "controls")
}

data_name <- function(setup, case_name, controls_name) {
  if (!is.null(setup$norms)) return(norms_data_name(setup, case_name))
  base <- if (setup$summary) {
    sprintf("%s and control summary statistics (n = %d)", case_name, setup$model$n)
  } else {
    paste(case_name, "and", controls_name)
  }
  if (setup$matched && setup$k == 2L) {
    base <- sprintf("%s, measures matched by name (%s)", base, paste(setup$names, collapse = " - "))
  }
  if (setup$k > 2L) {
    base <- sprintf("%s, %d tasks%s", base, setup$k, if (setup$matched) " matched by name" else "")
  }
  if (!is.null(setup$covariates)) {
    base <- sprintf("%s, conditional on %s", base, paste(setup$covariates, collapse = " and "))
  }
  base
}

# Raw-score differences mix the two tasks' units; when the controls' SDs
# differ by more than a factor of two, say so.
warn_mixed_units <- function(setup) {
  if (setup$standardized || setup$k != 2L) return(invisible())
  sd <- setup$model$sd * setup$desc$frame$unit
  if (max(sd) > 2 * min(sd)) {
    warning(sprintf(paste0("The controls' SDs on the two tasks differ by more than a factor of two ",
                           "(%s): a raw-score difference mixes the two tasks' units. ",
                           "Consider comparing z-scores (standardized = TRUE)."),
                    format_each(signif(sd, 3L))), call. = FALSE)
  }
}
