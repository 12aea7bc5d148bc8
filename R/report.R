#' The sentence to report a result
#'
#' Writes out what a report of a single-case test says: what was compared
#' (the case's scores and the controls' size, means, SDs and correlation,
#' and the covariates when there are any), the method with its prior and
#' number of Monte Carlo draws, the effect size with its interval, the
#' percentage of the control population more extreme than the case with its
#' interval, and the p-value; for a dissociation, the three tests and the
#' verdict.
#'
#' @param x A result of [bayes_diff_test()], [deficit_test()],
#'   [dissociation()], [profile_test()] or [battery()] (for a series, one
#'   sentence per patient).
#' @param digits Significant digits of the effect sizes.
#' @param ... Not used.
#' @return A character string (a vector for a series).
#' @examples
#' set.seed(1)
#' res <- bayes_diff_test(memory_case, memory_controls)
#' reporting_sentence(res)
#' set.seed(1)
#' reporting_sentence(deficit_test(memory_case[["verbal"]], memory_controls$verbal))
#' @export
reporting_sentence <- function(x, ...) UseMethod("reporting_sentence")

#' @rdname reporting_sentence
#' @export
reporting_sentence.bayes_diff_test <- function(x, digits = 3L, ...) {
  paste(compared_text(x), method_text(x), outcome_text(x, digits))
}

#' @rdname reporting_sentence
#' @export
reporting_sentence.deficit_test <- function(x, digits = 3L, ...) {
  paste(compared_text(x), method_text(x), outcome_text(x, digits))
}

#' @rdname reporting_sentence
#' @export
reporting_sentence.dissociation <- function(x, digits = 3L, ...) {
  tasks <- names(x$tests)[1:2]
  c1 <- x$case
  first <- sprintf("The patient's scores on %s and %s (%s and %s) were compared with those of %s (%s)",
                   tasks[1], tasks[2], num(c1$scores[1]), num(c1$scores[2]), controls_text(c1),
                   stats_text(c1))
  how <- if (x$method == "Bayesian tests") {
    sprintf(paste0("by a Bayesian test for a deficit on each task (one-sided) and the Bayesian test ",
                   "for a difference between two z-scores (two-sided, %s prior), %s Monte Carlo ",
                   "draws each."), x$prior, format_count(x$tests[[1]]$nsim))
  } else {
    sprintf(paste0("by the %s for a deficit on each task (one-sided) and %s (two-sided)."),
            if (is.null(c1$covariates)) "modified t-test" else "regression t-test",
            if (is.null(x$prior)) "the revised standardized difference test" else
              sprintf("the Bayesian test for a difference between two z-scores (%s prior)", x$prior))
  }
  each <- vapply(seq_along(x$tests), function(j) {
    t <- x$tests[[j]]
    label <- if (j == 3L) "the difference" else tasks[j]
    sprintf("%s: effect size %s, p %s", label, num(t$estimate[["effect size"]], digits),
            format_p_text(t$p.value))
  }, "")
  each[1] <- paste0(toupper(substr(each[1], 1, 1)), substring(each[1], 2))
  paste(first, how, paste0(paste(each, collapse = "; "), "."), verdict_sentence(x))
}

#' @rdname reporting_sentence
#' @export
reporting_sentence.dissociation_series <- function(x, ...) {
  tasks <- sub("^z_", "", grep("^z_", names(x), value = TRUE))
  sprintf("Patient %s (%s %s, %s %s): %s (p = %s, %s and %s for the difference).",
          rownames(x), tasks[1], vapply(x[[tasks[1]]], num, ""), tasks[2],
          vapply(x[[tasks[2]]], num, ""), as.character(x$verdict),
          vapply(x[[paste0("p_", tasks[1])]], format_p_number, ""),
          vapply(x[[paste0("p_", tasks[2])]], format_p_number, ""),
          vapply(x$p_difference, format_p_number, ""))
}

controls_text <- function(cs) {
  if (!is.null(cs$norms)) return(norms_controls_text(cs$norms))
  sprintf("%d controls", cs$n)
}

# The controls' statistics as a report gives them, conditional on the
# covariates when there are any.
stats_text <- function(cs) {
  two <- length(cs$scores) == 2L
  base <- if (two) {
    sprintf("means %s and %s, SDs %s and %s, r = %s", num(cs$mean[1]), num(cs$mean[2]),
            num(cs$sd[1]), num(cs$sd[2]), formatC(cs$r, digits = 2L, format = "f"))
  } else {
    sprintf("mean %s, SD %s", num(cs$mean), num(cs$sd))
  }
  if (is.null(cs$covariates)) return(base)
  at <- paste(sprintf("%s of %s", cs$covariates, vapply(cs$cov_values, num, "")),
              collapse = " and ")
  if (two) {
    sprintf("expected scores %s and %s at the patient's %s, residual SDs %s and %s, r = %s",
            num(cs$mean[1]), num(cs$mean[2]), at, num(cs$sd[1]), num(cs$sd[2]),
            formatC(cs$r, digits = 2L, format = "f"))
  } else {
    sprintf("expected score %s at the patient's %s, residual SD %s", num(cs$mean), at, num(cs$sd))
  }
}

compared_text <- function(x) {
  cs <- x$case
  if (length(cs$scores) == 2L) {
    tasks <- if (is.null(cs$tasks)) c("task 1", "task 2") else cs$tasks
    sprintf("The patient's scores on %s and %s (%s and %s) were compared with those of %s (%s)",
            tasks[1], tasks[2], num(cs$scores[1]), num(cs$scores[2]), controls_text(cs),
            stats_text(cs))
  } else {
    task <- if (is.null(cs$tasks)) "the task" else cs$tasks
    sprintf("The patient's score on %s (%s) was compared with those of %s (%s)", task,
            num(cs$scores), controls_text(cs), stats_text(cs))
  }
}

method_text <- function(x) {
  draws <- if (!is.na(x$nsim)) sprintf("%s Monte Carlo draws", format_count(x$nsim))
  if (inherits(x, "deficit_test")) {
    if (identical(x$test, "t")) {
      return(sprintf("by the %s (t = %s, df = %s).",
                     if (is.null(x$case$covariates)) "modified t-test for a single case" else
                       "regression t-test for a single case", num(x$statistic),
                     format(x$parameter)))
    }
    return(sprintf("by the Bayesian test for a deficit, with %s.", draws))
  }
  sprintf("by the Bayesian test for a difference between two %s, with the %s prior and %s.",
          if (x$standardized) "z-scores" else "raw scores", x$prior, draws)
}

outcome_text <- function(x, digits) {
  interval <- if (identical(x$test, "t")) "confidence" else "credible"
  level <- format(100 * x$conf.level)
  pct <- format_percent
  effect <- sprintf("The effect size was %s (%s%% %s interval %s to %s).",
                    num(x$estimate[["effect size"]], digits), level, interval,
                    num(x$effect.int[1], digits), num(x$effect.int[2], digits))
  median <- x$estimate["% more extreme (median)"]
  what <- if (inherits(x, "deficit_test")) {
    sprintf("would score %s the patient", if (x$more.extreme == "below") "lower than" else "higher than")
  } else {
    sprintf("would show a difference this far %s theirs", x$more.extreme)
  }
  sides <- if (x$alternative == "two.sided") "two-sided" else "one-sided"
  share <- sprintf("An estimated %s of the control population (%s%s%% %s interval %s to %s) %s; %s p %s.",
                   pct(x$estimate[["% more extreme"]]),
                   if (is.na(median)) "" else sprintf("posterior median %s; ", pct(median)),
                   level, interval, pct(x$conf.int[1]), pct(x$conf.int[2]), what, sides,
                   format_p_text(x$p.value))
  paste(effect, share)
}

#' One row per result, for binding results together
#'
#' @param x A result of [bayes_diff_test()], [deficit_test()],
#'   [dissociation()], [profile_test()] or [battery()] (one row per test:
#'   the tasks' deficit tests, the profile and the pairs).
#' @param row.names,optional Not used.
#' @param ... Not used.
#' @return A one-row data frame of the result's figures.
#' @examples
#' set.seed(1)
#' rbind(as.data.frame(deficit_test(31, c(52, 47, 61, 39, 55, 44), nsim = 5000)),
#'       as.data.frame(deficit_test(31, c(52, 47, 61, 39, 55, 44), method = "t")))
#' @name as.data.frame.kestrium
NULL

test_row <- function(x) {
  data.frame(
    method = x$method, prior = if (is.null(x$prior)) NA_character_ else x$prior,
    alternative = x$alternative, effect = unname(x$estimate[["effect size"]]),
    effect.lower = x$effect.int[1], effect.upper = x$effect.int[2],
    percent = unname(x$estimate[["% more extreme"]]),
    percent.lower = x$conf.int[1], percent.upper = x$conf.int[2],
    p.value = x$p.value, mc.se = x$mc.se, nsim = x$nsim, conf.level = x$conf.level,
    n = x$case$n, stringsAsFactors = FALSE
  )
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.bayes_diff_test <- function(x, row.names = NULL, optional = FALSE, ...) test_row(x)

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.deficit_test <- function(x, row.names = NULL, optional = FALSE, ...) test_row(x)

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.dissociation <- function(x, row.names = NULL, optional = FALSE, ...) {
  row <- series_row(x)
  row$method <- x$method
  row$prior <- if (is.null(x$prior)) NA_character_ else x$prior
  row$alpha <- x$alpha
  row
}
