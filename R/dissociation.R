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
#'   task. Named (`c(faces = "higher", words = "lower")`), the directions
#'   are matched to the tasks by name, each task once; unnamed, they follow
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
#' @return For one patient, an object of class `"dissociation"`: a list with
#'   `verdict`, `task` (the task that carries the deficit, or the one with
#'   the larger deficit when both do; `NA` when neither does), `tests` (the
#'   three tests as results of class `"kestrium_test"` (the deficit tests
#'   `"deficit_test"`, the difference `"bayes_diff_test"` or, for the
#'   revised standardized difference test, `"rsdt_test"`), named after the two tasks and
#'   `"difference"`), `p.values`, `z` (the case's z-scores, deficit tests'
#'   effect sizes), `alpha`, `deficit`, `method`, `prior`, `note` and
#'   `data.name`. For a series, a data frame of class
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
                         nsim = 100000, progress = interactive(), na.rm = FALSE, tasks = NULL) {
  settings <- dissociation_settings(method, deficit, alpha, prior, conf.level, nsim, progress,
                                    covariates, na.rm, norms = is_norms(controls))
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  if ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L) {
    return(dissociation_series(case, controls, mean, sd, r, n, covariates, settings, tasks))
  }
  setup <- dissociation_setup(case, controls, mean, sd, r, n, covariates, settings, tasks)
  dissociation_one(setup, settings, data_name(setup, case_name, controls_name))
}

# The analysis' settings, checked once: the method and whether each test
# is Bayesian (the difference is Bayesian with covariates too, since the
# revised standardized difference test has no form with them), the deficit
# directions (matched to the tasks later, by match_deficit()), alpha, the
# prior, the interval level, the draws and the progress flag.
dissociation_settings <- function(method, deficit, alpha, prior, conf.level, nsim, progress,
                                  covariates = NULL, na.rm = FALSE, norms = FALSE) {
  method <- match_choice(method, "method", c("bayes", "frequentist"),
                         "\"bayes\" for the Bayesian tests, or \"frequentist\" for the modified t-tests and the revised standardized difference test")
  covariates <- check_covariate_names(covariates)
  # A published equation's predictors are covariates.
  bayes_difference <- method == "bayes" || !is.null(covariates) || norms
  if (bayes_difference) {
    prior <- resolve_prior(prior, TRUE)
    nsim <- check_whole(nsim, "nsim", 1, max_kept_draws)
  } else {
    prior <- NULL
  }
  list(method = method, deficit = check_deficit(deficit), alpha = check_probability(alpha, "alpha"),
       prior = prior, conf.level = check_conf_level(conf.level), nsim = nsim,
       progress = check_flag(progress, "progress"), na.rm = check_flag(na.rm, "na.rm"),
       bayes_deficits = method == "bayes", bayes_difference = bayes_difference)
}

check_deficit <- function(deficit, k = 2L) {
  if (!is.character(deficit) || !length(deficit) %in% c(1L, k) || anyNA(deficit) ||
      !all(deficit %in% c("lower", "higher"))) {
    stop_arg("deficit", if (k == 2L) "\"lower\" or \"higher\", one value for both tasks or one per task" else
      sprintf("\"lower\" or \"higher\", one value for all tasks or one per task (%d)", k),
      describe(deficit))
  }
  deficit
}

# The deficit directions of the tasks (two, or a battery's k), in the order of `tasks` (the
# result's): by name when they are named, each task exactly once, as the
# case is; unnamed, in the tasks' order, with a warning when the case named
# its scores in another order and the two directions differ.
match_deficit <- function(deficit, tasks, case_names = NULL) {
  nm <- names(deficit)
  if (!is.null(nm)) {
    unknown <- setdiff(nm, tasks)
    if (length(unknown) || anyDuplicated(nm) || !all(nzchar(nm))) {
      stop(sprintf("`deficit` names %s, and the tasks are %s: name each task once.",
                   paste0("\"", nm, "\"", collapse = ", "), paste0("\"", tasks, "\"", collapse = " and ")),
           call. = FALSE)
    }
    if (length(deficit) == length(tasks)) return(stats::setNames(unname(deficit[tasks]), tasks))
    stop(sprintf("`deficit` names only %s: give the direction of each task, %s.",
                 paste0("\"", nm, "\"", collapse = ", "), paste0("\"", tasks, "\"", collapse = " and ")),
         call. = FALSE)
  }
  deficit <- rep_len(deficit, length(tasks))
  if (length(unique(deficit)) > 1L && !is.null(case_names) && length(case_names) == length(tasks) &&
      !identical(case_names, tasks)) {
    warning(sprintf(paste0("The case names its scores %s but the tasks are analysed in the ",
                           "controls' order, %s: the unnamed `deficit` (%s) follows that order. ",
                           "Name it, e.g. deficit = c(%s), to be sure."),
                    paste(case_names, collapse = ", "), paste(tasks, collapse = ", "),
                    paste(deficit, collapse = ", "),
                    paste(sprintf("%s = \"%s\"", tasks, deficit), collapse = ", ")), call. = FALSE)
  }
  stats::setNames(deficit, tasks)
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
# of the prior, and the deficit directions matched to the tasks.
dissociation_setup <- function(case, controls, mean, sd, r, n, covariates, settings,
                               tasks = NULL, warn = TRUE, reading = NULL) {
  setup <- case_setup(case, controls, mean, sd, r, n, 2L, covariates, TRUE, settings$na.rm,
                      tasks = tasks, reading = reading)
  if (settings$bayes_difference) check_prior_fits(setup, settings$prior)
  if (warn) warn_case(setup)
  setup$deficit <- match_deficit(settings$deficit, task_names(setup), setup$case_names)
  setup
}

task_names <- function(setup) if (is.null(setup$names)) c("task 1", "task 2") else setup$names

# The analysis as a plan of three test descriptions, run in this order (so
# that set.seed() reproduces it): the deficit test of each task, one-tailed
# in the direction of its deficit, and the two-tailed test of the
# difference between the case's z-scores, the scale of a task whose deficit
# is a high score reversed when the other's is a low one.
dissociation_plan <- function(setup, settings, name = NULL) {
  tasks <- task_names(setup)
  deficit <- unname(setup$deficit)
  alternatives <- ifelse(deficit == "lower", "less", "greater")
  summary <- case_summary(setup)
  deficits <- lapply(1:2, function(j) {
    test_description(task_model(setup$model, j), setup$case[j],
                     if (settings$bayes_deficits) "bayes" else "t", alternatives[j],
                     settings$conf.level, settings$nsim, label = tasks[j],
                     data.name = if (!is.null(name)) sprintf("%s on %s", name, tasks[j]),
                     covariates = setup$covariates, case = task_summary(summary, j),
                     warn_se = FALSE)
  })
  model <- setup$model
  score <- setup$case
  if (deficit[1L] != deficit[2L]) {
    j <- which(deficit == "higher")
    model <- reversed_model(model, j)
    score[j] <- -score[j]
    summary$scores[j] <- -summary$scores[j]
    summary$mean[j] <- -summary$mean[j]
    summary$r <- -summary$r
  }
  difference <- test_description(model, score,
                                 if (settings$bayes_difference) "bayes" else "rsdt", "two.sided",
                                 settings$conf.level, settings$nsim, prior = settings$prior,
                                 label = "difference", data.name = name,
                                 covariates = setup$covariates, case = summary, warn_se = FALSE)
  list(tests = stats::setNames(c(deficits, list(difference)), c(tasks, "difference")),
       tasks = tasks, deficit = stats::setNames(deficit, tasks), alpha = settings$alpha)
}

# Runs a plan's tests in turn at the detail asked for (see run_test()).
run_plan <- function(plan, detail = "result") lapply(plan$tests, run_test, detail = detail)

# The verdict of a plan's p-values, and the task that carries the deficit
# (the larger one, in its direction, when both do).
plan_verdict <- function(plan, p, z) {
  verdict <- dissociation_verdict(p[1:2], p[[3]], plan$alpha)
  severity <- ifelse(plan$deficit == "lower", -z, z)
  flagged <- p[1:2] < plan$alpha
  task <- if (!any(flagged)) NA_character_ else plan$tasks[flagged][which.max(severity[flagged])]
  list(verdict = verdict, task = task)
}

dissociation_one <- function(setup, settings, name) {
  plan <- dissociation_plan(setup, settings, name)
  tests <- run_plan(plan, "result")
  tasks <- plan$tasks
  note <- setup$norms$note
  if (settings$method == "frequentist" && settings$bayes_difference) {
    note <- paste("The revised standardized difference test has no form with covariates:",
                  "the difference is tested with the Bayesian test.")
  }
  if (plan$deficit[[1L]] != plan$deficit[[2L]]) {
    note <- c(note, sprintf(paste("The difference is taken with %s reversed, so that on both tasks",
                                  "a lower score is the impaired one."),
                            tasks[plan$deficit == "higher"]))
  }
  p <- vapply(tests, function(t) t$p.value, double(1))
  warn_verdict_se(tests, settings$alpha)
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  z <- vapply(tests[1:2], function(t) t$estimate[["effect size"]], double(1))
  v <- plan_verdict(plan, p, z)
  structure(list(
    verdict = v$verdict, task = v$task, tests = tests, p.values = p, z = z, alpha = settings$alpha,
    deficit = plan$deficit,
    method = if (settings$method == "bayes") "Bayesian tests" else "frequentist tests",
    prior = settings$prior, note = note, data.name = name, case = case_summary(setup)
  ), class = "dissociation")
}

# The three p-values of a plan, their effective numbers of draws and the
# case's z-scores, without the intervals and summaries that a verdict does
# not need: the draws of dissociation_one(), in its order.
plan_p_values <- function(plan) {
  all <- run_plan(plan, "p")
  list(p = vapply(all, function(t) t$p.value, double(1)),
       effective = vapply(all, function(t) t$effective, double(1)),
       z = unname(vapply(all[1:2], function(t) t$effect, double(1))),
       effect = all[[3L]]$effect)
}

# The p-value of a Bayesian test from `draws` posterior draws, as
# posterior_summary() takes it, and its effective number of draws. The
# lower tail's p-value needs only the moments taken chunk by chunk, so for
# "less" no draw is kept.
posterior_p <- function(sampler, draws, alternative, chunk = 50000L) {
  if (alternative == "less") {
    acc <- tail_accumulator(streaming = FALSE)
    posterior_draws(sampler, draws, collect = acc$collect, chunk = chunk)
    pv <- p_value_summary(acc, alternative)
  } else {
    run <- tail_draws(sampler, draws, alternative, keep = TRUE, chunk = chunk)
    pv <- p_value_summary(run$acc, alternative, run$tail_probs)
  }
  list(p.value = pv$p.value, effective = pv$effective)
}

# A p-value far out in a tail rests on few draws, but it is also far from
# alpha: the verdict stands. Only a p-value near alpha whose Monte Carlo
# error is unreliable could change the verdict, and that is warned of.
warn_verdict_se <- function(tests, alpha) {
  for (nm in names(tests)) {
    t <- tests[[nm]]
    if (is.null(t$effective) || is.na(t$effective) || !se_unreliable(t$effective, t$nsim)) next
    if (t$p.value < alpha / 3 || t$p.value > 3 * alpha) next
    warning(sprintf(paste0("The p-value of the test on %s (%s) rests on about %s effective draws: ",
                           "it is too uncertain near alpha for the verdict; about %s draws ",
                           "(nsim = %s) would make it reliable."),
                    nm, format(signif(t$p.value, 2L)), format(max(1, round(t$effective))),
                    format_count(draws_for_reliable_se(t$effective, t$nsim)),
                    format_count(draws_for_reliable_se(t$effective, t$nsim))), call. = FALSE)
  }
}
