#' Test a patient's change between two sessions against controls seen twice
#'
#' Has the patient's score on a task fallen (or risen) between two sessions
#' more than healthy people's do? Each task is scored at two times, in
#' columns named by the task and `times` (`naming_1`, `naming_2`), in the
#' case and in the controls. The test is the regression of the second
#' score on the first in the controls, so that practice effects and
#' regression to the mean are part of what a healthy person is expected to
#' show: it is the deficit test ([deficit_test()]) of the case's second
#' score with its first score as a covariate (and any further covariates).
#'
#' @section The model:
#' In the controls, \eqn{y_2 = b_0 + b_1 y_1 + B'x + e}, \eqn{e \sim N(0,
#' \sigma^2)}, with \eqn{m} further covariates \eqn{x}. The case's
#' expected second score is the prediction \eqn{\hat y_2} at its own first
#' score (and covariates), and the regression t,
#' \eqn{t = (y_2 - \hat y_2) / (s_{res} \sqrt{1 + h})}, has \eqn{n - m - 2}
#' degrees of freedom (\eqn{n - 2} without covariates), \eqn{h} the
#' leverage of the case's predictors. `method = "bayes"` is its Bayesian
#' counterpart, from the posterior of the regression's coefficients and
#' residual SD. Each task gives the p-value, the effect size (the case's
#' residual in residual SDs) with its interval, and the percentage of
#' healthy people who would show a larger decline (a larger rise for
#' `deficit = "higher"`) with its interval.
#'
#' @section Why not the simple difference:
#' The difference \eqn{y_2 - y_1} judged against the controls' differences
#' misleads whenever the test-retest correlation is below 1: a case whose
#' first score lies far from the controls' mean is expected to move back
#' towards it, so a high scorer's fall (or a low scorer's gain) looks like
#' a change when it is not. `data-raw/change-errors.R` measures it (see
#' Error rates): for healthy cases whose first score lies 1.5 SDs above
#' the mean, the naive difference test calls a decline in 10 to 15% of
#' cases, while the regression t holds alpha.
#'
#' @section Error rates:
#' Measured by `data-raw/change-errors.R` (one-sided, alpha = 0.05, 3,000
#' data sets per cell, standard error about 0.004 at 0.05 and 0.006 at
#' 0.15; the figures are in `system.file("extdata", "change-errors.csv",
#' package = "kestrium")`): the share of healthy cases called a decline.
#' For a case drawn from the control population:
#'
#' \preformatted{
#'                       n = 10            n = 30
#'                   r = 0.5  r = 0.8   r = 0.5  r = 0.8
#' regression t        0.048    0.046     0.049    0.048
#' Bayesian test       0.049    0.047     0.049    0.048
#' naive difference    0.053    0.044     0.048    0.043
#' }
#'
#' and for a healthy case whose first score lies 1.5 population SDs above
#' the mean (its expected second score is lower):
#'
#' \preformatted{
#'                       n = 10            n = 30
#'                   r = 0.5  r = 0.8   r = 0.5  r = 0.8
#' regression t        0.055    0.054     0.049    0.049
#' naive difference    0.151    0.106     0.139    0.101
#' }
#'
#' @section A battery:
#' With several tasks, each task's change is tested in turn (each
#' drawing in the tasks' order), `adjust` applies Holm's or Benjamini and
#' Hochberg's adjustment to them, and `at_least` is the percentage of
#' healthy people who, tested the same way, would show at least as many
#' unusual changes as the patient. It needs the joint model of all the
#' tasks at both times: with raw controls (or summary statistics with the
#' full correlation matrix) each of `nsim` draws is a new control's \eqn{2k}
#' scores from the predictive of the controls' multivariate regression of
#' the tasks' scores on the covariates, at the patient's covariate values:
#' a multivariate t on \eqn{n - m - 3} degrees of freedom with location the
#' prediction and scale \eqn{(1 + h) E'E / (n - m - 3)} (\eqn{\Sigma} from
#' the inverse-Wishart on \eqn{n - m + 2k - 4} degrees of freedom). Its
#' changes are judged by the patient's criterion, the regression t at
#' `alpha` with the same adjustment. The degrees of freedom are those under
#' which each task's regression t of a new control is exactly t on
#' \eqn{n - m - 2}, as the battery's profile draws give each task the
#' one-task test's variance: a task's second score given its first is then
#' the fitted regression plus \eqn{\sqrt{SS_{res} (1 + h) / (n - m - 2)}}
#' times a t on \eqn{n - m - 2}. (The posterior predictive under the prior
#' \eqn{|\Sigma|^{-(2k + 1)/2}}, on \eqn{n - m - 2k} degrees of freedom,
#' is heavier-tailed: against `retest_controls` with age each task's share
#' of unusual changes at alpha = 0.05 would be 6.1%, in closed form.)
#' Without the joint model (summary statistics of separate tasks,
#' published equations) `at_least` is left out with a note.
#'
#' The calibration of `at_least`, measured by
#' `data-raw/change-base-rate.R` (the figures, with their standard errors,
#' are in `system.file("extdata", "change-base-rate.csv", package =
#' "kestrium")`): the share of healthy cases with `at_least` below 5%
#' (changes by the regression t at alpha = 0.05; test-retest correlations
#' 0.7, 0.4 between tasks at one time; 3,000 control samples, each with a
#' healthy case and 2,000 draws, per cell; standard error 0.002 to 0.004):
#'
#' \preformatted{
#'                 n = 15          n = 30
#'              none   Holm     none   Holm
#' k = 3       0.018  0.036    0.023  0.038
#' k = 5       0.022  0.048    0.027  0.036
#' }
#'
#' Below 5% it stays at or under 5%: read as a p-value for the number of
#' unusual changes it is valid, and conservative (the counts are whole
#' numbers). Each task's share of unusual changes among the draws is 5.0%
#' (0.0498 to 0.0501 over the cells, standard error 0.0001); under the
#' heavier-tailed predictive the share of `at_least` below 5% is 0.001 to
#' 0.023, more conservative still.
#'
#' @section A patient series:
#' With `case` a data frame of several patients, one per row (a first
#' column of ids as in [battery()]), each patient is analysed on the one
#' series runner: the controls read once, each patient on its own
#' random-number stream, a patient with a missing score a row of `NA` with
#' the reason. The result is a data frame of class `c("change_series",
#' "data.frame")`: the tasks' (adjusted) p-values, effect sizes, the
#' number of unusual changes and `at_least`.
#'
#' @param case The patient's scores: a named vector or one-row data frame
#'   with each task at both times (`naming_1`, `naming_2`) and the
#'   covariates; or a data frame of patients, one per row.
#' @param controls The controls seen twice: a data frame or matrix with
#'   the same columns; or a published regression equation of the second
#'   score on the first ([norms_equation()] with the first score among its
#'   predictors), or a list of them named by task.
#' @param mean,sd The controls' means and SDs, named by the columns.
#' @param r With summary statistics: the test-retest correlation (a number
#'   for one task, a vector named by task), or the full correlation matrix
#'   of the columns (needed with covariates, and for `at_least`).
#' @param n The number of controls: at least 3 plus one per covariate.
#' @param covariates The names of further covariates (age, education).
#' @param times The suffixes of the first and second scores' columns.
#' @param deficit `"lower"` (default: a decline is the impaired change) or
#'   `"higher"`, one for all tasks, one per task, or named by task.
#' @param method `"bayes"` (default) or `"t"` (the regression t-test).
#' @param alpha The significance level.
#' @param adjust `"none"` (default), `"holm"` or `"BH"`.
#' @param conf.level The probability mass of the intervals.
#' @param nsim The number of Monte Carlo draws of each Bayesian test and
#'   of `at_least`.
#' @param ... `na.rm` (`TRUE` to drop controls with a missing value) and
#'   `keep.draws`, as in [deficit_test()].
#' @param progress `TRUE` to report progress.
#' @param tasks The tasks (without the suffixes); `NULL` takes every task
#'   the case has at both times.
#' @return An object of class `"change_test"`: `tests` (each task's test, a
#'   [deficit_test()] result, named by task), `p.values`, `p.adjusted`,
#'   `changes` (the number of unusual changes), `at_least`, `at_least.se`,
#'   `at_least.upper`, `expected` (a data frame per task: the first and
#'   second scores, the expected second score and its prediction
#'   interval), `alpha`, `adjust`, `deficit`, `note`, `data.name`, `case`
#'   and `settings`. Print, [plot()], [confint()], [as.data.frame()],
#'   [reporting_sentence()] and [report()] work on it. For a series, a data
#'   frame of class `c("change_series", "data.frame")`.
#' @seealso [change_power()], [deficit_test()], [retest_controls].
#' @examples
#' set.seed(1)
#' res <- change_test(retest_patients["R1", ], retest_controls, covariates = "age",
#'                    nsim = 5000)
#' res
#' plot(res)
#' change_test(retest_patients["R1", ], retest_controls, method = "t", adjust = "holm",
#'             nsim = 5000)
#' @export
change_test <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                        covariates = NULL, times = c("_1", "_2"), deficit = "lower",
                        method = c("bayes", "t"), alpha = 0.05, adjust = c("none", "holm", "BH"),
                        conf.level = 0.95, nsim = 100000, ..., progress = interactive(),
                        tasks = NULL) {
  extra <- list(...)
  unknown <- setdiff(names(extra), c("na.rm", "keep.draws"))
  if (length(unknown) || (length(extra) && is.null(names(extra)))) {
    stop(sprintf("change_test() takes na.rm and keep.draws in `...`, not %s.",
                 if (length(unknown)) paste(unknown, collapse = ", ") else "unnamed values"),
         call. = FALSE)
  }
  method <- match_choice(method, "method", c("bayes", "t"),
                         "\"bayes\" for the Bayesian test or \"t\" for the regression t-test")
  settings <- change_settings(method, deficit, alpha, adjust, conf.level, nsim, progress,
                              covariates, times, isTRUE(extra$na.rm),
                              if (is.null(extra$keep.draws)) TRUE else extra$keep.draws)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  series <- (is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L
  cols <- if (is.data.frame(case) || is.matrix(case)) colnames(case) else names(case)
  tasks <- change_tasks(cols, settings$times, tasks, settings$covariates)
  check_change_controls(tasks, controls, mean, settings)
  if (series) {
    patients <- read_patient_rows(case, controls, mean, settings$covariates,
                                  time_columns(tasks, settings$times), 2L)
    return(change_series(patients, tasks, controls, mean, sd, r, n, settings))
  }
  warn_analysis_draws(settings)
  plan <- change_plan(case_values(case, "the patient's scores at two times"), tasks, controls,
                      mean, sd, r, n, settings)
  name <- change_data_name(plan, case_name, controls_name)
  change_one(plan, settings, name)
}

# The settings of a change test: those of every analysis (analysis_settings()),
# with the method's own code, the times' suffixes, and the draws checked
# whatever the method (a battery's base rate draws).
change_settings <- function(method, deficit, alpha, adjust, conf.level, nsim, progress,
                            covariates, times, na.rm = FALSE, keep.draws = TRUE) {
  s <- analysis_settings(if (method == "bayes") "bayes" else "frequentist", deficit, alpha, NULL,
                         conf.level, nsim, progress, covariates, na.rm, adjust = adjust,
                         keep.draws = keep.draws, analysis = "change")
  s$nsim <- check_whole(nsim, "nsim", 1, if (s$keep.draws) max_kept_draws else .Machine$integer.max)
  if (!is.character(times) || length(times) != 2L || anyNA(times) || !all(nzchar(times)) ||
      times[1L] == times[2L]) {
    stop_arg("times", "two distinct suffixes of the first and second scores' columns, e.g. c(\"_1\", \"_2\")",
             describe(times))
  }
  s$times <- times
  s$test <- method
  s$prior <- NULL
  s$bayes_difference <- FALSE
  s$draws <- method == "bayes"
  s
}

time_columns <- function(tasks, times) {
  as.vector(rbind(paste0(tasks, times[1L]), paste0(tasks, times[2L])))
}

ends_with <- function(x, suffix) {
  nchar(x) > nchar(suffix) & substring(x, nchar(x) - nchar(suffix) + 1L) == suffix
}

# The tasks of a change: `tasks`, or every name that the case has with
# both suffixes. A task seen once only is refused, in the columns' names.
change_tasks <- function(names, times, tasks, covariates) {
  names <- setdiff(names, covariates)
  first <- names[ends_with(names, times[1L])]
  second <- names[ends_with(names, times[2L])]
  from_first <- substr(first, 1L, nchar(first) - nchar(times[1L]))
  from_second <- substr(second, 1L, nchar(second) - nchar(times[2L]))
  if (is.null(tasks)) {
    if (!length(second)) {
      stop(sprintf(paste0("The case has %s but no score at the second time: a change needs each ",
                          "task at both times, in columns named by the task and `times` (%s)."),
                   if (length(first)) paste(first, collapse = ", ") else
                     sprintf("no column ending in \"%s\" or \"%s\"", times[1L], times[2L]),
                   paste0(c("naming", "naming"), times, collapse = " and ")), call. = FALSE)
    }
    tasks <- unique(c(from_first, from_second))
  } else if (!is.character(tasks) || !length(tasks) || anyNA(tasks) || anyDuplicated(tasks)) {
    stop_arg("tasks", "the names of the tasks without their suffixes, distinct", describe(tasks))
  }
  once <- tasks[!(tasks %in% from_first & tasks %in% from_second)]
  if (length(once)) {
    lacking <- ifelse(once %in% from_first, paste0(once, times[2L]), paste0(once, times[1L]))
    stop(sprintf(paste0("The case has no %s: a change needs each task at both times (%s is seen ",
                        "once only)."), paste(lacking, collapse = ", "),
                 paste(once, collapse = ", ")), call. = FALSE)
  }
  tasks[order(match(tasks, c(from_first, from_second)))]
}

# The controls must name every column the tasks use at both times.
check_change_controls <- function(tasks, controls, mean, settings) {
  if (is_norms(controls)) return(invisible())
  known <- if (!is.null(controls)) colnames(controls) else names(mean)
  if (is.null(known)) {
    stop(sprintf(paste0("The controls' %s must be named by the columns of the two times (%s) so ",
                        "that each score meets its control column."),
                 if (!is.null(controls)) "columns" else "means",
                 paste(time_columns(tasks, settings$times), collapse = ", ")), call. = FALSE)
  }
  absent <- setdiff(c(time_columns(tasks, settings$times), settings$covariates), known)
  if (length(absent)) {
    stop(sprintf("The controls have no %s; their columns are %s. Each task needs both times in the case and the controls.",
                 paste(absent, collapse = ", "), paste(known, collapse = ", ")), call. = FALSE)
  }
  invisible()
}

# The one reading of a change: each task's deficit setup of its second
# score with its first score (and the covariates) as covariates, all
# checked before any draw, and the joint model for the base rate.
change_plan <- function(values, tasks, controls, mean, sd, r, n, settings, readings = NULL) {
  times <- settings$times
  covariates <- settings$covariates
  norms <- is_norms(controls)
  setups <- lapply(stats::setNames(tasks, tasks), function(task) {
    y1 <- paste0(task, times[1L])
    y2 <- paste0(task, times[2L])
    if (norms) {
      eq <- if (inherits(controls, "norms_equation")) controls else controls[[task]]
      if (!inherits(eq, "norms_equation") || !y1 %in% eq$predictors) {
        stop(sprintf(paste0("`controls` needs, for %s, a published equation of %s on %s ",
                            "(norms_equation() with %s among its predictors)."), task, y2, y1, y1),
             call. = FALSE)
      }
      return(case_setup(values, eq, NULL, NULL, NULL, NULL, 1L, tasks = y2))
    }
    cols <- c(y2, y1, covariates)
    have <- if (!is.null(controls)) {
      x <- as.matrix(controls[, cols, drop = FALSE])
      sum(stats::complete.cases(x))
    } else n
    need <- length(covariates) + 3L
    if (is.numeric(have) && length(have) == 1L && !is.na(have) && have < need) {
      stop(sprintf(paste0("The change on %s is the regression of %s on %s%s in the controls, which ",
                          "needs at least %d controls seen twice; there are %d."),
                   task, y2, y1, if (length(covariates)) paste(" and", paste(covariates, collapse = " and ")) else "",
                   need, as.integer(have)), call. = FALSE)
    }
    case <- values[cols]
    if (!is.null(controls)) {
      return(case_setup(case, controls[, cols, drop = FALSE], NULL, NULL, NULL, NULL, 1L,
                        c(y1, covariates), TRUE, settings$na.rm, reading = readings[[task]]))
    }
    case_setup(case, NULL, mean[cols], sd[cols], change_r(r, task, cols, covariates), n, 1L,
               c(y1, covariates), TRUE, reading = readings[[task]])
  })
  joint <- if (!norms && length(tasks) > 1L) {
    joint_change_model(tasks, controls, mean, sd, r, n, settings, values)
  }
  list(tasks = tasks, setups = setups, joint = joint, values = values, norms = norms,
       summary = is.null(controls))
}

# The correlation matrix of one task's columns from `r`: a full matrix,
# or the test-retest correlation (a number, or a vector named by task).
change_r <- function(r, task, cols, covariates) {
  if (is.matrix(r)) {
    absent <- setdiff(cols, rownames(r))
    if (length(absent) || is.null(colnames(r))) {
      stop_arg("r", sprintf("a correlation matrix with rows and columns named %s",
                            paste(cols, collapse = ", ")),
               if (length(absent)) sprintf("one without %s", paste(absent, collapse = ", ")) else
                 "an unnamed matrix")
    }
    return(r[cols, cols])
  }
  if (length(covariates)) {
    stop_arg("r", paste0("with covariates, the correlation matrix of the tasks' scores at both ",
                         "times and the covariates, with their names"), describe(r))
  }
  rr <- if (!is.null(names(r))) r[task] else if (length(r) == 1L) r else NA
  if (!is.numeric(rr) || is.na(rr) || abs(rr) >= 1) {
    stop_arg("r", "the test-retest correlation: a number in (-1, 1), or one per task named by task",
             describe(r))
  }
  matrix(c(1, rr, rr, 1), 2L, dimnames = list(cols, cols))
}

# The controls' joint model of every task at both times given the
# covariates, for the base rate: means and covariance of all the columns
# (from the sample, or from summary statistics with the full correlation
# matrix), or NULL with the reason when there is none.
joint_change_model <- function(tasks, controls, mean, sd, r, n, settings, values) {
  cols <- c(time_columns(tasks, settings$times), settings$covariates)
  if (!is.null(controls)) {
    x <- as.matrix(controls[, cols, drop = FALSE])
    x <- x[stats::complete.cases(x), , drop = FALSE]
    centre <- colMeans(x)
    S <- stats::cov(x)
    n <- nrow(x)
  } else {
    if (!is.matrix(r) || !all(cols %in% rownames(r))) {
      return(list(reason = paste0("the summary statistics give each task's test-retest ",
                                  "correlation but not the correlations between tasks")))
    }
    centre <- mean[cols]
    S <- outer(sd[cols], sd[cols]) * r[cols, cols]
  }
  q <- 2L * length(tasks)
  m <- length(settings$covariates)
  if (n - m - q < 1L) {
    return(list(reason = sprintf(paste0("the joint model of %d scores%s needs more than %d ",
                                        "controls; there are %d"), q,
                                 if (m) sprintf(" given %d covariate%s", m, if (m > 1L) "s" else "") else "",
                                 q + m, n)))
  }
  list(centre = centre, S = S, n = n, nu = n - m - 3L, q = q, m = m)
}

# The predictive of new controls' scores at both times (columns
# time_columns()) at the patient's covariates: the multivariate
# regression's posterior predictive with Sigma from the
# inverse-Wishart(n - m + q - 4, E'E), a multivariate t on nu = n - m - 3
# degrees of freedom with location the prediction and scale
# (1 + h) E'E / nu, as its location and the scale's Choleski factor. Its
# degrees of freedom give each task's residual variance of the second
# score given the first the regression's chi2(n - m - 2): a pair (y1, y2)
# of the draw is a bivariate t on nu whose y2 given y1 is the fitted
# regression plus sqrt(SS_res (1 + h(y1)) / (nu + 1)) t(nu + 1), so that
# each task's regression t of a draw is exactly t(n - m - 2), the
# patient's criterion. (Under |Sigma|^(-(q + 1) / 2), nu = n - m - q, it
# is sqrt((n - m - 2) / (n - m - q + 1)) t(n - m - q + 1), heavier-tailed.)
predictive_changes <- function(joint, cov_values) {
  q <- joint$q
  m <- joint$m
  n <- joint$n
  yi <- seq_len(q)
  S <- joint$S
  if (m) {
    xi <- q + seq_len(m)
    Sxx <- S[xi, xi, drop = FALSE]
    B <- solve(Sxx, S[xi, yi, drop = FALSE])
    d <- cov_values - joint$centre[xi]
    location <- joint$centre[yi] + drop(crossprod(B, d))
    resid <- S[yi, yi] - crossprod(S[xi, yi, drop = FALSE], B)
    h <- 1 / n + drop(crossprod(d, solve((n - 1) * Sxx, d)))
  } else {
    location <- joint$centre[yi]
    resid <- S[yi, yi]
    h <- 1 / n
  }
  list(location = location, L = chol((1 + h) * (n - 1) * resid / joint$nu), nu = joint$nu)
}

# `nsim` draws' deviations from the predictive's location (rows), in the
# columns of `basis` (the draws' deviations times basis; NULL: the scores).
predictive_draws <- function(predictive, nsim, basis = NULL) {
  L <- predictive$L
  if (!is.null(basis)) L <- L %*% basis
  z <- stats::rnorm(nsim * nrow(L))
  dim(z) <- c(nsim, nrow(L))
  w <- stats::rchisq(nsim, predictive$nu)
  z %*% L * (1 / sqrt(w / predictive$nu))
}

# Each task's regression of the second score on the first and the
# covariates in the controls, at the patient's covariates, from the joint
# model alone. With u = y1 - mean(y1) and dx the covariates' distance from
# their means, fitted = mean(y2) + b1 u + b_x'dx and the leverage
# h = 1/n + M11 u^2 + 2 u M_1x dx + dx'M_xx dx, M = ((n - 1) S_pp)^-1, so
# that with the square completed the oriented regression t is
#   t = (e + e0) / sqrt((v + v0)^2 + g),
# e = sign (y2 - b1 y1) / s and v = sqrt(M11) y1 linear in the draw's
# deviations (the columns of `basis`), e0 and v0 their values at the
# location, and g = 1 + h - M11 (u + c)^2 at its minimum over u.
change_criteria <- function(plan, deficit, settings, location) {
  joint <- plan$joint
  S <- joint$S
  n <- joint$n
  covariates <- settings$covariates
  dx <- plan$values[covariates] - joint$centre[covariates]
  k <- length(plan$tasks)
  basis <- matrix(0, joint$q, 2L * k)
  shift <- double(2L * k)
  g <- double(k)
  x <- 1L + seq_along(covariates)
  for (j in seq_len(k)) {
    task <- plan$tasks[j]
    y1 <- paste0(task, settings$times[1L])
    y2 <- paste0(task, settings$times[2L])
    pi <- c(y1, covariates)
    Spp <- S[pi, pi, drop = FALSE]
    b <- solve(Spp, S[pi, y2])
    M <- solve((n - 1) * Spp)
    s2 <- (n - 1) * (S[y2, y2] - sum(S[y2, pi] * b)) / (n - length(pi) - 1)
    scale <- (if (deficit[[task]] == "lower") 1 else -1) / sqrt(s2)
    m11 <- M[1L, 1L]
    c1 <- sum(M[1L, x] * dx) / m11
    i1 <- 2L * j - 1L
    i2 <- 2L * j
    # (columns of the draws: time_columns(), the first time's then the second's)
    basis[i1, j] <- sqrt(m11)
    basis[c(i2, i1), k + j] <- scale * c(1, -b[[1L]])
    u0 <- location[[y1]] - joint$centre[[y1]]
    shift[j] <- sqrt(m11) * (u0 + c1)
    shift[k + j] <- scale * (location[[y2]] - joint$centre[[y2]] - sum(b[x] * dx) - b[[1L]] * u0)
    g[j] <- 1 + 1 / n + sum(dx * (M[x, x, drop = FALSE] %*% dx)) - m11 * c1^2
  }
  list(basis = basis, shift = shift, g = g, k = k)
}

# A new control's regression t of each change against the controls'
# fitted regressions, oriented so that low is unusual: one column per
# task, of draws made in the criteria's basis (predictive_draws()).
control_change_t <- function(deviations, criteria) {
  k <- criteria$k
  vapply(seq_len(k), function(j) {
    (deviations[, k + j] + criteria$shift[[k + j]]) /
      sqrt((deviations[, j] + criteria$shift[[j]])^2 + criteria$g[[j]])
  }, double(nrow(deviations)))
}

# The number of unusual changes of each predictive draw (the rows of
# `deviations`, made in the criteria's basis: predictive_draws()), each
# task's t that of control_change_t() on `df` degrees of freedom, with the
# adjustment: a one-sided p-value is below c when t < qt(c, df), and counts
# below the thresholds at the adjustment's levels suffice
# (adjusted_levels()). Each t is the ratio of the draw's two shifted
# columns for the task, counted without a matrix of them.
count_unusual <- function(deviations, criteria, df, alpha, adjust) {
  k <- criteria$k
  q <- stats::qt(adjusted_levels(alpha, adjust, k), df)
  # numerators a_j = e_j + e0_j (column k + j), then the v_j + v0_j
  take <- c(k + seq_len(k), seq_len(k))
  control_counts_of(deviations, diag(2L * k)[take, , drop = FALSE], double(2L * k),
                    -criteria$shift[take], matrix(rep(q, each = k), k), FALSE, adjust,
                    rows = TRUE, g = criteria$g)
}

# The change of one patient as a plan: each task's test in the tasks'
# order, the adjustment, then the base rate's predictive draws.
change_one <- function(plan, settings, name, detail = c("result", "p")) {
  detail <- match.arg(detail)
  tasks <- plan$tasks
  deficit <- match_deficit(check_deficit(settings$deficit, length(tasks)), tasks)
  run <- list(conf.level = settings$conf.level,
              nsim = if (settings$test == "bayes") settings$nsim else NA_integer_,
              keep.draws = settings$keep.draws && detail == "result",
              progress = settings$progress)
  for (s in plan$setups) warn_case(s)
  tests <- lapply(tasks, function(task) {
    setup <- plan$setups[[task]]
    desc <- describe_setup(setup, settings$test, deficit_alternative(deficit[[task]]), run,
                           data.name = name, warn_se = FALSE)
    desc$label <- task
    run_test(desc, detail)
  })
  names(tests) <- tasks
  p <- vapply(tests, function(t) t$p.value, double(1))
  p_adj <- stats::p.adjust(p, settings$adjust)
  alpha <- settings$alpha
  changes <- sum(p_adj < alpha)
  share <- list(estimate = NA_real_, se = NA_real_, upper = NA_real_)
  note <- NULL
  if (length(tasks) > 1L) {
    if (!is.null(plan$joint$reason) || plan$norms) {
      note <- sprintf(paste0("The share of healthy people with as many unusual changes needs the ",
                             "joint model of the tasks, and %s: it is left out."),
                      if (plan$norms) "published equations of separate tasks give none" else
                        plan$joint$reason)
    } else {
      predictive <- predictive_changes(plan$joint, plan$values[settings$covariates])
      criteria <- change_criteria(plan, deficit, settings, predictive$location)
      counts <- count_unusual(predictive_draws(predictive, settings$nsim, criteria$basis),
                              criteria, plan$joint$n - length(settings$covariates) - 2L, alpha,
                              settings$adjust)
      share <- draw_share(sum(counts >= changes), settings$nsim)
    }
  }
  decisions <- join_decisions(
    decisions_of(tests, settings$nsim, p_adj),
    if (!is.na(share$estimate)) {
      list(what = "at_least", p = share$estimate, judged = share$estimate, mc.se = share$se,
           effective = settings$nsim * share$estimate, nsim = settings$nsim)
    })
  warn_decisions(decisions, alpha)
  z <- vapply(tests, function(t) if (detail == "p") t$effect else t$estimate[["effect size"]],
              double(1))
  expected <- change_expected(plan, settings)
  if (detail == "p") {
    return(list(p.adjusted = p_adj, z = z, changes = changes, at_least = 100 * share$estimate,
                at_least.se = 100 * share$se))
  }
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  structure(list(
    tests = tests, p.values = p, p.adjusted = p_adj, z = z, changes = changes,
    at_least = 100 * share$estimate, at_least.se = 100 * share$se,
    at_least.upper = 100 * share$upper, expected = expected, alpha = alpha,
    adjust = settings$adjust, deficit = deficit, times = settings$times,
    method = change_method_name(settings$test, settings$covariates, plan$norms),
    nsim = settings$nsim, conf.level = settings$conf.level,
    note = c(unique(unlist(lapply(plan$setups, function(s) s$norms$note))), note),
    data.name = name,
    case = list(tasks = tasks, first = unname(expected$first), second = unname(expected$second),
                n = plan$setups[[1L]]$model$n, covariates = settings$covariates,
                cov_values = plan$values[settings$covariates], summary = plan$summary,
                norms = plan$setups[[1L]]$norms$report),
    settings = settings_record(settings, deficit, settings$test == "bayes" ||
                                 !is.na(share$estimate))
  ), class = c("change_test", "kestrium_analysis"))
}

# Each task's first and second scores, the expected second score given the
# first (and the covariates) and its prediction interval at conf.level.
change_expected <- function(plan, settings) {
  level <- settings$conf.level
  rows <- lapply(plan$tasks, function(task) {
    s <- plan$setups[[task]]
    model <- s$model
    unit <- model$frame$unit
    expected <- model$centre * unit + model$frame$origin
    half <- stats::qt(1 - (1 - level) / 2, model$df) * model$sd * unit * sqrt(1 + model$h)
    data.frame(task = task, first = unname(plan$values[[paste0(task, settings$times[1L])]]),
               second = unname(s$scores), expected = expected, lower = expected - half,
               upper = expected + half, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  rownames(out) <- out$task
  out
}

change_method_name <- function(test, covariates, norms) {
  given <- if (norms) "against published equations of the second score on the first" else
    sprintf("the regression of the second score on the first%s in the controls",
            if (length(covariates)) paste(" and", paste(covariates, collapse = " and ")) else "")
  sprintf("%s for a change (%s)",
          if (test == "bayes") "Bayesian test" else "Regression t-test", given)
}

change_data_name <- function(plan, case_name, controls_name) {
  base <- if (plan$norms) paste(case_name, "and published equations") else if (plan$summary) {
    sprintf("%s and control summary statistics (n = %d)", case_name,
            plan$setups[[1L]]$model$n)
  } else paste(case_name, "and", controls_name)
  sprintf("%s, %d task%s at two times", base, length(plan$tasks),
          if (length(plan$tasks) > 1L) "s" else "")
}

# ---- A patient series ----------------------------------------------------------

change_series <- function(patients, tasks, controls, mean, sd, r, n, settings) {
  quiet <- settings
  quiet$progress <- FALSE
  run <- run_series(patients,
                    read = function(row) {
                      lapply(change_plan(row, tasks, controls, mean, sd, r, n, settings)$setups,
                             `[[`, "reading")
                    },
                    analyse = function(row, readings) {
                      plan <- change_plan(row, tasks, controls, mean, sd, r, n, quiet, readings)
                      x <- change_one(plan, quiet, "", detail = "p")
                      c(stats::setNames(as.list(unname(x$p.adjusted)), paste0("p_", tasks)),
                        stats::setNames(as.list(unname(x$z)), paste0("z_", tasks)),
                        list(changes = x$changes, at_least = x$at_least,
                             at_least.se = x$at_least.se))
                    }, settings$progress)
  form <- run$rows[[which(is.na(run$reasons))[1L]]]
  columns <- lapply(stats::setNames(names(form), names(form)), function(nm) {
    unlist(lapply(run$rows, function(x) if (is.null(x[[nm]])) NA_real_ else x[[nm]]),
           use.names = FALSE)
  })
  table <- data.frame(columns, row.names = run$ids, check.names = FALSE)
  deficit <- match_deficit(check_deficit(settings$deficit, length(tasks)), tasks)
  structure(table, class = c("change_series", "kestrium_series", "data.frame"), method = settings$method,
            test = settings$test, alpha = settings$alpha, adjust = settings$adjust,
            nsim = settings$nsim, covariates = settings$covariates, reasons = run$reasons,
            tasks = tasks, times = settings$times,
            settings = settings_record(settings, deficit, TRUE))
}

# ---- Reading a change ----------------------------------------------------------

change_direction <- function(deficit) ifelse(deficit == "lower", "decline", "rise")

change_table <- function(x) {
  out <- shown_table(x)
  tasks <- names(x$tests)
  out$Test <- sprintf("%s: %s", tasks, change_direction(x$deficit[tasks]))
  out$p <- sprintf("%s (one-sided)", out$p)
  names(out)[4L] <- sprintf("%% of healthy people with a larger change (%s%% interval)",
                            format(100 * x$conf.level))
  e <- x$expected
  out$Scores <- sprintf("%s then %s (expected %s)", format_number(e$first), format_number(e$second),
                        format_number(e$expected))
  out <- out[c(1L, 5L, 2L, 3L, 4L)]
  if (x$adjust != "none") out[["p adjusted"]] <- format_p_number(unname(x$p.adjusted))
  out[[sprintf("Below alpha = %s", format(x$alpha))]] <-
    ifelse(unname(x$p.adjusted) < x$alpha, "yes", "no")
  rownames(out) <- NULL
  out
}

change_answer <- function(x) {
  tasks <- names(x$tests)
  which <- tasks[x$p.adjusted < x$alpha]
  k <- length(tasks)
  found <- if (!length(which)) {
    sprintf("No unusual change on %s at alpha = %s%s.",
            if (k == 1L) tasks else sprintf("any of the %d tasks", k), format(x$alpha),
            if (k == 1L) sprintf(" (p %s)", format_p_text(x$p.adjusted[[1L]])) else "")
  } else {
    sprintf("An unusual change on %s at alpha = %s%s.",
            paste(sprintf("%s (p %s)", which, vapply(x$p.adjusted[which], format_p_text, "")),
                  collapse = ", "),
            format(x$alpha), if (x$adjust == "none") "" else paste0(", ", adjust_text[[x$adjust]]))
  }
  if (k == 1L || is.na(x$at_least)) return(found)
  share <- if (is.na(x$at_least.upper)) {
    sprintf("an estimated %s (Monte Carlo SE %s)", format_percent(x$at_least),
            format_percent(x$at_least.se))
  } else {
    sprintf("fewer than %s (none of %s draws; a 95%% upper bound)",
            format_percent(x$at_least.upper), format_count(x$nsim))
  }
  sprintf("%s Of healthy people tested the same way, %s would show at least %d unusual change%s.",
          found, share, x$changes, if (x$changes == 1L) "" else "s")
}

change_sentence <- function(x, s, digits = 3L) {
  e <- x$expected
  cs <- x$case
  first <- sprintf(paste0("The patient's scores at two times (%s) were compared with those of %s ",
                          "seen twice"),
                   paste(sprintf("%s %s then %s", e$task, num(e$first), num(e$second)),
                         collapse = ", "),
                   if (!is.null(cs$norms)) "a published normative sample" else
                     sprintf("%d controls", cs$n))
  how <- sprintf("by the %s of the second score given the first%s (one-sided, %s%s).",
                 if (identical(s$method, "bayes")) "Bayesian test" else "regression t-test",
                 if (length(cs$covariates)) paste(" and", paste(cs$covariates, collapse = " and ")) else "",
                 adjust_text[[x$adjust]],
                 if (isTRUE(s$drawn)) sprintf(", %s Monte Carlo draws", format_count(x$nsim)) else "")
  level <- format(100 * x$conf.level)
  each <- vapply(names(x$tests), function(task) {
    t <- x$tests[[task]]
    sprintf(paste0("%s: expected %s, effect size %s (%s%% interval %s), %s of healthy people with ",
                   "a larger %s (%s), p %s"),
            task, num(e[task, "expected"]), num(t$estimate[["effect size"]], digits), level,
            format_interval(t$effect.int, function(v) num(v, digits)),
            format_percent(t$estimate[["% more extreme"]]), change_direction(x$deficit[[task]]),
            format_interval(t$conf.int, format_percent), format_p_text(x$p.adjusted[[task]]))
  }, "")
  paste(first, how, paste0(paste(each, collapse = "; "), "."), change_answer(x))
}

view_change <- function(x, s, digits) {
  tasks <- names(x$tests)
  new_view(title = sprintf("Change between two times, %d task%s (%s, %s)", length(tasks),
                           if (length(tasks) > 1L) "s" else "", method_label(s),
                           adjust_text[[x$adjust]]),
           data = x$data.name, header = paste("method:", x$method), answer = change_answer(x),
           lead = paste("Each score at the second time is compared with what healthy people",
                        "with the same first score reach: practice and regression to the mean",
                        "are part of the expected score."),
           notes = x$note, table = change_table(x),
           panels = list(function() plot(x)), sentence = change_sentence(x, s, digits),
           controls = list(text = sprintf("%s seen twice.", if (!is.null(x$case$norms))
             "A published normative sample" else sprintf("%d controls", x$case$n)), table = NULL),
           tasks = tasks)
}

view_change_series <- function(x, s) {
  tasks <- attr(x, "tasks")
  reasons <- attr(x, "reasons")
  gone <- which(!is.na(reasons))
  shown <- data.frame(patient = rownames(x), check.names = FALSE, stringsAsFactors = FALSE)
  for (t in tasks) shown[[paste("p", t)]] <- format_p_number(x[[paste0("p_", t)]])
  shown$changes <- x$changes
  shown[["at least (%)"]] <- ifelse(is.na(x$at_least), "", format_percent(x$at_least))
  new_view(title = sprintf("Change between two times in %d patients (%s, %s, alpha = %s)",
                           nrow(x), method_label(s), adjust_text[[s$adjust]], format(s$alpha)),
           answer = sprintf("%d patients: %d with at least one unusual change.", nrow(x),
                            sum(x$changes > 0, na.rm = TRUE)),
           notes = if (length(gone)) sprintf("%s: not analysed, %s.", rownames(x)[gone], reasons[gone]),
           table = shown, panels = list(function() plot(x)),
           sentence = change_series_sentences(x), tasks = tasks)
}

change_series_sentences <- function(x) {
  tasks <- attr(x, "tasks")
  reasons <- attr(x, "reasons")
  vapply(seq_len(nrow(x)), function(i) {
    if (!is.na(reasons[i])) {
      return(sprintf("Patient %s: not analysed for change, %s.", rownames(x)[i], reasons[i]))
    }
    p <- vapply(tasks, function(t) x[[paste0("p_", t)]][i], double(1))
    sprintf("Patient %s: %d unusual change%s between the two times (%s)%s.", rownames(x)[i],
            x$changes[i], if (x$changes[i] == 1L) "" else "s",
            paste(sprintf("%s p %s", tasks, vapply(p, format_p_text, "")), collapse = ", "),
            if (is.na(x$at_least[i])) "" else
              sprintf("; %s of healthy people would show at least as many",
                      format_percent(x$at_least[i])))
  }, "")
}

change_error_sentence <- function(s) {
  rows <- measurement("change-errors.csv")
  rows <- rows[rows$case == "drawn" & rows$method == if (identical(s$method, "bayes")) "bayes" else "t", ,
               drop = FALSE]
  sprintf(paste0("For a healthy case the %s calls an unusual change in %s of simulated cases ",
                 "(n = %s, test-retest correlations %s, alpha = %s; %s; see ?change_test, Error rates)."),
          if (identical(s$method, "bayes")) "Bayesian test" else "regression t-test",
          rate_range(rows$rate), value_range(rows$n), value_list(rows$r), format(measured_alpha),
          measured_size(rows, "reps"))
}

#' @export
print.change_test <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.change_series <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
confint.change_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                                ...) {
  parm <- match.arg(parm)
  task_intervals(object, parm, level, "change_test")
}

#' @export
confint.change_series <- function(object, parm, level, ...) {
  not_applicable(object, "confint", "a series keeps only the p-values; run change_test() on one patient's row")
}

#' @export
plot.change_test <- function(x, main = "Second score against the expected second score", ...) {
  e <- x$expected
  k <- nrow(e)
  unusual <- x$p.adjusted < x$alpha
  range <- range(c(e$lower, e$upper, e$second))
  graphics::plot(NA, xlim = c(0.5, k + 0.5), ylim = range, xaxt = "n", xlab = "",
                 ylab = "Score at the second time", main = main, ...)
  graphics::axis(1L, at = seq_len(k), labels = e$task)
  graphics::segments(seq_len(k), e$lower, seq_len(k), e$upper, lwd = 2, col = "grey50")
  graphics::points(seq_len(k), e$expected, pch = 3, cex = 1.4, col = "grey30")
  graphics::points(seq_len(k), e$second, pch = 19, col = ifelse(unusual, "firebrick", "black"))
  graphics::legend("topright", bty = "n", cex = 0.8, pch = c(19, 19, 3, NA),
                   lty = c(NA, NA, NA, 1), lwd = c(NA, NA, NA, 2),
                   col = c("black", "firebrick", "grey30", "grey50"),
                   legend = c("patient", "patient, unusual change", "expected given the first score",
                              sprintf("%s%% prediction interval", format(100 * x$conf.level))))
  invisible(x)
}

#' @export
plot.change_series <- function(x, main = "Unusual changes per patient", ...) {
  graphics::barplot(stats::setNames(x$changes, rownames(x)), main = main,
                    ylab = "Unusual changes", ...)
  invisible(x)
}
