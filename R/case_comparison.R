#' Compare two patients on two tasks: a double dissociation across patients
#'
#' Does patient A's difference between two tasks differ unusually from
#' patient B's, both measured against the same controls? Each patient's
#' dissociation is analysed as [dissociation()] does, on the controls read
#' once, and the between-patient test asks whether the two patients'
#' differences between the tasks differ more than two healthy people's
#' would. When A and B show classical or strong dissociations in opposite
#' directions (A's deficit on one task, B's on the other) and the
#' between-patient test is significant, the verdict is a double
#' dissociation across the two patients.
#'
#' @section The between-patient test:
#' With \eqn{c = (1, -1)} and the patients' scores \eqn{x_A} and
#' \eqn{x_B}, two healthy people from the controls' population
#' \eqn{N(\mu, \Sigma)} have \eqn{x_A - x_B \sim N(0, 2\Sigma)}: the
#' population mean cancels, and only \eqn{\Sigma} is uncertain.
#' \describe{
#'   \item{Raw scores (`standardized = FALSE`)}{the test is exact:
#'     \eqn{t = c'(x_A - x_B) / \sqrt{2 c'Sc}}, \eqn{S} the controls'
#'     sample covariance, has a t distribution on \eqn{n - 1} degrees of
#'     freedom, since \eqn{(n - 1) c'Sc / c'\Sigma c} is chi-square on
#'     \eqn{n - 1} and independent of the patients. Its effect size is
#'     \eqn{t} itself, the contrast in SDs of the healthy pairs' contrast,
#'     with the chi-square interval \eqn{t \sqrt{\chi^2_{q} / (n - 1)}}
#'     at \eqn{q = (1 \mp \mathrm{conf.level}) / 2}; its power at a true
#'     contrast \eqn{\delta} (in those SDs) is that of the noncentral t
#'     with noncentrality \eqn{\delta}. With covariates the effect size is
#'     \eqn{t \sqrt{1 + h_{AB} / 2}} and its interval the noncentral t's
#'     (as for the deficit test).}
#'   \item{z-scores (`standardized = TRUE`)}{each posterior draw of
#'     \eqn{\Sigma} (under `prior`, by default the matching prior) gives
#'     the patients' standardised differences \eqn{d = (x_1 - \mu_1) /
#'     \sigma_1 - (x_2 - \mu_2) / \sigma_2} and \eqn{Q = (d_A - d_B) /
#'     \sqrt{2 (2 - 2\rho)}}, which does not depend on \eqn{\mu}; the
#'     p-value is twice the smaller tail of the mean of \eqn{\Phi(Q)}. The
#'     draws are those of the two-task difference test
#'     ([bayes_diff_test()]) at the score \eqn{(x_A - x_B) / \sqrt 2} with
#'     the mean known to be 0.}
#' }
#' With covariates the two patients' expected scores differ by \eqn{B'(x^*_A
#' - x^*_B)}, whose estimate has variance \eqn{h_{AB} \Sigma}, \eqn{h_{AB}
#' = (x^*_A - x^*_B)' (X'X)^{-1} (x^*_A - x^*_B)} (the intercept cancels):
#' the raw test is \eqn{t = c'(x_A - x_B - \hat B'(x^*_A - x^*_B)) /
#' \sqrt{(2 + h_{AB}) c'S_{res}c}} on \eqn{n - m - 1} degrees of freedom,
#' and the draws take \eqn{\mu_A - \mu_B \sim N(\hat B'(x^*_A - x^*_B),
#' h_{AB}\Sigma)}. Published equations are refused: the contrast needs the
#' controls' joint model.
#'
#' @section Error rates:
#' The false-positive rate of the z-score test for healthy pairs, by
#' prior, measured by `data-raw/case-comparison-prior.R` (two-sided, alpha
#' = 0.05, 10,000 pairs a cell, 1,000 draws each, standard error 0.002 to
#' 0.003; `system.file("extdata", "case-comparison-prior.csv", package =
#' "kestrium")`):
#'
#' \preformatted{
#'                          n = 5   n = 10  n = 20
#' matching    r = 0.0      0.048   0.049   0.048
#' (default)   r = 0.5      0.056   0.049   0.048
#'             r = 0.9      0.048   0.049   0.053
#' calibrated  r = 0.0      0.068   0.057   0.051
#'             r = 0.5      0.070   0.053   0.050
#'             r = 0.9      0.053   0.050   0.053
#' standard    r = 0.0      0.108   0.071   0.059
#' (IW(n))     r = 0.5      0.134   0.074   0.061
#'             r = 0.9      0.138   0.079   0.067
#' }
#'
#' The matching prior holds alpha within 0.006 at every cell; the
#' standard prior (the inverse-Wishart(n) posterior) calls two to three
#' times too many healthy pairs unusual at \eqn{n = 5}, and the
#' calibrated prior 7\% there.
#'
#' The between-patient test and the verdict, measured by
#' `data-raw/case-comparison-errors.R` (both patients and the controls
#' from one population with r = 0.5, each patient's deficit 3 SD, alpha =
#' 0.05, the default Bayesian tests with 1,000 draws each; 1,500 pairs a
#' cell, standard error 0.003 to 0.013; `system.file("extdata",
#' "case-comparison-errors.csv", package = "kestrium")`): the share of
#' pairs whose between-patient test is below alpha (for raw scores beside
#' the noncentral t's exact figure), and the share called a double
#' dissociation across the two patients.
#'
#' \preformatted{
#'                               between-patient test       double dissociation
#'                               n = 5   n = 10  n = 20     n = 5   n = 10  n = 20
#' healthy pairs       z-scores  0.055   0.045   0.051      0.000   0.000   0.000
#'                     raw       0.044   0.047   0.047      0.000   0.000   0.000
#'                     (exact)   0.050   0.050   0.050
#' the same deficit    z-scores  0.050   0.052   0.048      0.000   0.000   0.000
#'                     raw       0.051   0.050   0.049      0.000   0.001   0.000
#' opposite deficits   z-scores  0.797   0.961   0.983      0.133   0.325   0.480
#'                     raw       0.893   0.969   0.985      0.113   0.316   0.497
#'                     (exact)   0.880   0.964   0.980
#' }
#'
#' No healthy pair and at most one pair in 1,500 with the same deficit was
#' called a double dissociation (a 95\% upper bound of 0.2\% where none
#' was): it needs two classical or strong dissociations in opposite
#' directions as well as the contrast. With opposite deficits of 3 SD the
#' contrast is found almost always from \eqn{n = 10}, while the verdict is
#' reached in a third to a half of pairs: each patient's own dissociation
#' (a deficit on one task and none on the other) is the harder part.
#'
#' @section A patient series:
#' With `case_a` a data frame of patients (one per row, a first column of
#' ids as in [dissociation()]) and `case_b` missing, the dissociation
#' series is run once ([dissociation()] on the table), and each pair of
#' patients whose verdicts are classical or strong dissociations on
#' different tasks is tested by the between-patient test, each pair on its
#' own random-number stream. The result is a data frame of class
#' `c("case_comparison_series", "kestrium_series", "data.frame")`, one row
#' per such pair, with the series as its attribute `"series"`.
#'
#' @inheritParams dissociation
#' @param case_a,case_b The two patients' scores on the two tasks (named
#'   after the controls' columns, or in their order), with the covariates'
#'   values when there are covariates. For a series, `case_a` is a data
#'   frame of patients and `case_b` is left out.
#' @param standardized `TRUE` (default) to compare the patients' z-score
#'   differences, `FALSE` for their raw-score differences (the exact t-test).
#' @param method `"bayes"` (default) or `"frequentist"`: the method of each
#'   patient's dissociation.
#' @param alpha The significance level of every test.
#' @param nsim The number of Monte Carlo draws of each Bayesian test.
#' @param ... `deficit`, `prior`, `conf.level`, `na.rm` and `keep.draws`,
#'   as in [dissociation()]; `prior` is also the between-patient test's.
#' @param progress `TRUE` to report progress.
#' @return An object of class `c("case_comparison", "kestrium_analysis")`: a
#'   list with `a` and `b` (each patient's [dissociation()]), `between`
#'   (the between-patient test, a result of class `c("between_test",
#'   "kestrium_test")`), `verdict`, `alpha`, `standardized`, `data.name`,
#'   `note`, `case` and `settings`. Print, [plot()], [as.data.frame()],
#'   [reporting_sentence()] and [report()] work on it.
#' @seealso [dissociation()], [bayes_diff_test()].
#' @examples
#' set.seed(1)
#' two <- recognition_controls[c("words", "faces")]
#' # P1 has a deficit on words; the second patient one on faces.
#' res <- case_comparison(c(words = 22, faces = 37), c(words = 38, faces = 23), two,
#'                        nsim = 10000)
#' res
#' case_comparison(c(words = 22, faces = 37), c(words = 38, faces = 23), two,
#'                 standardized = FALSE, method = "frequentist")
#' # A series: the pairs of patients whose dissociations are opposite.
#' patients <- rbind(recognition_patients[c("words", "faces")], Q1 = c(38, 22))
#' case_comparison(patients, controls = two, nsim = 10000)
#' @export
case_comparison <- function(case_a, case_b, controls = NULL, mean = NULL, sd = NULL, r = NULL,
                            n = NULL, covariates = NULL, standardized = TRUE,
                            method = c("bayes", "frequentist"), alpha = 0.05, nsim = 100000, ...,
                            progress = interactive(), tasks = NULL) {
  settings <- comparison_settings(method, alpha, nsim, progress, covariates, standardized,
                                  list(...), is_norms(controls))
  if (is_norms(controls)) {
    stop(paste0("case_comparison() needs the control sample or its summary statistics: two ",
                "patients' contrast needs the controls' joint model of the two tasks, which ",
                "published equations do not give."), call. = FALSE)
  }
  if (missing(case_b) || is.null(case_b)) {
    if ((is.data.frame(case_a) || is.matrix(case_a)) && NROW(case_a) > 1L) {
      warn_analysis_draws(settings)
      return(comparison_series(case_a, controls, mean, sd, r, n, settings, tasks))
    }
    stop_arg("case_b", "the second patient's scores on the two tasks (or, for a series, case_a a data frame of patients)",
             "nothing")
  }
  name_a <- deparse1(substitute(case_a))
  name_b <- deparse1(substitute(case_b))
  controls_name <- deparse1(substitute(controls))
  pair <- comparison_setups(case_a, case_b, controls, mean, sd, r, n, settings, tasks)
  warn_analysis_draws(settings)
  comparison_one(pair, settings, sprintf("%s and %s against %s", name_a, name_b,
                                         if (is.null(controls)) "control summary statistics" else
                                           controls_name))
}

# The settings: a dissociation's for each patient (analysis_settings()),
# with the between-patient statistic, whose z-score form draws whatever the
# method.
comparison_settings <- function(method, alpha, nsim, progress, covariates, standardized, extra,
                                norms = FALSE) {
  known <- c("deficit", "prior", "conf.level", "na.rm", "keep.draws")
  unknown <- setdiff(names(extra), known)
  if (length(unknown) || (length(extra) && (is.null(names(extra)) || !all(nzchar(names(extra)))))) {
    stop(sprintf("case_comparison() takes %s in `...`, not %s.", paste(known, collapse = ", "),
                 if (length(unknown)) paste(unknown, collapse = ", ") else "unnamed values"),
         call. = FALSE)
  }
  get <- function(nm, default) if (is.null(extra[[nm]])) default else extra[[nm]]
  standardized <- check_flag(standardized, "standardized")
  s <- analysis_settings(method, get("deficit", "lower"), alpha, extra$prior,
                         get("conf.level", 0.95), nsim, progress, covariates, get("na.rm", FALSE),
                         norms, keep.draws = get("keep.draws", TRUE))
  # The between-patient test's prior: the patients' difference tests' when
  # they draw, else the default for z-scores.
  s$between_prior <- if (!is.null(s$prior)) s$prior else resolve_prior(extra$prior, TRUE)
  if (standardized && !s$draws) {
    s$nsim <- check_whole(nsim, "nsim", 1, if (s$keep.draws) max_kept_draws else .Machine$integer.max)
    s$draws <- TRUE
  }
  s$standardized <- standardized
  s
}

# The two patients' setups on the controls read once: the same two tasks,
# each with a score, checked before any draw.
comparison_setups <- function(case_a, case_b, controls, mean, sd, r, n, settings, tasks = NULL) {
  known <- if (!is.null(controls)) colnames(controls) else names(mean)
  check_same_tasks(case_a, case_b, tasks, settings$covariates, known)
  a <- dissociation_setup(case_a, controls, mean, sd, r, n, settings$covariates, settings, tasks)
  if (settings$standardized) check_prior_fits(a, settings$between_prior)
  b <- dissociation_setup(case_b, controls, mean, sd, r, n, settings$covariates, settings, tasks,
                          reading = a$reading)
  if (!identical(task_names(a), task_names(b))) {
    stop(sprintf(paste0("Patient A is scored on %s and patient B on %s: the two patients must be ",
                        "compared on the same two tasks."),
                 paste(task_names(a), collapse = " and "), paste(task_names(b), collapse = " and ")),
         call. = FALSE)
  }
  if (!settings$standardized && settings$method == "bayes") warn_mixed_units(raw_setup(a))
  list(a = a, b = b)
}

raw_setup <- function(setup) {
  setup$standardized <- FALSE
  setup
}

# Refusals in the patients' terms: a patient scored on other tasks than the
# other, or without a score on one of them.
check_same_tasks <- function(case_a, case_b, tasks, covariates, known = NULL) {
  # Judged on the entries the analysis can use (the tasks given, else those
  # the controls name), told in all the patients' names.
  used <- if (!is.null(tasks)) c(tasks, covariates) else known
  entries <- function(x, all = FALSE) {
    v <- if (is.data.frame(x)) unlist(x[1L, vapply(x, is.numeric, logical(1)), drop = TRUE]) else x
    if (!all && !is.null(used) && !is.null(names(v))) v <- v[intersect(names(v), used)]
    v
  }
  va <- entries(case_a)
  vb <- entries(case_b)
  differ <- !setequal(setdiff(names(va), covariates), setdiff(names(vb), covariates))
  na <- setdiff(names(entries(case_a, TRUE)), covariates)
  nb <- setdiff(names(entries(case_b, TRUE)), covariates)
  if (!is.null(names(va)) && !is.null(names(vb)) && differ) {
    only <- function(x, y) paste(setdiff(x, y), collapse = ", ")
    lacking <- if (length(setdiff(na, nb)) && !length(setdiff(nb, na))) {
      sprintf("patient B has no score on %s", only(na, nb))
    } else if (length(setdiff(nb, na)) && !length(setdiff(na, nb))) {
      sprintf("patient A has no score on %s", only(nb, na))
    } else {
      sprintf("patient A is scored on %s and patient B on %s", paste(na, collapse = " and "),
              paste(nb, collapse = " and "))
    }
    stop(sprintf("The two patients must be compared on the same two tasks, but %s.", lacking),
         call. = FALSE)
  }
  for (who in c("A", "B")) {
    v <- if (who == "A") va else vb
    if (is.numeric(v) && length(setdiff(names(v), covariates)) <= 2L && anyNA(v)) {
      gone <- if (is.null(names(v))) "a task" else paste(names(v)[is.na(v)], collapse = " and ")
      stop(sprintf("Patient %s has no score on %s: both patients need a score on each task.",
                   who, gone), call. = FALSE)
    }
  }
  if (is.null(names(va)) != is.null(names(vb)) || (is.null(names(va)) && length(va) != length(vb))) {
    if (length(va) != length(vb)) {
      stop(sprintf(paste0("Patient A has %d scores and patient B %d: both patients need a score on ",
                          "each of the two tasks."), length(va), length(vb)), call. = FALSE)
    }
  }
  invisible()
}

# The control model of the pair's contrast: the two patients' scores'
# difference over sqrt(2) against a known mean, in the controls' frame.
# Given Sigma, (x_A - x_B) / sqrt(2) ~ N((mu_A - mu_B) / sqrt(2), Sigma), and
# with covariates (mu_A - mu_B) / sqrt(2) ~ N(B'(x*_A - x*_B) / sqrt(2),
# (h_AB / 2) Sigma): the centre is the predictions' difference over sqrt(2)
# and the divisor sqrt(2 / h_AB), infinite (mu exactly the centre) without
# covariates or at equal covariate values.
between_model <- function(pair) {
  a <- pair$a
  b <- pair$b
  model <- a$model
  h <- between_leverage(a, b)
  model$centre <- (a$model$centre - b$model$centre) / sqrt(2)
  model$h <- h / 2
  model$divisor <- if (h > 0) sqrt(2 / h) else Inf
  model
}

# h_AB = (x*_A - x*_B)' ((n - 1) Cxx)^-1 (x*_A - x*_B), Cxx the controls'
# covariance of the covariates: 0 without covariates.
between_leverage <- function(a, b) {
  if (is.null(a$covariates)) return(0)
  desc <- a$desc
  x <- desc$k + seq_len(desc$m)
  cxx <- (desc$cor * outer(desc$sd, desc$sd))[x, x, drop = FALSE]
  d <- unname(a$cov_values - b$cov_values)
  drop(crossprod(d, solve((desc$n - 1) * cxx, d)))
}

# The between-patient test's description: two-sided, on the pair's model,
# the score (x_A - x_B) / sqrt(2) in the frame, the tasks' scale reversed
# as the patients' difference tests take it.
between_description <- function(pair, settings, name = NULL, detail_summary = TRUE) {
  model <- between_model(pair)
  score <- (pair$a$case - pair$b$case) / sqrt(2)
  deficit <- unname(pair$a$deficit)
  if (deficit[1L] != deficit[2L]) {
    j <- which(deficit == "higher")
    model <- reversed_model(model, j)
    score[j] <- -score[j]
  }
  summary <- if (detail_summary) {
    c(case_summary(pair$a), list(pair = list(a = pair$a$scores, b = pair$b$scores)))
  }
  test_description(model, score, if (settings$standardized) "bayes" else "t", "two.sided",
                   settings$conf.level, settings$nsim, keep.draws = settings$keep.draws,
                   prior = settings$between_prior, standardized = settings$standardized,
                   label = "between patients", data.name = name,
                   covariates = pair$a$covariates, case = summary, warn_se = FALSE,
                   kind = "between")
}

# The exact raw-score test: t = (c'(x_A - x_B) - c'(mu-hat_A - mu-hat_B)) /
# (s_c sqrt(2 + h_AB)), s_c the controls' (residual) SD of the task
# difference, on their residual degrees of freedom; in the data's units
# (the frame's unit is shared by the two tasks only for raw scores).
between_t <- function(test) {
  model <- test$model
  unit <- model$frame$unit
  x <- test$score * unit
  centre <- model$centre * unit
  sd <- model$sd * unit
  s_c <- sqrt(sd[1L]^2 + sd[2L]^2 - 2 * model$r * sd[1L] * sd[2L])
  scale <- s_c * sqrt(1 + model$h)
  t <- ((x[1L] - x[2L]) - (centre[1L] - centre[2L])) / scale
  df <- model$df
  p_below <- stats::pt(t, df)
  p_above <- stats::pt(t, df, lower.tail = FALSE)
  list(statistic = t, parameter = df, p.value = min(1, 2 * min(p_below, p_above)),
       below = t <= 0, p_side = if (t <= 0) p_below else p_above, effect = t * sqrt(1 + model$h),
       h = model$h)
}

# The effect size's interval: at h_AB = 0 the effect t s_c / sigma_c has
# (n - 1) (t / delta)^2 ~ chi2(df), so delta lies within t sqrt(chi2_q / df);
# with h_AB > 0 the noncentral t of the deficit test, t' / sqrt(h) with
# noncentrality delta / sqrt(h), gives it.
between_effect_int <- function(bt, conf.level) {
  a <- (1 - conf.level) / 2
  if (bt$h > 0) return(noncentral_limits(bt$effect / sqrt(bt$h), bt$parameter, conf.level) * sqrt(bt$h))
  q <- sqrt(stats::qchisq(c(a, 1 - a), bt$parameter) / bt$parameter)
  sort(bt$effect * q)
}

between_t_result <- function(test, detail = "result") {
  bt <- between_t(test)
  if (detail == "p") return(list(p.value = bt$p.value, effective = NA_real_, effect = bt$effect))
  int <- between_effect_int(bt, test$conf.level)
  percent_int <- if (bt$below) 100 * stats::pnorm(int) else rev(100 * stats::pnorm(int, lower.tail = FALSE))
  test$prior <- NULL
  test_result(test, "between_test", statistic = c(t = bt$statistic), parameter = c(df = bt$parameter),
              p.value = bt$p.value,
              estimate = c("effect size" = bt$effect, "% more extreme" = 100 * bt$p_side),
              conf.int = percent_int, effect.int = int,
              more.extreme = if (bt$below) "below" else "above", test_code = "t",
              classical = list(h = bt$h))
}

# Runs the between-patient test at the detail asked for.
run_between <- function(test, detail = c("result", "p")) {
  detail <- match.arg(detail)
  if (test$method == "t") return(between_t_result(test, detail))
  run_test(test, detail)
}

# A double dissociation across two patients: both verdicts classical or
# strong dissociations, their deficits on different tasks, and the
# between-patient test below alpha.
comparison_verdict <- function(verdict_a, task_a, verdict_b, task_b, p_between, alpha) {
  opposite <- opposite_dissociations(verdict_a, task_a, verdict_b, task_b)
  if (opposite && !is.na(p_between) && p_between < alpha) pair_verdicts[1L] else pair_verdicts[2L]
}

opposite_dissociations <- function(verdict_a, task_a, verdict_b, task_b) {
  isTRUE(verdict_a %in% dissociating && verdict_b %in% dissociating && !is.na(task_a) &&
           !is.na(task_b) && task_a != task_b)
}

# One pair: A's dissociation, B's, then the between-patient test, in that
# order, so that set.seed() reproduces each patient's dissociation() bit
# for bit.
comparison_one <- function(pair, settings, name) {
  a <- as_patient("A", dissociation_one(pair$a, settings, name))
  b <- as_patient("B", dissociation_one(pair$b, settings, name))
  test <- between_description(pair, settings, name)
  between <- run_between(test, "result")
  warn_decisions(decisions_of(list("the between-patient test" = between), settings$nsim),
                 settings$alpha)
  between$effective <- NULL
  verdict <- comparison_verdict(a$verdict, a$task, b$verdict, b$task, between$p.value,
                                settings$alpha)
  note <- unique(c(a$note, if (!settings$standardized && settings$method == "bayes") NULL,
                   if (settings$standardized && settings$method == "frequentist") {
                     paste("The z-score contrast of two patients has no closed form: it is tested",
                           "by the posterior draws.")
                   }))
  drawn <- isTRUE(a$settings$drawn) || settings$standardized
  record <- settings_record(settings, a$deficit, drawn)
  record$prior <- if (settings$standardized) settings$between_prior else settings$prior
  record$analysis <- "comparison"
  record$standardized <- settings$standardized
  structure(list(
    a = a, b = b, between = between, verdict = verdict, alpha = settings$alpha,
    standardized = settings$standardized, data.name = name, note = note,
    case = list(tasks = task_names(pair$a), a = pair$a$scores, b = pair$b$scores,
                n = pair$a$model$n, covariates = settings$covariates, summary = a$case),
    settings = record
  ), class = c("case_comparison", "kestrium_analysis"))
}

# A patient's warnings carry the patient's name.
as_patient <- function(who, expr) {
  withCallingHandlers(expr, warning = function(w) {
    warning(sprintf("Patient %s: %s", who, conditionMessage(w)), call. = FALSE)
    invokeRestart("muffleWarning")
  })
}

# ---- A patient series -------------------------------------------------------

# The dissociation series once, then the between-patient test of every pair
# whose verdicts are opposite dissociations, each pair on its own stream.
comparison_series <- function(case, controls, mean, sd, r, n, settings, tasks) {
  covariates <- settings$covariates
  series <- dissociation_series(case, controls, mean, sd, r, n, covariates, settings, tasks)
  patients <- read_patient_rows(case, controls, mean, covariates, tasks, 2L)
  carriers <- series_carriers(series)
  ids <- rownames(series)
  dis <- which(as.character(series$verdict) %in% dissociating & !is.na(carriers))
  pairs <- if (length(dis) >= 2L) t(utils::combn(dis, 2L)) else matrix(integer(), 0L, 2L)
  pairs <- pairs[carriers[pairs[, 1L]] != carriers[pairs[, 2L]], , drop = FALSE]
  reading <- NULL
  results <- if (nrow(pairs)) {
    first <- patients$rows[[pairs[1L, 1L]]]
    reading <- dissociation_setup(first, controls, mean, sd, r, n, covariates, settings,
                                  warn = FALSE)$reading
    run_elements(seq_len(nrow(pairs)), function(k) {
      rows <- patients$rows[pairs[k, ]]
      pair <- lapply(rows, function(row) {
        dissociation_setup(row, controls, mean, sd, r, n, covariates, settings, warn = FALSE,
                           reading = reading)
      })
      names(pair) <- c("a", "b")
      run_between(between_description(pair, settings, detail_summary = FALSE), "p")
    })
  }
  p <- vapply(results, function(x) x$p.value, double(1))
  effect <- vapply(results, function(x) x$effect, double(1))
  verdict <- vapply(seq_len(nrow(pairs)), function(k) {
    i <- pairs[k, 1L]
    j <- pairs[k, 2L]
    comparison_verdict(as.character(series$verdict[i]), carriers[i],
                       as.character(series$verdict[j]), carriers[j], p[k], settings$alpha)
  }, "")
  table <- data.frame(patient_a = ids[pairs[, 1L]], patient_b = ids[pairs[, 2L]],
                      deficit_a = unname(carriers[pairs[, 1L]]),
                      deficit_b = unname(carriers[pairs[, 2L]]),
                      verdict_a = as.character(series$verdict[pairs[, 1L]]),
                      verdict_b = as.character(series$verdict[pairs[, 2L]]),
                      effect = effect, p_between = p,
                      verdict = factor(verdict, levels = pair_verdicts), stringsAsFactors = FALSE)
  record <- attr(series, "settings")
  record$analysis <- "comparison"
  record$standardized <- settings$standardized
  record$prior <- if (settings$standardized) settings$between_prior else settings$prior
  record$drawn <- isTRUE(record$drawn) || settings$standardized
  record$nsim <- settings$nsim
  structure(table, class = c("case_comparison_series", "kestrium_series", "data.frame"),
            series = series, settings = record, alpha = settings$alpha,
            tasks = series_tasks(series), standardized = settings$standardized)
}

# A comparison of a series read as the dissociation series it holds, with
# its pairs of patients compared as the series' "pairs"; any other result
# as it is.
series_with_pairs <- function(x) {
  if (!inherits(x, "case_comparison_series")) return(x)
  series <- attr(x, "series")
  attr(series, "pairs") <- x
  series
}

# The task with each patient's deficit (deficit_carrier()), NA without one.
series_carriers <- function(series) {
  tasks <- series_tasks(series)
  deficit <- attr(series, "deficit")
  if (is.null(deficit)) deficit <- c("lower", "lower")
  alpha <- attr(series, "alpha")
  vapply(seq_len(nrow(series)), function(i) {
    p <- c(series[[paste0("p_", tasks[1L])]][i], series[[paste0("p_", tasks[2L])]][i])
    z <- c(series[[paste0("z_", tasks[1L])]][i], series[[paste0("z_", tasks[2L])]][i])
    if (anyNA(p)) return(NA_character_)
    deficit_carrier(tasks, unname(deficit), p, z, alpha)
  }, "")
}

# ---- Reading a comparison ---------------------------------------------------

between_method_words <- function(s) {
  if (isFALSE(s$standardized)) {
    "the exact t-test of the two patients' raw-score differences"
  } else {
    sprintf("the Bayesian test of the two patients' z-score differences (%s prior)",
            if (is.null(s$prior)) default_prior(TRUE) else s$prior)
  }
}

# The between-patient test alone, in words.
between_answer <- function(x, alpha = 0.05) {
  tasks <- x$case$tasks
  sprintf("The two patients' differences between %s and %s %s at alpha = %s: p %s, two-sided.",
          tasks[1L], tasks[2L], if (x$p.value < alpha) "differ unusually" else
            "do not differ unusually", format(alpha), format_p_text(x$p.value))
}

between_lead <- function(x) {
  sprintf(paste0("About %s of pairs of healthy people would show a contrast this far %s the ",
                 "patients' (one tail; %s%% %s interval %s)."),
          format_percent(x$estimate[["% more extreme"]]), x$more.extreme, format(100 * x$conf.level),
          if (identical(x$test, "t")) "confidence" else "credible",
          format_interval(x$conf.int, format_percent))
}

between_sentence <- function(x, digits = 3L) {
  cs <- x$case
  tasks <- cs$tasks
  how <- if (identical(x$test, "t")) {
    sprintf("the exact t-test of their raw-score differences (t(%d) = %s)",
            as.integer(x$parameter), num(x$statistic, digits))
  } else {
    sprintf("the Bayesian test of their z-score differences, with the %s prior and %s Monte Carlo draws",
            x$prior, format_count(x$nsim))
  }
  sprintf(paste0("Two patients' differences between %s and %s (A: %s and %s; B: %s and %s) were ",
                 "compared against %s (%s) by %s. The contrast's effect size was %s (%s%% %s ",
                 "interval %s). %s Two-sided p %s."),
          tasks[1L], tasks[2L], num(cs$pair$a[1L]), num(cs$pair$a[2L]), num(cs$pair$b[1L]),
          num(cs$pair$b[2L]), controls_text(cs), stats_text(cs), how,
          num(x$estimate[["effect size"]], digits), format(100 * x$conf.level),
          if (identical(x$test, "t")) "confidence" else "credible",
          format_interval(x$effect.int, function(v) num(v, digits)), between_lead(x),
          format_p_text(x$p.value))
}

comparison_answer <- function(x) {
  tasks <- x$case$tasks
  p <- x$between$p.value
  sprintf(paste0("Verdict: %s. Patient A: %s%s; patient B: %s%s. The two patients' differences ",
                 "between %s and %s %s (two-sided p %s); alpha = %s."),
          x$verdict, x$a$verdict, if (is.na(x$a$task)) "" else sprintf(" (deficit on %s)", x$a$task),
          x$b$verdict, if (is.na(x$b$task)) "" else sprintf(" (deficit on %s)", x$b$task),
          tasks[1L], tasks[2L], if (p < x$alpha) "differ unusually" else "do not differ unusually",
          format_p_text(p), format(x$alpha))
}

comparison_table <- function(x) {
  tab <- as.data.frame(x)
  level <- format(100 * x$a$tests[[1L]]$conf.level)
  with_interval <- function(est, lo, hi, f) {
    ifelse(is.na(lo), f(est), sprintf("%s (%s to %s)", f(est), f(lo), f(hi)))
  }
  sides <- ifelse(tab$alternative == "two.sided", "two-sided", "one-sided")
  out <- data.frame(Test = ifelse(tab$patient == "A and B", "A vs B: difference between the tasks",
                                  sprintf("%s: %s", tab$patient, tab$test)),
                    p = sprintf("%s (%s)", format_p_number(tab$p.value), sides),
                    with_interval(tab$effect, tab$effect.lower, tab$effect.upper, format_effect),
                    stringsAsFactors = FALSE)
  names(out)[3L] <- sprintf("Effect size (%s%% interval)", level)
  out[[sprintf("Below alpha = %s", format(x$alpha))]] <- ifelse(tab$p.value < x$alpha, "yes", "no")
  out
}

comparison_sentence <- function(x, s, digits = 3L) {
  tasks <- x$case$tasks
  cs <- x$a$case
  bt <- x$between
  first <- sprintf(paste0("Two patients' scores on %s and %s (A: %s and %s; B: %s and %s) were ",
                          "each compared with those of %s (%s)"),
                   tasks[1L], tasks[2L], num(x$case$a[1L]), num(x$case$a[2L]), num(x$case$b[1L]),
                   num(x$case$b[2L]), controls_text(cs), stats_text(cs))
  how <- sprintf(paste0("by %s, and the two patients' differences between the tasks were ",
                        "compared by %s%s."),
                 method_label(list(kind = "dissociation", method = s$method,
                                   bayes_difference = s$bayes_difference)),
                 between_method_words(s),
                 if (identical(bt$test, "bayes")) sprintf(", %s Monte Carlo draws", format_count(bt$nsim)) else "")
  what <- sprintf(paste0("The contrast's effect size was %s (%s%% interval %s)%s; two-sided p %s."),
                  num(bt$estimate[["effect size"]], digits), format(100 * bt$conf.level),
                  format_interval(bt$effect.int, function(v) num(v, digits)),
                  if (identical(bt$test, "t")) sprintf(", t(%d) = %s", as.integer(bt$parameter),
                                                       num(bt$statistic, digits)) else "",
                  format_p_text(bt$p.value))
  paste(first, how, what, comparison_answer(x))
}

view_case_comparison <- function(x, s, digits) {
  tasks <- x$case$tasks
  new_view(title = sprintf("Two patients compared on %s and %s (%s)", tasks[1L], tasks[2L],
                           method_label(s)),
           data = x$data.name,
           header = paste("between-patient test:", between_method_words(s)),
           answer = comparison_answer(x), verdict = x$verdict,
           meaning = paste(c(pair_explanation(x$verdict),
                             verdict_explanation(unique(c(x$a$verdict, x$b$verdict)))),
                           collapse = " "),
           notes = x$note, table = comparison_table(x), panels = list(function() plot(x)),
           sentence = comparison_sentence(x, s, digits),
           controls = controls_of(x$a$case, tasks), tasks = tasks)
}

pair_explanation <- function(verdict) {
  sprintf("%s%s: %s", toupper(substr(verdict, 1, 1)), substring(verdict, 2), pair_meanings[[verdict]])
}

# The pairs of a series in one sentence.
pairs_answer <- function(x) {
  found <- sum(x$verdict == pair_verdicts[1L])
  sprintf("%d pair%s of patients with opposite dissociations: %d double dissociation%s across patients.",
          nrow(x), if (nrow(x) == 1L) "" else "s", found, if (found == 1L) "" else "s")
}

comparison_series_shown <- function(x) {
  data.frame("patient A" = x$patient_a, "patient B" = x$patient_b,
             "A's deficit" = x$deficit_a, "B's deficit" = x$deficit_b,
             "between: p (two-sided)" = format_p_number(x$p_between),
             verdict = as.character(x$verdict), check.names = FALSE, stringsAsFactors = FALSE)
}

comparison_series_sentences <- function(x, s) {
  if (!nrow(x)) {
    return(paste("No two patients of the series show classical or strong dissociations on",
                 "different tasks, so no pair was tested for a double dissociation."))
  }
  each <- vapply(seq_len(nrow(x)), function(i) {
    sprintf(paste0("Patients %s (%s, deficit on %s) and %s (%s, deficit on %s): their differences ",
                   "between the tasks compared by %s, two-sided p %s; %s."),
            x$patient_a[i], x$verdict_a[i], x$deficit_a[i], x$patient_b[i], x$verdict_b[i],
            x$deficit_b[i], between_method_words(s), format_p_text(x$p_between[i]),
            as.character(x$verdict[i]))
  }, "")
  # One paragraph: the pairs are not the series' patients.
  paste(each, collapse = " ")
}

view_case_comparison_series <- function(x, s) {
  series <- attr(x, "series")
  tasks <- attr(x, "tasks")
  found <- sum(x$verdict == pair_verdicts[1L])
  new_view(title = sprintf("Pairs of %d patients compared (%s)", nrow(series), method_label(s)),
           header = sprintf("alpha = %s; between-patient test: %s", format(s$alpha),
                            between_method_words(s)),
           answer = sprintf(paste0("%d patient%s, %d pair%s with opposite dissociations: %d ",
                                   "double dissociation%s across patients."), nrow(series),
                            if (nrow(series) == 1L) "" else "s", nrow(x),
                            if (nrow(x) == 1L) "" else "s", found, if (found == 1L) "" else "s"),
           meaning = pair_explanation(pair_verdicts[1L]),
           table = comparison_series_shown(x), tables = list("The patients" = series_shown(series)),
           panels = list(function() plot(x)),
           sentence = comparison_series_sentences(x, s),
           controls = series_controls(series, tasks), tasks = tasks)
}

comparison_error_sentence <- function(s) {
  rows <- measurement("case-comparison-errors.csv")
  z <- !isFALSE(s$standardized)
  rows <- rows[rows$pairs == "healthy" & rows$standardized == z, , drop = FALSE]
  sprintf(paste0("For two healthy patients the between-patient test (%s) called their differences ",
                 "unusual in %s of simulated pairs (n = %s, r = %s, alpha = %s; %s; see ",
                 "?case_comparison, Error rates)."),
          if (z) "z-scores" else "raw scores", rate_range(rows$between), value_range(rows$n),
          value_list(rows$r), format(measured_alpha), measured_size(rows, "runs"))
}

#' @export
print.case_comparison <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.case_comparison_series <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
plot.case_comparison <- function(x, main = NULL, ylab = NULL, ...) {
  tasks <- x$case$tasks
  z <- rbind(A = x$a$z, B = x$b$z)
  if (is.null(main)) main <- paste("Two patients:", x$verdict)
  if (is.null(ylab)) ylab <- zscore_label(x$case$covariates)
  ylim <- range(c(z, -2.5, 2.5), finite = TRUE)
  col <- c(verdict_colours[[x$a$verdict]], verdict_colours[[x$b$verdict]])
  graphics::plot(NA, xlim = c(0.6, 2.4), ylim = ylim, xaxt = "n", xlab = "", ylab = ylab,
                 main = main, ...)
  graphics::axis(1L, at = 1:2, labels = tasks)
  graphics::abline(h = 0, col = "grey50")
  for (i in 1:2) {
    graphics::lines(1:2, z[i, ], col = col[i], lty = i, lwd = 2)
    graphics::points(1:2, z[i, ], col = col[i], pch = c(19, 17)[i], cex = 1.5)
  }
  graphics::legend("bottomleft", bty = "n", cex = 0.8, lty = 1:2, pch = c(19, 17), col = col,
                   legend = sprintf("patient %s: %s", c("A", "B"), c(x$a$verdict, x$b$verdict)))
  invisible(x)
}

#' @export
plot.case_comparison_series <- function(x, main = NULL, ...) {
  plot(attr(x, "series"), main = if (is.null(main)) "Profiles of the series" else main, ...)
  invisible(x)
}

#' @export
confint.case_comparison <- function(object, parm = c("percent", "effect"),
                                    level = object$between$conf.level, ...) {
  parm <- match.arg(parm)
  rows <- list("A" = confint(object$a, parm, level), "B" = confint(object$b, parm, level))
  between <- object$between
  lim <- rbind(rows$A, rows$B, as.double(if (parm == "percent") between$conf.int else between$effect.int))
  rownames(lim) <- c(paste("A", rownames(rows$A), sep = ": "), paste("B", rownames(rows$B), sep = ": "),
                     paste("A vs B:", if (parm == "percent") "% more extreme" else "effect size"))
  lim
}

#' @export
plot.between_test <- function(x, ...) {
  if (identical(x$test, "t")) return(plot_classical(x, ...))
  NextMethod()
}

#' @export
confint.between_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                                 ...) {
  if (identical(object$test, "t")) {
    level <- check_probability(level, "level")
    bt <- list(effect = unname(object$estimate[["effect size"]]), h = object$classical$h,
               parameter = unname(object$parameter))
    object$effect.int <- between_effect_int(bt, level)
    below <- identical(object$more.extreme, "below")
    object$conf.int <- if (below) 100 * stats::pnorm(object$effect.int) else
      rev(100 * stats::pnorm(object$effect.int, lower.tail = FALSE))
    object$conf.level <- level
  }
  confint.bayes_diff_test(object, parm, level, ...)
}

#' @export
confint.case_comparison_series <- function(object, parm, level, ...) {
  not_applicable(object, "confint", "a series keeps only the p-values; run case_comparison() on two patients' rows")
}
