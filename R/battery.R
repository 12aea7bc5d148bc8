#' A battery of tests: the patient's whole profile across k tasks
#'
#' The single-case analysis of a battery of `k` tasks in one call: a
#' deficit test on each task, Hotelling's test of the profile as a whole
#' ([profile_test()]), the difference test and the dissociation criteria
#' on every pair of tasks, and how many deficits a healthy person tested
#' the same way would show.
#'
#' @section What is tested:
#' \describe{
#'   \item{Each task}{by [deficit_test()] (`method = "bayes"`) or the
#'     modified t-test (`"frequentist"`), one-sided in the direction of the
#'     task's deficit.}
#'   \item{The profile}{by Hotelling's test, with the abnormality of the
#'     profile and its intervals ([profile_test()]).}
#'   \item{Each pair}{by the difference test of [dissociation()] (the
#'     Bayesian test on z-scores with `prior`, or the revised standardized
#'     difference test) on the pair's own statistics, and the pair's
#'     verdict by the criteria of [dissociation()], applied to the two
#'     tasks' deficit tests and the pair's difference test.}
#'   \item{The number of deficits}{`at_least`: the percentage of healthy
#'     people who, tested against the same controls with the same tests,
#'     would show at least as many deficits as the patient. Each draw of
#'     the profile test's posterior also gives a new control's `k` scores
#'     from the posterior predictive (a draw of the population's mean and
#'     covariance, then a normal draw from it), judged task by task by the
#'     criterion used for the patient: the modified t-test's threshold at
#'     `alpha` (which the Bayesian deficit test matches in expectation),
#'     at the patient's covariate values with covariates, with the same
#'     adjustment. `at_least.se` is its binomial Monte Carlo standard
#'     error.}
#' }
#'
#' `adjust` applies Holm's or Benjamini and Hochberg's adjustment
#' ([stats::p.adjust()]) to the `k` deficit tests and, separately, to the
#' `k (k - 1) / 2` pair tests; the deficits, the pairs' verdicts and the
#' count of a healthy control's deficits all use the adjusted p-values.
#'
#' The tests draw from R's generator in turn: the tasks' deficit tests in
#' the tasks' order, the pairs' difference tests (first task 1 with 2,
#' 3, ..., then 2 with 3, ...), then the profile's draws, so [set.seed()]
#' reproduces the analysis. With `method = "frequentist"` only the
#' profile's draws are made (for its credible interval and `at_least`);
#' with covariates the difference tests are Bayesian, as in
#' [dissociation()], and the result's `note` says so.
#'
#' @section Which columns are the tasks:
#' With `tasks`, those. Without, every score the case and the controls (or
#' their statistics) both name, less the covariates and a first column of
#' patient ids; the header of the result lists them. A column that looks
#' like a covariate or an id (a usual demographic name such as age,
#' education or sex, or controls' values that are distinct whole numbers
#' in a run) is warned of by name, with the `covariates` or `tasks` that
#' would say otherwise.
#'
#' @section Few controls:
#' The tasks' and the pairs' tests need three controls beyond the
#' covariates; the profile test needs more than \eqn{k + m + 1} and a
#' residual covariance of full rank. Below that the profile (and with it
#' `at_least`) is left out, `profile` is `NULL`, and the result's `note`
#' says why.
#'
#' @section Monte Carlo error:
#' Every decision made from draws (a task's or a pair's p-value against
#' alpha, adjusted where it is judged adjusted, and `at_least`) whose
#' Monte Carlo error could change it is warned of, with the number of
#' draws that would settle it. When no healthy control among the draws
#' shows as many deficits, `at_least` is 0 with no standard error, and
#' `at_least.upper` holds the one-sided 95% upper bound
#' \eqn{1 - 0.05^{1/\mathrm{nsim}}}.
#'
#' @section Published equations:
#' In place of a control sample, a named list of published regression
#' equations ([norms_equation()]), one per task, with `r` the \eqn{k 	imes
#' k} correlation matrix of the tasks' residuals in the normative population
#' (see [norms_residual_cor()]): each task is tested against its own
#' equation as by [deficit_test()], each pair as by [dissociation()] with
#' the two equations, and, when the equations share one normative sample,
#' the profile against the model of all the tasks (their residual
#' covariance \eqn{\sigma_j \sigma_l r_{jl}} on the sample's residual
#' degrees of freedom); from different samples the profile is left out.
#'
#' @section A patient series:
#' With `case` a data frame or matrix of several rows, one patient per row
#' (a first column of text, or headed as ids are, holds the patients' ids,
#' which must be distinct; columns the analysis does not use are ignored),
#' each patient is analysed on the one series runner of [dissociation()]:
#' the controls are read once, each patient has its own random-number
#' stream, so the same [set.seed()] gives the same result under any
#' [future::plan()], and a patient with a missing score gets a row of `NA`
#' with the reason in the attribute `"reasons"` while the others go on.
#' The result is then a data frame, one row per patient (row names the
#' ids), of the tasks' (adjusted) p-values, the profile's F and p-value,
#' the number of deficits, `at_least` with its standard error, and the
#' number of dissociating pairs.
#'
#' @section Error rates:
#' Measured by `data-raw/battery-errors.R` (the figures, with their
#' standard errors, are in `system.file("extdata", "battery-errors.csv",
#' package = "kestrium")`); Hotelling's profile test's are in
#' [profile_test()]'s help. The family-wise rate, the share of healthy
#' cases with at least one deficit among k tasks (modified t-test, alpha =
#' 0.05, n = 20, equal correlations r; 10,000 data sets per cell, standard
#' error 0.0016 to 0.0046):
#'
#' \preformatted{
#'                  r = 0.3                  r = 0.7
#'           none    Holm    BH       none    Holm    BH
#' k = 3    0.132   0.049   0.051    0.106   0.038   0.042
#' k = 5    0.195   0.043   0.047    0.133   0.037   0.042
#' k = 10   0.310   0.044   0.049    0.190   0.027   0.034
#' }
#'
#' The calibration of `at_least`: the share of healthy cases with
#' `at_least` below 5% (deficits by the modified t-test, r = 0.5, 2,000
#' data sets of 2,000 draws per cell, standard error about 0.004):
#'
#' \preformatted{
#'                 n = 20          n = 30
#'              none   Holm     none   Holm
#' k = 5       0.022  0.035    0.029  0.040
#' k = 8       0.034  0.043    0.034  0.040
#' }
#'
#' Below 5% it stays at or under 5%: read as a p-value for the number of
#' deficits it is valid, and conservative (the counts are whole numbers).
#'
#' @inheritParams profile_test
#' @param case The person's scores on the tasks (named after the controls'
#'   columns, or in their order), with the covariates' values when there
#'   are covariates; or a data frame of patients, one per row.
#' @param controls The control sample: a data frame or matrix with a
#'   column per task (and per covariate); or a named list of published
#'   equations (see Published equations). Give either this or the summary
#'   statistics.
#' @param r The controls' correlation matrix of the tasks (and
#'   covariates), with their names as row and column names; with published
#'   equations, the correlation matrix of the tasks' residuals.
#' @param deficit Which direction of a score is the impaired one,
#'   `"lower"` (default) or `"higher"`: one value for all tasks, one per
#'   task in the tasks' order, or named by task, the tasks not named taking
#'   `"lower"` (so `deficit = c(copy = "higher")` names only the
#'   exception).
#' @param method `"bayes"` (default) or `"frequentist"`.
#' @param alpha The significance level of every test.
#' @param adjust `"none"` (default), `"holm"` or `"BH"`.
#' @param prior The prior of the Bayesian difference tests (see
#'   [bayes_diff_test()]); by default `"matching"`.
#' @param nsim The number of Monte Carlo draws of each Bayesian test and of
#'   the profile.
#' @param tasks The names of the tasks, picked from a case (or a patients'
#'   table) and controls with other columns; `NULL` (default) lets the
#'   case's names pick them (see Which columns are the tasks).
#' @param na.rm `TRUE` to drop controls with a missing value in a column
#'   the analysis uses.
#' @return For one patient, an object of class `"battery"`: a list with
#'   `tests` (the deficit test on each task, named by task), `profile` (the
#'   profile test), `pairs` (a data frame, one row per pair: `task1`,
#'   `task2`, `p.value` of the difference test, `p.adjusted`, and the
#'   `verdict`), `deficits` (the number of tasks with a deficit),
#'   `at_least`, `at_least.se`, `at_least.upper`, `p.values` and `p.adjusted` (the deficit
#'   tests', named by task), `z` (the patient's z-scores), `alpha`,
#'   `adjust`, `deficit`, `method`, `prior`, `nsim`, `note`, `data.name`,
#'   `case`, `own_mean` (each task's deviation from the patient's own mean
#'   of the tasks, by [own_mean_test()]'s Bayesian test on z-scores with the
#'   battery's adjustment, drawn after every other draw of the battery: a
#'   data frame of `task`, `deviation`, `effect` with `effect.lower` and
#'   `effect.upper`, `percent` with `percent.lower` and `percent.upper`,
#'   `p.value`, `p.adjusted` and `abnormal`; `NULL` for fewer than three
#'   tasks or too few controls for the posterior) and `settings` (the settings as codes: `method`, `prior`,
#'   `alpha`, `adjust`, `conf.level`, `nsim`, `drawn`, `deficit`,
#'   `covariates`). For a series, a data frame of class `c("battery_series",
#'   "data.frame")`.
#' @seealso [profile_test()], [dissociation()], [profile_power()],
#'   `vignette("battery", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' res <- battery(battery_patients["P2", 1:8], battery_controls[1:8], nsim = 5000)
#' res
#' plot(res)
#' @export
battery <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                    covariates = NULL, deficit = "lower", method = c("bayes", "frequentist"),
                    alpha = 0.05, adjust = c("none", "holm", "BH"), prior = NULL,
                    conf.level = 0.95, nsim = 100000, progress = interactive(), tasks = NULL,
                    na.rm = FALSE) {
  norms <- is_norms(controls)
  settings <- analysis_settings(method, deficit, alpha, prior, conf.level, nsim, progress,
                                if (!norms) covariates, na.rm, norms = norms, adjust = adjust,
                                analysis = "battery")
  if (norms) settings$norms_covariates <- covariates
  warn_analysis_draws(settings)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  if (patient_table(case) || ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L)) {
    patients <- read_patient_rows(case, controls, mean, settings$covariates, tasks, NULL)
    if (length(patients$rows) > 1L) {
      return(battery_series(patients, controls, mean, sd, r, n, settings))
    }
    case <- patients$rows[[1L]]
    if (is.null(tasks)) tasks <- patients$tasks
  } else if (is.null(tasks) && !norms) {
    tasks <- battery_tasks(names(case_values(case, "the person's scores on the tasks")),
                           controls, mean, settings$covariates)
  }
  setup <- battery_setup(case, controls, mean, sd, r, n, settings, tasks)
  warn_case(setup)
  battery_one(setup, settings, data_name(setup, case_name, controls_name))
}

# The tasks of a battery when `tasks` is not given: the case's named scores
# that the controls (or their statistics) have too, less the covariates,
# in the case's order. A task that looks like a covariate or an id (a
# usual demographic name, or controls' values that are distinct whole
# numbers in a run) is warned of by name, with the argument that says otherwise.
battery_tasks <- function(names, controls, mean, covariates) {
  if (is.null(names)) return(NULL)
  known <- if (!is.null(controls)) colnames(controls) else names(mean)
  if (is.null(known)) return(NULL)
  tasks <- setdiff(intersect(names, known), covariates)
  if (length(tasks) < 2L) return(NULL)
  warn_task_lookalikes(tasks, if (is.data.frame(controls) || is.matrix(controls)) controls)
  tasks
}

# Column names that usually hold a person's demographics or an id.
demographic_names <- c("age", "years", "sex", "gender", "education", "edu", "educ",
                       "years_of_education", "schooling", "handedness", "iq", "id", "patient",
                       "subject", "participant", "case", "code", "record")

warn_task_lookalikes <- function(tasks, controls = NULL) {
  plain <- gsub("^_|_$", "", gsub("[^a-z]+", "_", tolower(tasks)))
  named <- plain %in% demographic_names | grepl("(^|_)(id|age|education)$", plain)
  counted <- vapply(tasks, function(t) {
    if (is.null(controls) || !t %in% colnames(controls)) return(FALSE)
    v <- controls[, t]
    v <- v[!is.na(v)]
    # An id: distinct whole numbers in a run (1, 2, 3, ...), as no score is.
    is.numeric(v) && length(v) >= 5L && all(v == round(v)) && !anyDuplicated(v) &&
      max(v) - min(v) + 1 == length(v)
  }, logical(1))
  odd <- tasks[named | counted]
  if (!length(odd)) return(invisible())
  warning(sprintf(paste0("The battery's tasks include %s, which look%s like %s: name %s in ",
                         "`covariates` (e.g. covariates = c(%s)), or give the tasks with `tasks`."),
                  paste(odd, collapse = ", "), if (length(odd) == 1L) "s" else "",
                  if (any(counted)) "a covariate or an id" else "a covariate",
                  if (length(odd) == 1L) "it" else "them",
                  paste0("\"", odd, "\"", collapse = ", ")), call. = FALSE)
}

# The one reading of a battery's case and controls: that of a profile of
# the k tasks, but with the tasks and pairs testable from n >= m + 3
# controls, where the profile needs more (its test is then left out).
battery_setup <- function(case, controls, mean, sd, r, n, settings, tasks, reading = NULL) {
  if (is_norms(controls)) {
    if (!is.null(tasks)) {
      eqs <- norms_battery_tasks(controls)
      missing <- setdiff(tasks, names(eqs))
      if (length(missing)) {
        stop(sprintf("`tasks` names %s, which no equation is for; the equations are for %s.",
                     paste(missing, collapse = ", "), paste(names(eqs), collapse = ", ")),
             call. = FALSE)
      }
      controls <- eqs[tasks]
      if (is.matrix(r)) r <- r[tasks, tasks, drop = FALSE]
    }
    return(norms_battery_setup(case, controls, mean, sd, r, n, settings$norms_covariates))
  }
  setup <- profile_setup(case, controls, mean, sd, r, n, settings$covariates, settings$na.rm,
                         tasks, joint = FALSE, reading = reading)
  model <- setup$model
  setup$joint <- model$n - model$m - 1 > setup$k &&
    positive_definite(stats::cov2cor(model$scale))
  setup
}

# The two-task model of tasks `pair` of a k-task setup, in their own frame:
# what a pair's difference test draws from. With covariates it is the
# k-task model restricted to the pair (the regression of each task on the
# covariates is the same, and so are its residuals); without, the pair's
# statistics as control_model() takes them for two tasks, so that a pair
# draws as the same two tasks analysed alone.
pair_model <- function(setup, pair) {
  if (!is.null(setup$norms)) return(norms_pair_model(setup, pair))
  model <- setup$model
  frame <- list(origin = model$frame$origin[pair], unit = model$frame$unit[pair])
  if (model$m == 0L) {
    desc <- setup$desc
    return(control_model(controls_description(desc$n, desc$mean[pair], desc$sd[pair],
                                              desc$cor[pair, pair, drop = FALSE], 2L, frame)))
  }
  scale <- model$scale[pair, pair]
  list(n = model$n, m = model$m, k = 2L, centre = model$centre[pair], scale = scale,
       h = model$h, divisor = model$divisor, df = model$df, sd = model$sd[pair],
       r = scale[1L, 2L] / sqrt(scale[1L, 1L] * scale[2L, 2L]), frame = frame)
}

# Every pair of k tasks, one per column, in the order of the draws.
task_pairs <- function(k) utils::combn(k, 2L)

# A healthy control's number of deficits, per column of `scores` (new
# controls' scores in the frame, one column each), by the modified t-test's
# criterion on each task against `model` (regression t with covariates),
# oriented by `deficit`, with `adjust`. A task's p-value is below c when
# its oriented t = (score - centre) sign / (sd sqrt(1 + h)) is below
# qt(c, df), so the adjusted counts need only the numbers of tasks below
# the thresholds at the adjustment's levels (adjusted_levels()).
control_deficits <- function(scores, model, deficit, alpha, adjust) {
  k <- model$k
  sign <- ifelse(deficit == "lower", 1, -1)
  q <- stats::qt(adjusted_levels(alpha, adjust, k), model$df)
  control_counts_of(scores, diag(sign / (model$sd * sqrt(1 + model$h)), k), model$centre,
                    double(k), matrix(rep(q, each = k), k), FALSE, adjust)
}

# The battery of one patient as a plan on the one pipeline: the deficit
# test of each task in its model of the k-task control model (as a
# dissociation's), the difference test of every pair in the pair's model
# of the same (run for its p-value; the pair's verdict from the tasks' and
# the pair's adjusted p-values), then the profile test, whose predictive
# draws count the healthy controls with at least as many deficits. With
# too few controls for the profile the tasks and pairs are still tested.
battery_one <- function(setup, settings, name, detail = c("result", "p")) {
  detail <- match.arg(detail)
  k <- setup$k
  tasks <- setup$names
  deficit <- match_deficit(check_deficit(settings$deficit, k), tasks, setup$case_names)
  alpha <- settings$alpha
  adjust <- settings$adjust
  pairs <- task_pairs(k)
  models <- lapply(seq_len(ncol(pairs)), function(i) pair_model(setup, pairs[, i]))
  # Every refusal before the first draw.
  if (!isTRUE(setup$joint)) {
    for (pm in models) check_not_degenerate(diag(pm$scale), pm$r, from_sample = !setup$summary)
  }
  if (settings$bayes_difference) {
    check_matching_size(settings$prior, setup$model$n, setup$model$m)
    for (pm in models) check_proposals(pm$r, settings$prior, if (setup$summary) "r" else "controls")
  }
  summary <- case_summary(setup)
  # A series needs of each task only its p-value and effect size.
  tests <- lapply(deficit_descriptions(setup, settings, name, tasks, deficit, summary), run_test,
                  detail = detail)
  names(tests) <- tasks
  pair_tests <- lapply(seq_len(ncol(pairs)), function(i) {
    pair <- pairs[, i]
    run_test(difference_description(models[[i]], setup$case[pair], deficit[pair], settings), "p")
  })
  names(pair_tests) <- sprintf("%s - %s", tasks[pairs[1L, ]], tasks[pairs[2L, ]])
  p <- vapply(tests, function(t) t$p.value, double(1))
  p_adj <- stats::p.adjust(p, adjust)
  z <- vapply(tests, function(t) if (detail == "p") t$effect else t$estimate[["effect size"]],
              double(1))
  p_pairs <- vapply(pair_tests, function(t) t$p.value, double(1))
  p_pairs_adj <- stats::p.adjust(p_pairs, adjust)
  verdict <- vapply(seq_len(ncol(pairs)), function(i) {
    dissociation_verdict(p_adj[pairs[, i]], p_pairs_adj[[i]], alpha)
  }, "")
  deficits <- sum(p_adj < alpha)
  model <- setup$model
  profile <- NULL
  share <- list(estimate = NA_real_, se = NA_real_, upper = NA_real_)
  if (isTRUE(setup$joint)) {
    judge <- function(scores) control_deficits(scores, model, deficit, alpha, adjust) >= deficits
    profile <- run_test(profile_description(setup, settings, name, judge))
    share <- draw_share(profile$hits, settings$nsim)
    profile$hits <- NULL
  }
  # Drawn after every other test of the battery, so that theirs stay as they were.
  own_mean <- if (detail == "result") battery_own_mean(setup, settings, name, deficit)
  decisions <- join_decisions(
    decisions_of(tests, settings$nsim, p_adj),
    decisions_of(pair_tests, settings$nsim, p_pairs_adj),
    if (!is.null(profile)) {
      list(what = "at_least", p = share$estimate, judged = share$estimate, mc.se = share$se,
           effective = settings$nsim * share$estimate, nsim = settings$nsim)
    })
  warn_decisions(decisions, alpha)
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  note <- c(setup$norms$note, analysis_notes(settings, deficit, "pairs"))
  if (is.null(profile)) {
    note <- c(note, sprintf(paste0("The profile test needs more than %d controls%s and a ",
                                   "residual covariance of full rank; with %d it is left out, ",
                                   "and with it the share of healthy people with as many deficits."),
                            k + model$m + 1L, if (model$m > 0L) " (k + m + 1)" else " (k + 1)",
                            model$n))
  }
  difference <- difference_description(models[[1L]], setup$case[1:2], deficit[1:2], settings)
  structure(list(
    tests = tests,
    profile = profile,
    pairs = data.frame(task1 = tasks[pairs[1L, ]], task2 = tasks[pairs[2L, ]],
                       p.value = unname(p_pairs), p.adjusted = unname(p_pairs_adj),
                       verdict = factor(verdict, levels = verdicts),
                       effect = vapply(pair_tests, function(t) t$effect, double(1),
                                       USE.NAMES = FALSE),
                       stringsAsFactors = FALSE),
    deficits = deficits,
    at_least = 100 * share$estimate,
    at_least.se = 100 * share$se,
    at_least.upper = 100 * share$upper,
    p.values = p, p.adjusted = p_adj, z = z, alpha = alpha, adjust = adjust,
    deficit = deficit,
    method = settings_label(settings),
    difference.method = method_name(difference),
    prior = settings$prior,
    nsim = settings$nsim, conf.level = settings$conf.level, note = note, data.name = name,
    case = summary, criterion = list(df = model$df, h = model$h), own_mean = own_mean,
    settings = settings_record(settings, deficit, TRUE)
  ), class = c("battery", "kestrium_analysis"))
}

pairs_line <- function(x) {
  d <- x$pairs[x$pairs$verdict %in% dissociating, , drop = FALSE]
  if (!nrow(d)) {
    return(if (nrow(x$pairs) == 1L) "Pairs: the pair does not dissociate." else
      sprintf("Pairs: none of the %d pairs dissociates.", nrow(x$pairs)))
  }
  each <- sprintf("%s - %s (%s, p %s)", d$task1, d$task2, d$verdict,
                  vapply(d$p.adjusted, format_p_text, ""))
  sprintf("Pairs that dissociate (%d of %d): %s.", nrow(d), nrow(x$pairs),
          paste(each, collapse = "; "))
}

count_sentence <- function(x) {
  k <- length(x$tests)
  which <- names(x$tests)[x$p.adjusted < x$alpha]
  if (x$deficits == 0L) return(sprintf("Deficits: none of the %d tasks.", k))
  found <- sprintf("Deficits: %d of %d tasks (%s)", x$deficits, k, paste(which, collapse = ", "))
  if (is.na(x$at_least)) return(paste0(found, "."))
  share <- if (is.null(x$at_least.upper) || is.na(x$at_least.upper)) {
    sprintf("an estimated %s (Monte Carlo SE %s)", format_percent(x$at_least),
            format_percent(x$at_least.se))
  } else {
    sprintf("fewer than %s (none of %s draws; a 95%% upper bound)",
            format_percent(x$at_least.upper), format_count(x$nsim))
  }
  sprintf("%s; %s of healthy people tested the same way would show at least %d.", found, share,
          x$deficits)
}

# A series of patients, one battery each, on the one series runner
# (run_series()): the controls read once, each patient on its own stream,
# a patient with a missing score a row of NAs with the reason.
battery_series <- function(patients, controls, mean, sd, r, n, settings) {
  quiet <- settings
  quiet$progress <- FALSE
  tasks <- patients$tasks
  run <- run_series(patients,
                    read = function(row) {
                      battery_setup(row, controls, mean, sd, r, n, settings, tasks)$reading
                    },
                    analyse = function(row, reading) {
                      setup <- battery_setup(row, controls, mean, sd, r, n, quiet, tasks,
                                             reading = reading)
                      warn_case(setup)
                      battery_series_row(battery_one(setup, quiet, "", detail = "p"))
                    }, settings$progress)
  form <- run$rows[[which(is.na(run$reasons))[1L]]]
  columns <- lapply(stats::setNames(names(form), names(form)), function(nm) {
    unlist(lapply(run$rows, `[[`, nm), use.names = FALSE)
  })
  table <- data.frame(columns, row.names = run$ids, check.names = FALSE)
  deficit <- match_deficit(check_deficit(settings$deficit, length(tasks)), tasks)
  structure(table, class = c("battery_series", "kestrium_series", "data.frame"), method = settings$method,
            alpha = settings$alpha, adjust = settings$adjust, prior = settings$prior,
            nsim = settings$nsim, covariates = settings$covariates, reasons = run$reasons,
            tasks = tasks, settings = settings_record(settings, deficit, TRUE),
            controls = series_controls_of(controls, mean, sd, r, n, tasks, settings$covariates))
}

# One battery as a row of a series: the tasks' (adjusted) p-values, the
# profile's F and p, the deficits with at_least, and the dissociating pairs.
battery_row <- function(x) data.frame(battery_series_row(x), check.names = FALSE)

# The same as a named list, the form the series runner stacks.
battery_series_row <- function(x) {
  profile <- if (is.null(x$profile)) list(statistic = NA_real_, p.value = NA_real_) else x$profile
  c(stats::setNames(as.list(unname(x$p.adjusted)), paste0("p_", names(x$tests))),
    list(F_profile = unname(profile$statistic), p_profile = profile$p.value,
         deficits = x$deficits, at_least = x$at_least, at_least.se = x$at_least.se,
         dissociations = sum(x$pairs$verdict %in% dissociating)))
}

# The battery's deviations from the own mean (own_mean_test(), z-scores,
# Bayesian, against the mean of all the tasks, with the battery's
# adjustment): one row per task, or NULL for fewer than three tasks or a
# covariance without full rank.
battery_own_mean <- function(setup, settings, name, deficit) {
  model <- setup$model
  k <- setup$k
  if (k < 3L || !is.null(setup$norms) || model$n <= k + model$m ||
      !positive_definite(stats::cov2cor(model$scale))) {
    return(NULL)
  }
  own <- settings
  own$method <- "bayes"
  own$standardized <- TRUE
  own$versus <- "mean"
  own$progress <- FALSE
  sample <- own_mean_sample(setup, own)
  tests <- own_mean_tests(setup, own, name, deficit, sample)
  p <- vapply(tests, function(t) t$p.value, double(1))
  p_adj <- stats::p.adjust(p, settings$adjust)
  limit <- function(field, i) vapply(tests, function(t) as.double(t[[field]])[i], double(1))
  data.frame(task = setup$names, deviation = unname(sample$deviation),
             effect = unname(sample$effect), effect.lower = unname(limit("effect.int", 1L)),
             effect.upper = unname(limit("effect.int", 2L)), percent = unname(100 * p),
             percent.lower = unname(limit("conf.int", 1L)),
             percent.upper = unname(limit("conf.int", 2L)), p.value = unname(p),
             p.adjusted = unname(p_adj), abnormal = unname(p_adj < settings$alpha),
             stringsAsFactors = FALSE)
}
