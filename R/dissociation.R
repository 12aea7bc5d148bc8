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
#' (columns matched to the controls by name), each patient is analysed on
#' the future framework as [bayes_diff_power()] runs its simulations: each
#' patient has its own random-number stream ([future.apply::future_lapply()]
#' with `future.seed = TRUE`), so the same [set.seed()] gives the same
#' result under any [future::plan()], and progress is reported through
#' \pkg{progressr}. The result is then a data frame, one row per patient
#' (row names kept), of the scores, the z-scores, the three p-values and the
#' verdict; `summary()` counts the verdicts.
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
#'   task.
#' @param alpha The significance level of the three tests.
#' @param prior The prior of the Bayesian difference test (see
#'   [bayes_diff_test()]); by default `"matching"`.
#' @param conf.level The probability mass of the tests' intervals.
#' @param nsim The number of Monte Carlo draws of each Bayesian test.
#' @return For one patient, an object of class `"dissociation"`: a list with
#'   `verdict`, `task` (the task that carries the deficit, or the one with
#'   the larger deficit when both do; `NA` when neither does), `tests` (the
#'   three tests as `htest` objects, named after the two tasks and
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
                         nsim = 100000, progress = interactive()) {
  method <- match.arg(method)
  deficit <- check_deficit(deficit)
  alpha <- check_probability(alpha, "alpha")
  conf.level <- check_conf_level(conf.level)
  progress <- check_flag(progress, "progress")
  if (method == "bayes" || !is.null(covariates) || is_norms(controls)) {
    prior <- resolve_prior(prior, TRUE)
    nsim <- check_whole(nsim, "nsim", 1, max_kept_draws)
  }
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  if ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L) {
    return(dissociation_series(case, controls, mean, sd, r, n, covariates, method, deficit,
                               alpha, prior, nsim, progress, controls_name, conf.level))
  }
  dissociation_one(case, controls, mean, sd, r, n, covariates, method, deficit, alpha, prior,
                   nsim, case_name, controls_name, conf.level)
}

verdicts <- c("classical dissociation", "strong dissociation", "deficit on one task",
              "deficits on both tasks", "no deficit")

check_deficit <- function(deficit) {
  if (!is.character(deficit) || !length(deficit) %in% 1:2 || anyNA(deficit) ||
      !all(deficit %in% c("lower", "higher"))) {
    stop_arg("deficit", "\"lower\" or \"higher\", one value for both tasks or one per task",
             describe(deficit))
  }
  rep_len(deficit, 2L)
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

dissociation_one <- function(case, controls, mean, sd, r, n, covariates, method, deficit, alpha,
                             prior, nsim, case_name, controls_name, conf.level = 0.95) {
  setup <- case_setup(case, controls, mean, sd, r, n, 2L, covariates, TRUE, FALSE)
  if (method == "bayes" || !is.null(setup$covariates)) check_prior_fits(setup, prior)
  tasks <- if (is.null(setup$names)) c("task 1", "task 2") else setup$names
  name <- data_name(setup, case_name, controls_name)
  alternatives <- ifelse(deficit == "lower", "less", "greater")
  tests <- lapply(1:2, function(j) {
    deficit_result(task_setup(setup, j), if (method == "bayes") "bayes" else "t",
                   alternatives[j], conf.level, nsim, TRUE, FALSE,
                   sprintf("%s on %s", name, tasks[j]), warn_se = FALSE)
  })
  note <- setup$norms$note
  oriented <- orient_setup(setup, deficit)
  if (method == "bayes" || !is.null(setup$covariates)) {
    run <- list(conf.level = conf.level, keep.draws = TRUE, nsim = nsim, progress = FALSE)
    difference <- difference_result(oriented, prior, "two.sided", run, name, warn_se = FALSE)
    if (method == "frequentist") {
      note <- paste("The revised standardized difference test has no form with covariates:",
                    "the difference is tested with the Bayesian test.")
    }
  } else {
    difference <- rsdt_result(oriented, name)
  }
  if (deficit[1L] != deficit[2L]) {
    note <- c(note, sprintf(paste("The difference is taken with %s reversed, so that on both tasks",
                                  "a lower score is the impaired one."), tasks[deficit == "higher"]))
  }
  tests <- c(tests, list(difference))
  names(tests) <- c(tasks, "difference")
  p <- vapply(tests, function(t) t$p.value, double(1))
  warn_verdict_se(tests, alpha)
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  verdict <- dissociation_verdict(p[1:2], p[[3]], alpha)
  z <- vapply(tests[1:2], function(t) t$estimate[["effect size"]], double(1))
  # In the direction of the deficit, the larger of the two.
  severity <- ifelse(deficit == "lower", -z, z)
  flagged <- p[1:2] < alpha
  task <- if (!any(flagged)) NA_character_ else
    tasks[flagged][which.max(severity[flagged])]
  structure(list(
    verdict = verdict, task = task, tests = tests, p.values = p, z = z, alpha = alpha,
    deficit = stats::setNames(deficit, tasks),
    method = if (method == "bayes") "Bayesian tests" else "frequentist tests",
    prior = if (method == "bayes" || !is.null(setup$covariates)) prior else NULL,
    note = note, data.name = name, case = case_summary(setup)
  ), class = "dissociation")
}

# When one task's deficit is a high score and the other's a low one, the
# difference is taken between z-scores that point the same way: the scale
# of the task whose deficit is a high score is reversed (its scores, mean
# and correlations negated), so that on both a lower score is the impaired
# one.
orient_setup <- function(setup, deficit) {
  if (deficit[1L] == deficit[2L]) return(setup)
  j <- which(deficit == "higher")
  if (!is.null(setup$norms)) return(norms_orient(setup, j))
  desc <- setup$desc
  desc$mean[j] <- -desc$mean[j]
  desc$cor[j, -j] <- -desc$cor[j, -j]
  desc$cor[-j, j] <- -desc$cor[-j, j]
  desc$frame$origin[j] <- -desc$frame$origin[j]
  setup$desc <- desc
  setup$case[j] <- -setup$case[j]
  setup$scores[j] <- -setup$scores[j]
  setup$model <- control_model(desc, setup$cov_values)
  setup
}

# The three p-values of the analysis, for the Bayesian tests their
# effective numbers of draws, and the case's z-scores on the two tasks: the draws of dissociation_one(), in its
# order (the first task's deficit test, the second's, then the difference
# between the z-scores oriented by the deficits), without the intervals
# and summaries that a verdict does not need. With covariates the
# difference is always the Bayesian test.
dissociation_p_values <- function(setup, method, deficit, prior, draws) {
  alternatives <- ifelse(deficit == "lower", "less", "greater")
  tasks <- lapply(1:2, function(j) {
    task <- task_setup(setup, j)
    m <- task$model
    test <- if (method == "bayes") {
      posterior_p(sampler_for(m, task$case), draws, alternatives[j])
    } else {
      list(p.value = modified_t(task$case, m$centre, m$sd, m$h, m$df, alternatives[j])$p.value,
           effective = NA_real_)
    }
    c(test, z = (task$case - m$centre) / m$sd)
  })
  oriented <- orient_setup(setup, deficit)
  model <- oriented$model
  difference <- if (method == "bayes" || !is.null(setup$covariates)) {
    posterior_p(sampler_for(model, oriented$case, TRUE, prior), draws, "two.sided",
                chunk = draws_per_chunk(model$r, prior))
  } else {
    list(p.value = rsdt_result(oriented, NULL)$p.value, effective = NA_real_)
  }
  all <- c(tasks, list(difference))
  list(p = vapply(all, function(t) t$p.value, double(1)),
       effective = vapply(all, function(t) t$effective, double(1)),
       z = vapply(tasks, function(t) t$z, double(1)))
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

# One patient's row of a series: the p-values as dissociation() draws
# them, bit for bit, without its intervals.
series_patient <- function(row, controls, mean, sd, r, n, covariates, method, deficit, alpha,
                           prior, nsim) {
  setup <- case_setup(row, controls, mean, sd, r, n, 2L, covariates, TRUE, FALSE)
  bayes <- method == "bayes" || !is.null(setup$covariates)
  if (bayes) check_prior_fits(setup, prior)
  tasks <- if (is.null(setup$names)) c("task 1", "task 2") else setup$names
  pv <- dissociation_p_values(setup, method, deficit, prior, nsim)
  names(pv$p) <- c(tasks, "difference")
  tests <- lapply(seq_along(pv$p), function(k) {
    list(p.value = pv$p[[k]], effective = if (is.na(pv$effective[k])) NULL else pv$effective[k],
         nsim = nsim)
  })
  warn_verdict_se(stats::setNames(tests, names(pv$p)), alpha)
  list(tasks = tasks, scores = setup$scores, z = pv$z, p = unname(pv$p),
       verdict = dissociation_verdict(pv$p[1:2], pv$p[[3]], alpha))
}

# The series' table from its patients' rows (series_patient()), built
# once: scores, z-scores, the three p-values and the verdict.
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

# A p-value far out in a tail rests on few draws, but it is also far from
# alpha: the verdict stands. Only a p-value near alpha whose Monte Carlo
# error is unreliable could change the verdict, and that is warned of.
warn_verdict_se <- function(tests, alpha) {
  for (nm in names(tests)) {
    t <- tests[[nm]]
    if (is.null(t$effective) || !se_unreliable(t$effective, t$nsim)) next
    if (t$p.value < alpha / 3 || t$p.value > 3 * alpha) next
    warning(sprintf(paste0("The p-value of the test on %s (%s) rests on about %s effective draws: ",
                           "it is too uncertain near alpha for the verdict; about %s draws ",
                           "(nsim = %s) would make it reliable."),
                    nm, format(signif(t$p.value, 2L)), format(max(1, round(t$effective))),
                    format_count(draws_for_reliable_se(t$effective, t$nsim)),
                    format_count(draws_for_reliable_se(t$effective, t$nsim))), call. = FALSE)
  }
}

# The revised standardized difference test as an htest.
rsdt_result <- function(setup, name) {
  model <- setup$model
  z <- (setup$case - model$centre) / model$sd
  t <- rsdt(z[1L], z[2L], model$r, model$n)
  structure(list(
    statistic = c(t = t$statistic), parameter = c(df = t$parameter), p.value = t$p.value,
    estimate = c("effect size" = t$effect), alternative = "two.sided",
    method = "Revised standardized difference test", data.name = name
  ), class = "htest")
}

dissociation_series <- function(case, controls, mean, sd, r, n, covariates, method, deficit,
                                 alpha, prior, nsim, progress, controls_name, conf.level = 0.95) {
  if (is.matrix(case)) case <- as.data.frame(case)
  if (!is.data.frame(case)) stop_arg("case", "a data frame of patients, one per row", describe(case))
  patients <- if (is.null(rownames(case))) as.character(seq_len(nrow(case))) else rownames(case)
  rows <- lapply(seq_len(nrow(case)), function(i) case[i, , drop = FALSE])
  out <- series_on_future(rows, patients, function(row) {
    series_patient(row, controls, mean, sd, r, n, covariates, method, deficit, alpha, prior, nsim)
  }, progress)
  table <- series_table(out, patients)
  structure(table, class = c("dissociation_series", "data.frame"), method = method,
            alpha = alpha, prior = prior, nsim = nsim, covariates = covariates)
}

# Runs one(row) for every patient's row on the future framework and
# returns the results in the patients' order; a patient's warnings and its
# error carry its name. Each patient has its own random-number stream
# (future.seed), so the series gives the same result on every plan and with
# any number of workers. The functions carry what they need in their own
# environments (the call frames, whose parents are the package namespace).
series_on_future <- function(rows, patients, one, progress) {
  run <- function() {
    step <- progressr::progressor(steps = length(rows))
    future.apply::future_lapply(seq_along(rows), function(i) {
      res <- tryCatch(withCallingHandlers(
        one(rows[[i]]),
        warning = function(w) {
          warning(sprintf("Patient %s: %s", patients[i], conditionMessage(w)), call. = FALSE)
          invokeRestart("muffleWarning")
        }), error = function(e) e)
      step()
      res
    }, future.seed = TRUE, future.packages = "kestrium", future.globals = FALSE)
  }
  out <- if (progress) progressr::with_progress(run()) else run()
  failed <- vapply(out, inherits, logical(1), "error")
  if (any(failed)) {
    stop(sprintf("Patient %s: %s", patients[which(failed)[1L]],
                 conditionMessage(out[[which(failed)[1L]]])), call. = FALSE)
  }
  out
}

# One dissociation result as a row of a series table: scores, z-scores,
# the three p-values and the verdict.
series_row <- function(x) {
  series_table(list(list(tasks = names(x$tests)[1:2], scores = x$case$scores, z = x$z,
                         p = unname(x$p.values), verdict = x$verdict)), NULL)
}

#' @export
summary.dissociation_series <- function(object, ...) {
  counts <- table(factor(object$verdict, levels = verdicts), dnn = NULL)
  structure(list(counts = counts, n = nrow(object),
                 method = if (identical(attr(object, "method"), "bayes")) "Bayesian tests" else
                   "frequentist tests",
                 alpha = attr(object, "alpha")),
            class = "summary.dissociation_series")
}

#' @export
print.summary.dissociation_series <- function(x, ...) {
  cat(sprintf("Verdicts for %d patients (%s, alpha = %s):\n", x$n, x$method, format(x$alpha)))
  print(x$counts, ...)
  invisible(x)
}

#' @export
print.dissociation_series <- function(x, digits = 3L, ...) {
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  rownames(shown) <- rownames(x)
  num <- vapply(shown, is.numeric, logical(1))
  p_cols <- startsWith(names(shown), "p_")
  shown[num & !p_cols] <- lapply(shown[num & !p_cols], format_number, digits)
  shown[p_cols] <- lapply(shown[p_cols], each_value, function(p) format.pval(p, digits = digits))
  print(shown, ...)
  invisible(x)
}

#' @export
print.dissociation <- function(x, digits = getOption("digits"), ...) {
  cat("\n\tDissociation analysis (", x$method, ")\n\n", sep = "")
  cat("data:  ", x$data.name, "\n", sep = "")
  if (!is.null(x$prior)) cat("prior of the difference test: ", prior_text[[x$prior]], "\n", sep = "")
  tab <- dissociation_table(x)
  shown <- tab
  shown$effect <- format_number(tab$effect, max(3L, digits - 4L))
  shown$p <- each_value(tab$p, function(p) format.pval(p, digits = max(2L, digits - 4L)))
  shown$`effect interval` <- ifelse(is.na(tab$lower), "",
                                    paste(format_number(tab$lower), "to", format_number(tab$upper)))
  shown$lower <- shown$upper <- NULL
  cat("\n")
  print(shown, row.names = FALSE, right = FALSE)
  cat("\n")
  cat(strwrap(verdict_sentence(x)), sep = "\n")
  for (note in x$note) cat(strwrap(paste("Note:", note)), sep = "\n")
  cat("\n")
  invisible(x)
}

# The three tests as a small table: what was tested, how, its effect size
# with interval, p and whether it is significant.
dissociation_table <- function(x) {
  rows <- lapply(names(x$tests), function(nm) {
    t <- x$tests[[nm]]
    int <- if (is.null(t$effect.int)) c(NA_real_, NA_real_) else c(t$effect.int)
    data.frame(test = if (nm == "difference") "difference (z-scores)" else
                 sprintf("%s: deficit (%s)", nm, x$deficit[[nm]]),
               effect = unname(t$estimate[["effect size"]]), lower = int[1L], upper = int[2L],
               p = t$p.value, significant = if (t$p.value < x$alpha) "yes" else "no",
               check.names = FALSE, stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# The verdict in a sentence.
verdict_sentence <- function(x) {
  tasks <- names(x$tests)[1:2]
  p <- unname(x$p.values)
  fp <- function(v) format_p_text(v)
  deficits <- p[1:2] < x$alpha
  pt <- p[1:2]
  diff_text <- sprintf("the difference between the two tasks %s (p %s)",
                       if (p[[3]] < x$alpha) "is unusual" else "is not unusual", fp(p[[3]]))
  body <- switch(x$verdict,
    "classical dissociation" = sprintf("a deficit on %s (p %s) but not on %s (p %s), and %s",
                                       tasks[deficits], fp(pt[deficits]), tasks[!deficits],
                                       fp(pt[!deficits]), diff_text),
    "strong dissociation" = sprintf("deficits on both %s (p %s) and %s (p %s), larger on %s, and %s",
                                    tasks[1], fp(p[[1]]), tasks[2], fp(p[[2]]), x$task, diff_text),
    "deficit on one task" = sprintf("a deficit on %s (p %s) but not on %s (p %s), and %s",
                                    tasks[deficits], fp(pt[deficits]), tasks[!deficits],
                                    fp(pt[!deficits]), diff_text),
    "deficits on both tasks" = sprintf("deficits on both %s (p %s) and %s (p %s), and %s",
                                       tasks[1], fp(p[[1]]), tasks[2], fp(p[[2]]), diff_text),
    "no deficit" = sprintf("no deficit on %s (p %s) or %s (p %s); %s", tasks[1], fp(p[[1]]),
                           tasks[2], fp(p[[2]]), diff_text)
  )
  sprintf("Verdict: %s%s: %s; alpha = %s.", toupper(substr(x$verdict, 1, 1)),
          substring(x$verdict, 2), body, format(x$alpha))
}

#' Plot a case's profile on the two tasks
#'
#' The case's z-scores on both tasks, with the intervals of the deficit
#' tests, against the controls' distribution (mean 0, and the band holding
#' 95% of controls); tasks with a deficit are marked.
#'
#' @param x A result of [dissociation()] for one patient.
#' @param main,ylab Title and axis label.
#' @param ... Further graphical arguments for [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' plot(dissociation(memory_case, memory_controls, nsim = 10000))
#' @export
plot.dissociation <- function(x, main = NULL, ylab = "z-score against the controls", ...) {
  tasks <- names(x$tests)[1:2]
  int <- vapply(x$tests[1:2], function(t) c(t$effect.int), double(2))
  deficits <- x$p.values[1:2] < x$alpha
  ylim <- range(c(int, x$z, -2.5, 2.5), finite = TRUE)
  # Headroom above the data for the legend.
  ylim <- ylim + c(-0.1, 0.35) * diff(ylim)
  if (is.null(main)) main <- paste0("Profile: ", x$verdict)
  graphics::plot(1:2, x$z, xlim = c(0.5, 2.5), ylim = ylim, xaxt = "n", xlab = "",
                 ylab = ylab, main = main, type = "n", ...)
  band <- stats::qnorm(0.975)
  graphics::rect(0.3, -band, 2.7, band, col = "grey88", border = NA)
  graphics::abline(h = 0, col = "grey50")
  graphics::axis(1, at = 1:2, labels = tasks)
  graphics::lines(1:2, x$z, col = "grey40", lty = 3)
  graphics::arrows(1:2, int[1, ], 1:2, int[2, ], angle = 90, code = 3, length = 0.06,
                   col = ifelse(deficits, "firebrick", "grey30"))
  graphics::points(1:2, x$z, pch = ifelse(deficits, 19, 1), cex = 1.6,
                   col = ifelse(deficits, "firebrick", "grey20"))
  graphics::legend("top", horiz = TRUE, bty = "n", pch = c(19, 1, 15),
                   col = c("firebrick", "grey20", "grey70"), pt.cex = c(1.4, 1.4, 2.4),
                   legend = c("deficit", "no deficit", "95% of controls"))
  invisible(x)
}
