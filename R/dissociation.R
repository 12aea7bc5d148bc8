#' Deficits and dissociations: the single-case analysis of two tasks
#'
#' Runs the three tests of the single-case analysis of two tasks, a deficit
#' test on each task (one-tailed, in the direction of the deficit) and the
#' test of the difference between the case's z-scores on the two tasks
#' (two-tailed), and applies the published criteria to them:
#' \describe{
#'   \item{"classical dissociation"}{a deficit on exactly one task (p <
#'     alpha), the other task's p at least alpha, and the difference
#'     significant;}
#'   \item{"strong dissociation"}{deficits on both tasks and the difference
#'     significant;}
#'   \item{"deficit on one task"}{one deficit, the difference not
#'     significant;}
#'   \item{"deficits on both tasks"}{both, the difference not significant;}
#'   \item{"no deficit"}{neither task shows a deficit.}
#' }
#'
#' `method = "bayes"` uses the Bayesian deficit test ([deficit_test()]) and
#' [bayes_diff_test()] on z-scores with its default prior (`"matching"`);
#' `method = "frequentist"` the modified t-test and the revised standardized
#' difference test: with \eqn{z_1, z_2} the case's z-scores, \eqn{r} and
#' \eqn{n} the controls' correlation and size, \eqn{t} solves
#' \eqn{|\psi(t)| = t},
#' \deqn{\psi(c) = \frac{z_1 - z_2}{\sqrt{\frac{n + 1}{n} \left( (2 - 2r) +
#'   \frac{2 (1 - r^2)}{n - 1} + \frac{(5 + c^2)(1 - r^2)}{2 (n - 1)^2} +
#'   \frac{r (1 + c^2)(1 - r^2)}{2 (n - 1)^2} \right)}},}
#' referred to t on \eqn{n - 1} degrees of freedom. The revised
#' standardized difference test has no form with covariates: with
#' covariates and `method = "frequentist"` the deficits are tested by the
#' regression t and the difference by the Bayesian test, and the result
#' says so in `note`.
#'
#' In place of a control sample, two published regression equations, as
#' in `dissociation(case, list(naming = eq1, recall = eq2), r = 0.3)`:
#' see [norms_equation()].
#'
#' The three tests draw from R's generator in turn (the first task's
#' deficit test, the second's, then the difference), so [set.seed()]
#' reproduces the analysis.
#'
#' @section A patient series:
#' With `case` a data frame or matrix of several rows, one patient per row
#' (columns matched to the controls by name: the columns named by `tasks`
#' and `covariates`, or else those the controls share; others, such as an
#' age not used as a covariate, are ignored, and a non-numeric first column
#' holds the patients' ids), each patient is analysed on
#' the future framework as [bayes_diff_power()] runs its simulations: each
#' patient has its own random-number stream ([future.apply::future_lapply()]
#' with `future.seed = TRUE`), so the same [set.seed()] gives the same
#' result under any [future::plan()], and progress is reported through
#' \pkg{progressr}. The result is then a data frame, one row per patient
#' (row names kept), of the scores, the z-scores, the three p-values and
#' the verdict. A patient with a missing score has no verdict (`NA`) and the
#' series goes on; its attribute `"reasons"` (which print shows) says which
#' score is missing. The controls are read and checked once for the whole
#' series. `summary()` counts the verdicts, [plot()] draws one profile line
#' per patient coloured by verdict, and `as.data.frame()` gives one row per
#' patient and test.
#'
#' @section Error rates:
#' How often is a case called a "classical dissociation" when its tasks do
#' not dissociate? Measured by `data-raw/dissociation-errors.R` (10,000
#' simulated data sets per cell, 5,000 draws per Bayesian test, population
#' correlation 0.5, alpha = 0.05; rate and standard error; every verdict's
#' rate is in `system.file("extdata", "dissociation-errors.csv", package =
#' "kestrium")`):
#'
#' \preformatted{
#'                                        n = 5            n = 10           n = 20
#' case from the control population
#'   Bayesian tests                  0.0149 (0.0012)  0.0153 (0.0012)  0.0167 (0.0013)
#'   frequentist tests               0.0164 (0.0013)  0.0159 (0.0013)  0.0151 (0.0012)
#' equal true deficits of 3 SD on both tasks
#'   Bayesian tests                  0.0144 (0.0012)  0.0014 (0.0004)  0.0000 (0.0000)
#'   frequentist tests               0.0317 (0.0018)  0.0028 (0.0005)  0.0002 (0.0001)
#' }
#'
#' A case from the control population needs two errors at once (a deficit
#' on one task and an unusual difference), so the rate stays well below
#' alpha. A case with equal deficits is mistaken for a classical
#' dissociation when one of its deficits is missed and the difference
#' still looks unusual, which happens at small \eqn{n}; the Bayesian tests
#' do so half as often as the frequentist ones at \eqn{n = 5}.
#'
#' The error rates of the difference test itself, by prior, are in
#' [bayes_diff_test()]'s help.
#'
#' @inheritParams bayes_diff_test
#' @param case The case's scores on the two tasks (named after the
#'   controls' columns, or in their order), with the covariates' values
#'   when there are covariates; or a data frame of patients, one per row.
#' @param method `"bayes"` (default) or `"frequentist"`.
#' @param deficit Which direction of a score is the impaired one:
#'   `"lower"` (default) or `"higher"`, one value for both tasks or one per
#'   task. Named (`c(faces = "higher")`), the directions are matched to
#'   the tasks by name, each task at most once, a task not named taking
#'   `"lower"`; unnamed, they follow
#'   the tasks in the order the result lists them (the controls' order),
#'   and a warning says so when the case names its scores in another order
#'   and the two directions differ.
#' @param alpha The significance level of the three tests.
#' @param prior The prior of the Bayesian difference test (see
#'   [bayes_diff_test()]); by default `"matching"`.
#' @param conf.level The probability mass of the tests' intervals.
#' @param nsim The number of Monte Carlo draws of each Bayesian test.
#' @param tasks The names of the two tasks, picked from a case (or a
#'   patients' table) and controls with other columns, e.g. `tasks =
#'   c("words", "faces")`; `NULL` (default) lets the case's names pick them.
#' @param keep.draws `FALSE` to summarise each Bayesian test's draws chunk
#'   by chunk and keep none of them in the result, whose size then does not
#'   grow with `nsim`; the tests' posterior plots need the draws.
#' @return For one patient, an object of class `"dissociation"`: a list with
#'   `verdict`, `task` (the task that carries the deficit, or the one with
#'   the larger deficit when both do; `NA` when neither does), `tests` (the
#'   three tests as results of class `"kestrium_test"` (the deficit tests
#'   `"deficit_test"`, the difference `"bayes_diff_test"` or, for the
#'   revised standardized difference test, `"rsdt_test"`), named after the two tasks and
#'   `"difference"`), `p.values`, `z` (the case's z-scores, deficit tests'
#'   effect sizes), `alpha`, `deficit`, `method`, `prior`, `note`,
#'   `data.name` and `settings` (the settings as codes: `method`, `prior`,
#'   `alpha`, `adjust`, `conf.level`, `nsim` (NA when nothing was drawn),
#'   `drawn`, `deficit`, `covariates`). A decision whose Monte Carlo error
#'   could change it at alpha is warned of. For a series, a data frame of class
#'   `c("dissociation_series", "data.frame")`.
#' @seealso [deficit_test()], [bayes_diff_test()], [reporting_sentence()],
#'   `vignette("dissociations", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' dissociation(memory_case, memory_controls, nsim = 10000)
#' dissociation(memory_case, memory_controls, method = "frequentist")
#' @export
dissociation <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                         covariates = NULL, method = c("bayes", "frequentist"),
                         deficit = "lower", alpha = 0.05, prior = NULL, conf.level = 0.95,
                         nsim = 100000, progress = interactive(), na.rm = FALSE, tasks = NULL,
                         keep.draws = TRUE) {
  settings <- dissociation_settings(method, deficit, alpha, prior, conf.level, nsim, progress,
                                    covariates, na.rm, norms = is_norms(controls),
                                    keep.draws = keep.draws)
  warn_analysis_draws(settings)
  if ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L) {
    return(dissociation_series(case, controls, mean, sd, r, n, covariates, settings, tasks))
  }
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  # One row of a patients' table, ids and unused columns included, as a
  # series reads it.
  if (patient_table(case)) {
    case <- read_patient_rows(case, controls, mean, settings$covariates, tasks, 2L)$rows[[1L]]
  }
  setup <- dissociation_setup(case, controls, mean, sd, r, n, covariates, settings, tasks)
  dissociation_one(setup, settings, data_name(setup, case_name, controls_name))
}

# The verdict from the three p-values: deficits on the tasks, then the
# difference.
dissociation_verdict <- function(p_tasks, p_difference, alpha) {
  deficits <- sum(p_tasks < alpha)
  unusual <- p_difference < alpha
  if (deficits == 0L) return("no deficit")
  if (deficits == 1L) return(if (unusual) "classical dissociation" else "deficit on one task")
  if (unusual) "strong dissociation" else "deficits on both tasks"
}

# One patient's reading of the case and the controls, with the refusals
# of the prior, and the deficit directions matched to the tasks. The
# refusals depend on the model alone: a series' shared plan (`reading$plan`,
# series_plan()) was made with the same settings from a model that passed
# them.
dissociation_setup <- function(case, controls, mean, sd, r, n, covariates, settings,
                               tasks = NULL, warn = TRUE, reading = NULL) {
  setup <- case_setup(case, controls, mean, sd, r, n, 2L, covariates, TRUE, settings$na.rm,
                      tasks = tasks, reading = reading)
  if (settings$bayes_difference && !identical(setup$model, reading$plan$model)) {
    check_prior_fits(setup, settings$prior)
  }
  if (warn) warn_case(setup)
  setup$deficit <- match_deficit(settings$deficit, task_names(setup), setup$case_names)
  setup
}

task_names <- function(setup) named_tasks(setup$names, 2L)

# The analysis as a plan of three test descriptions, run in this order (so
# that set.seed() reproduces it): the deficit test of each task, one-tailed
# in the direction of its deficit, and the two-tailed test of the
# difference between the case's z-scores, the scale of a task whose deficit
# is a high score reversed when the other's is a low one.
#
# `shared` is the plan of an earlier patient of a series made with the same
# settings (series_plan()): a setup that shares its model, tasks and
# deficits has the same plan but for the case's scores, put in its place.
dissociation_plan <- function(setup, settings, name = NULL, shared = NULL) {
  if (!is.null(shared) && is.null(name) && plan_shares(shared, setup)) {
    return(plan_for_scores(shared$plan, setup))
  }
  tasks <- task_names(setup)
  deficit <- stats::setNames(unname(setup$deficit), tasks)
  summary <- case_summary(setup)
  deficits <- deficit_descriptions(setup, settings, name, tasks, deficit, summary)
  difference <- difference_description(setup$model, setup$case, deficit, settings, summary,
                                       name, setup$covariates)
  list(tests = stats::setNames(c(deficits, list(difference)), c(tasks, "difference")),
       tasks = tasks, deficit = deficit, alpha = settings$alpha)
}

# The deficit test of each task of a setup, in the task's own model (the
# model of all the tasks restricted to it), one-tailed in the direction of
# its deficit. `summary` is the case's summary (case_summary()), or NULL
# when only p-values are wanted.
deficit_descriptions <- function(setup, settings, name, tasks, deficit, summary = NULL) {
  alternatives <- c("greater", "less")[(deficit == "lower") + 1L]
  lapply(seq_along(tasks), function(j) {
    test_description(task_model(setup$model, j), setup$case[j],
                     if (settings$bayes_deficits) "bayes" else "t", alternatives[[j]],
                     settings$conf.level, settings$nsim, keep.draws = settings$keep.draws,
                     label = tasks[j],
                     data.name = if (!is.null(name)) sprintf("%s on %s", name, tasks[j]),
                     covariates = setup$covariates,
                     case = if (!is.null(summary)) task_summary(summary, j), warn_se = FALSE)
  })
}

# The two-tailed test of the difference between two tasks' z-scores in
# their two-task model, the scale of a task whose deficit is a high score
# reversed when the other's is a low one, so that on both a lower score is
# the impaired one.
difference_description <- function(model, score, deficit, settings, summary = NULL, name = NULL,
                                   covariates = NULL) {
  deficit <- unname(deficit)
  if (deficit[1L] != deficit[2L]) {
    j <- which(deficit == "higher")
    model <- reversed_model(model, j)
    score <- difference_scores(score, deficit)
    if (!is.null(summary)) {
      summary$scores <- difference_scores(summary$scores, deficit)
      summary$mean[j] <- -summary$mean[j]
      summary$r <- -summary$r
    }
  }
  test_description(model, score, if (settings$bayes_difference) "bayes" else "rsdt", "two.sided",
                   settings$conf.level, settings$nsim, keep.draws = settings$keep.draws,
                   prior = settings$prior, label = "difference", data.name = name,
                   covariates = covariates, case = summary, warn_se = FALSE)
}

# A case's two scores on the difference's scale: the score of a task whose
# deficit is a high score negated when the other's is a low one.
difference_scores <- function(score, deficit) {
  if (deficit[[1L]] != deficit[[2L]]) {
    j <- which(deficit == "higher")
    score[j] <- -score[j]
  }
  score
}

# The plan of a series' first complete patient, for the patients after it
# (dissociation_plan()'s `shared`): the plan with what its setup shares
# with theirs, the model read from the controls once (`reading`, whose
# model does not depend on the case, as it does with covariates), the
# tasks and the deficits. NULL where there is no such model or the first
# patient's setup fails: each patient's own setup then says why, and warns
# of what it warns.
series_plan <- function(row, controls, mean, sd, r, n, covariates, settings, reading) {
  if (is.null(reading$model)) return(NULL)
  setup <- tryCatch(suppressWarnings(
    dissociation_setup(row, controls, mean, sd, r, n, covariates, settings, warn = FALSE,
                       reading = reading)
  ), error = function(e) NULL)
  if (is.null(setup) || !is.null(setup$covariates) || !is.null(setup$norms)) return(NULL)
  list(plan = dissociation_plan(setup, settings), model = setup$model, deficit = setup$deficit,
       names = setup$names, summary = setup$summary)
}

# Whether a setup has a shared plan's (series_plan()) model, tasks and
# deficits, so that its plan is that one with its own scores. The plan
# depends on the case through its scores alone when the model is the
# controls' own (no covariates, no published equations).
plan_shares <- function(shared, setup) {
  is.null(setup$covariates) && is.null(setup$norms) && identical(setup$model, shared$model) &&
    identical(setup$deficit, shared$deficit) && identical(setup$names, shared$names) &&
    identical(setup$summary, shared$summary)
}

# A shared plan with a setup's scores: each deficit test's score and the
# case's score in its summary, and the difference's two on its scale.
plan_for_scores <- function(plan, setup) {
  tests <- plan$tests
  for (j in 1:2) {
    tests[[j]]$score <- setup$case[j]
    tests[[j]]$case$scores <- setup$scores[j]
  }
  tests[[3L]]$score <- difference_scores(setup$case, plan$deficit)
  tests[[3L]]$case$scores <- difference_scores(setup$scores, plan$deficit)
  plan$tests <- tests
  plan
}

# Runs a plan's tests in turn at the detail asked for (see run_test()).
run_plan <- function(plan, detail = "result") lapply(plan$tests, run_test, detail = detail)

# The task that carries the deficit among two: the flagged one, the larger
# deficit in its direction when both are; NA when neither is.
deficit_carrier <- function(tasks, deficit, p, z, alpha) {
  lower <- deficit == "lower"
  severity <- z
  severity[lower] <- -z[lower]
  flagged <- !is.na(p) & p < alpha
  if (!any(flagged)) NA_character_ else tasks[flagged][which.max(severity[flagged])]
}

# The verdict of a plan's p-values, and the task that carries the deficit.
plan_verdict <- function(plan, p, z) {
  list(verdict = dissociation_verdict(p[1:2], p[[3]], plan$alpha),
       task = deficit_carrier(plan$tasks, plan$deficit, p[1:2], z, plan$alpha))
}

# The notes of an analysis that change its reading.
analysis_notes <- function(settings, deficit, what = "the difference is") {
  note <- NULL
  if (settings$method == "frequentist" && settings$bayes_difference) {
    note <- sprintf(paste("The revised standardized difference test has no form with covariates",
                          "or published equations: %s tested with the Bayesian test."), what)
  }
  if (length(unique(deficit)) > 1L) {
    note <- c(note, sprintf(paste("The %s taken with %s reversed, so that on both tasks a lower",
                                  "score is the impaired one."),
                            if (what == "the difference is") "difference is" else
                              "pairs' differences are",
                            paste(names(deficit)[deficit == "higher"], collapse = ", ")))
  }
  note
}

dissociation_one <- function(setup, settings, name) {
  plan <- dissociation_plan(setup, settings, name)
  tests <- run_plan(plan, "result")
  note <- c(setup$norms$note, analysis_notes(settings, plan$deficit))
  p <- vapply(tests, function(t) t$p.value, double(1))
  warn_decisions(decisions_of(tests, settings$nsim), settings$alpha)
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  z <- vapply(tests[1:2], function(t) t$estimate[["effect size"]], double(1))
  v <- plan_verdict(plan, p, z)
  drawn <- any(vapply(tests, function(t) identical(t$test, "bayes"), logical(1)))
  structure(list(
    verdict = v$verdict, task = v$task, tests = tests, p.values = p, z = z, alpha = settings$alpha,
    deficit = plan$deficit, method = settings_label(settings),
    prior = settings$prior, note = note, data.name = name, case = case_summary(setup),
    settings = settings_record(settings, plan$deficit, drawn)
  ), class = c("dissociation", "kestrium_analysis"))
}

# The three p-values of a plan, their effective numbers of draws and Monte
# Carlo errors, and the case's z-scores, without the intervals and
# summaries that a verdict does not need: the draws of dissociation_one(),
# in its order. `detail` "p.value" leaves the errors and effective draws NA
# (see run_test()).
plan_p_values <- function(plan, detail = "p") {
  all <- run_plan(plan, detail)
  list(p = vapply(all, function(t) t$p.value, double(1)),
       effective = vapply(all, function(t) t$effective, double(1)),
       mc.se = vapply(all, function(t) if (is.null(t$mc.se)) NA_real_ else t$mc.se, double(1)),
       z = unname(vapply(all[1:2], function(t) t$effect, double(1))),
       effect = all[[3L]]$effect)
}

# The p-value of a Bayesian test from `draws` posterior draws, as
# posterior_summary() takes it, its effective number of draws and its
# Monte Carlo standard error. The lower tail's p-value needs only the
# moments taken chunk by chunk, so for "less" no draw is kept. A run of one
# native call is summarised from that call's output as it stands: the lower
# tail's moments, and the upper tail's only where the p-value lies above
# the case (the same values tail_draws() and p_value_summary() give); for
# the deficit and the difference the library does so where it makes the
# draws, and hands back only the tail's moments (native_call()). Without
# `error`, such a run takes each tail's mean alone, sum(x) / n as the moments
# take it, and the error and effective draws are NA.
posterior_p <- function(sampler, draws, alternative, chunk = 50000L, error = TRUE) {
  if (draws <= chunk) {
    if (alternative != "less") sampler <- tails_sampler(sampler, alternative, TRUE, draws)
    sampler <- summed_sampler(sampler)
    if (isTRUE(sampler$sums)) {
      sampler$tail_p <- c(match(alternative, c("less", "greater", "two.sided")) - 1L,
                          as.integer(error))
    }
    out <- NULL
    posterior_draws(sampler, draws, collect = function(prob, effect, upper = NULL, sums = NULL,
                                                       tail = NULL) {
      out <<- if (!is.null(tail)) tail else
        list(prob = prob, effect = effect, upper = upper, sums = sums)
    }, chunk = chunk)
    if (is.double(out)) {
      below <- out[4L] == 1
      t <- list(n = out[1L], mean = out[2L], m2 = out[3L])
    } else {
      # Each tail's moments from its sum as the draws took it (the draws
      # of a sampler without sums: the moments of the values).
      tail <- function(x, s) {
        if (!is.null(s)) return(summed_moments(x, s, deviations = error))
        if (error) add_moments(moments(), x) else
          combine_moments(moments(), length(x), sum(x) / length(x), 0)
      }
      lower <- tail(out$prob, out$sums[1L])
      below <- switch(alternative, less = TRUE, greater = FALSE, two.sided = lower$mean <= 0.5)
      t <- if (below) lower else if (!is.null(out$upper)) tail(out$upper, out$sums[2L]) else
        upper_moments(out$effect)
    }
    pv <- tail_p_value(t, alternative, below)
    if (!error) pv$effective <- pv$mc.se <- NA_real_
  } else if (alternative == "less") {
    acc <- tail_accumulator(streaming = FALSE)
    posterior_draws(sampler, draws, collect = acc$collect, chunk = chunk)
    pv <- p_value_summary(acc, alternative)
  } else {
    run <- tail_draws(sampler, draws, alternative, keep = TRUE, chunk = chunk)
    pv <- p_value_summary(run$acc, alternative, run$tail_probs)
  }
  list(p.value = pv$p.value, effective = pv$effective, mc.se = pv$mc.se)
}
