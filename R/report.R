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
#'   [dissociation()], [profile_test()], [battery()] (for a series, one
#'   sentence per patient) or of a power function ([deficit_power()],
#'   [bayes_diff_power()], [dissociation_power()], [profile_power()]; a
#'   power curve in one sentence).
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
reporting_sentence.default <- function(x, digits = 3L, ...) {
  check_result(x)
  result_view(x, digits = digits)$sentence
}

# A single test's sentence: what was compared, how, and what it found.
test_sentence <- function(x, digits = 3L) {
  paste(compared_text(x), method_text(x), outcome_text(x, digits))
}

dissociation_sentence <- function(x, s, digits = 3L) {
  tasks <- names(x$tests)[1:2]
  c1 <- x$case
  first <- sprintf("The patient's scores on %s and %s (%s and %s) were compared with those of %s (%s)",
                   tasks[1], tasks[2], num(c1$scores[1]), num(c1$scores[2]), controls_text(c1),
                   stats_text(c1))
  draws <- if (isTRUE(s$drawn)) sprintf("%s Monte Carlo draws", format_count(s$nsim))
  how <- if (identical(s$method, "bayes")) {
    sprintf(paste0("by a Bayesian test for a deficit on each task (one-sided) and the Bayesian test ",
                   "for a difference between two z-scores (two-sided, %s prior), %s each."),
            s$prior, draws)
  } else {
    sprintf("by the %s for a deficit on each task (one-sided) and %s.",
            if (is.null(c1$covariates)) "modified t-test" else "regression t-test",
            if (!isTRUE(s$bayes_difference)) "the revised standardized difference test (two-sided)" else
              sprintf("the Bayesian test for a difference between two z-scores (two-sided, %s prior, %s)",
                      s$prior, draws))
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

# One sentence per patient of a series: the scores, how they were tested
# (with the draws, when anything was drawn), the verdict and its p-values.
# "Larger on" a task only when the difference is unusual.
series_sentences <- function(x, s) {
  tasks <- series_tasks(x)
  covariates <- s$covariates
  how <- paste0(method_label(s),
                if (isTRUE(s$drawn)) sprintf(" (%s Monte Carlo draws)", format_count(s$nsim)),
                if (length(covariates)) sprintf(", conditional on %s", paste(covariates, collapse = " and ")))
  alpha <- s$alpha
  deficit <- s$deficit
  if (is.null(deficit)) deficit <- c("lower", "lower")
  reasons <- series_reasons(x)
  vapply(seq_len(nrow(x)), function(i) {
    scores <- sprintf("%s %s, %s %s", tasks[1], num(x[[tasks[1]]][i]), tasks[2],
                      num(x[[tasks[2]]][i]))
    if (is.na(x$verdict[i])) {
      return(sprintf("Patient %s (%s; %s): no verdict, %s.", rownames(x)[i], scores, how,
                     if (is.na(reasons[i])) "not analysed" else reasons[i]))
    }
    p <- c(x[[paste0("p_", tasks[1])]][i], x[[paste0("p_", tasks[2])]][i], x$p_difference[i])
    z <- c(x[[paste0("z_", tasks[1])]][i], x[[paste0("z_", tasks[2])]][i])
    flagged <- p[1:2] < alpha
    carrier <- deficit_carrier(tasks, unname(deficit), p[1:2], z, alpha)
    verdict <- as.character(x$verdict[i])
    where <- if (is.na(carrier)) "" else if (sum(flagged) < 2L) sprintf(", the deficit on %s", carrier) else
      if (p[3] < alpha) sprintf(", larger on %s", carrier) else ""
    sprintf("Patient %s (%s; %s): %s%s (deficit tests p %s on %s and p %s on %s; difference p %s).",
            rownames(x)[i], scores, how, verdict, where, format_p_text(p[1]), tasks[1],
            format_p_text(p[2]), tasks[2], format_p_text(p[3]))
  }, "")
}

battery_sentence <- function(x, s, digits = 3L) {
  cs <- x$case
  k <- length(x$tests)
  first <- sprintf("The patient's scores on %d tasks (%s) were compared with those of %s%s",
                   k, paste(sprintf("%s %s", names(x$tests), vapply(cs$scores, num, "")),
                            collapse = ", "),
                   controls_text(cs), if (is.null(cs$covariates)) "" else
                     sprintf(" at the patient's %s", paste(cs$covariates, collapse = " and ")))
  how <- sprintf(paste0("by %s for a deficit on each task (one-sided), %s for each pair of tasks ",
                        "(two-sided) and Hotelling's test of the profile, with %s; Monte Carlo draws: %s."),
                 if (identical(s$method, "bayes")) "the Bayesian test" else
                   if (is.null(cs$covariates)) "the modified t-test" else "the regression t-test",
                 if (!isTRUE(s$bayes_difference)) "the revised standardized difference test" else
                   sprintf("the Bayesian difference test (%s prior)", s$prior),
                 adjust_text[[x$adjust]], draws_words(s))
  profile <- if (is.null(x$profile)) profile_answer(x) else {
    sprintf("The profile as a whole %s unusual (F(%d, %d) = %s, p %s); %s",
            if (x$profile$p.value < x$alpha) "was" else "was not",
            as.integer(x$profile$parameter[1L]), as.integer(x$profile$parameter[2L]),
            num(x$profile$statistic, digits), format_p_text(x$profile$p.value),
            abnormality_text(x$profile))
  }
  paste(first, how, profile, count_sentence(x), pairs_line(x), sprintf("alpha = %s.", format(x$alpha)))
}

battery_series_sentences <- function(x) {
  sprintf(paste0("Patient %s: %d deficit%s (%s of healthy people would show at least as many), ",
                 "the profile %s (p %s), %d dissociating pair%s."),
          rownames(x), x$deficits, ifelse(x$deficits == 1L, "", "s"),
          format_percent(x$at_least),
          ifelse(x$p_profile < attr(x, "alpha"), "unusual", "not unusual"),
          vapply(x$p_profile, format_p_text, ""), x$dissociations,
          ifelse(x$dissociations == 1L, "", "s"))
}

profile_reporting_sentence <- function(x, digits = 3L) {
  cs <- x$case
  sprintf(paste0("The patient's profile on %d tasks (%s) was compared with that of %d controls%s ",
                 "by Hotelling's test for a single case: F(%d, %d) = %s, p %s. %s"),
          length(cs$scores), paste(cs$tasks, collapse = ", "), cs$n,
          if (is.null(cs$covariates)) "" else
            sprintf(" at the patient's %s", paste(cs$covariates, collapse = " and ")),
          as.integer(x$parameter[1L]), as.integer(x$parameter[2L]), num(x$statistic, digits),
          format_p_text(x$p.value), profile_sentence(x))
}

# A power in a sentence: of which test, how it was found, for whom.
power_sentence <- function(x) {
  what <- sub("^Power of ", "", x$method)
  if (inherits(x, "dissociation_power")) what <- sprintf("%s to give the verdict \"%s\"", what, x$verdict)
  whom <- if (is.null(x$case)) "a patient drawn from the control population" else
    if (inherits(x, "change_power")) {
      sprintf("a patient whose true change lies %s residual SDs from the expected one", format(x$case))
    } else if (inherits(x, "deficit_power")) {
      sprintf("a patient whose true score lies %s population SDs from the mean", format(x$case))
    } else {
      sprintf("a patient with true scores %s", profile_label(x$case))
    }
  how <- if (x$mc.se > 0 || !is.null(x$p.values)) {
    sprintf(", estimated from %s simulated data sets%s,", format_count(x$nsim),
            if (is.null(x$draws)) "" else sprintf(" (%s posterior draws per test)", format_count(x$draws)))
  } else ", in closed form,"
  sprintf("The power of %s%s is %s%s for %s against %d controls at alpha = %s (%s).", what, how,
          format_percent(100 * x$power),
          if (x$mc.se > 0) sprintf(" (Monte Carlo SE %s)", format_percent(100 * x$mc.se)) else "",
          whom, as.integer(x$n), format(x$alpha),
          alternative_words(result_settings(x)))
}

power_curve_sentence <- function(x) {
  what <- if (is.null(attr(x, "method"))) "the test" else sub("^Power of ", "", attr(x, "method"))
  groups <- split(seq_len(nrow(x)), factor(x$case, levels = unique(x$case)))
  each <- vapply(names(groups), function(g) {
    i <- groups[[g]]
    sprintf("%s for case %s", paste(sprintf("%s at n = %d", format_percent(100 * x$power[i]), x$n[i]),
                                    collapse = ", "), g)
  }, "")
  sprintf("The power of %s at alpha = %s: %s.", what, format(attr(x, "alpha")),
          paste(each, collapse = "; "))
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
    tasks <- named_tasks(cs$tasks, 2L)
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
  if (identical(x$test, "rsdt")) {
    return(sprintf("by the revised standardized difference test (t = %s, df = %s).",
                   num(x$statistic), format(x$parameter)))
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
  if (all(is.na(x$effect.int))) {
    return(sprintf("The effect size was %s; %s p %s.", num(x$estimate[["effect size"]], digits),
                   sides, format_p_text(x$p.value)))
  }
  share <- sprintf("An estimated %s of the control population (%s%s%% %s interval %s to %s) %s; %s p %s.",
                   pct(x$estimate[["% more extreme"]]),
                   if (is.na(median)) "" else sprintf("posterior median %s; ", pct(median)),
                   level, interval, pct(x$conf.int[1]), pct(x$conf.int[2]), what, sides,
                   format_p_text(x$p.value))
  paste(effect, share)
}
