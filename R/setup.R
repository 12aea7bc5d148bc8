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

case_setup <- function(case, controls, mean, sd, r, n, k, covariates = NULL,
                       standardized = TRUE, na.rm = FALSE) {
  # A published equation (or two) in place of a control sample: R/norms.R.
  if (is_norms(controls)) {
    return(norms_setup(case, controls, mean, sd, r, n, k, covariates, standardized))
  }
  covariates <- check_covariate_names(covariates)
  case <- read_case(case, k, covariates)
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
  min_n <- min_controls(k, m)
  if (summary_given) {
    desc <- check_summary(mean, sd, r, n, standardized, k, covariates, case, min_n)
    names <- desc$names
    matched <- desc$matched
    if (matched && !is.null(case$names)) case$scores <- case$scores[match(names, case$names)]
  } else {
    x <- read_controls(controls, case, k, covariates, na.rm)
    names <- x$names
    matched <- x$matched
    if (matched) case$scores <- case$scores[match(names, case$names)]
    desc <- summarise_controls(x$x, standardized, k, min_n)
  }
  model <- control_model(desc, case$cov_values)
  check_residuals(model, from_sample = !summary_given)
  list(case = in_frame(case$scores, desc$frame), scores = case$scores, names = names,
       matched = matched, desc = desc, model = model, summary = summary_given,
       standardized = standardized, covariates = covariates, cov_values = case$cov_values,
       k = k)
}

# The same case's one-task setup for task j of a two-task setup, in that
# task's own frame: what a dissociation's deficit tests draw from.
task_setup <- function(setup, j) {
  if (!is.null(setup$tasks)) return(setup$tasks[[j]])  # published equations: each task's own
  desc <- setup$desc
  keep <- c(j, desc$k + seq_len(desc$m))
  frame <- list(origin = desc$frame$origin[j], unit = desc$frame$unit[j])
  one <- controls_description(desc$n, desc$mean[keep], desc$sd[keep],
                              desc$cor[keep, keep, drop = FALSE], 1L, frame)
  model <- control_model(one, setup$cov_values)
  list(case = setup$case[j], scores = setup$scores[j], names = setup$names[j],
       matched = setup$matched, desc = one, model = model, summary = setup$summary,
       standardized = TRUE, covariates = setup$covariates, cov_values = setup$cov_values, k = 1L)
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
