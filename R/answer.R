# The answer to the question a test asks, in plain words: the sentence a
# reader takes away, the percentage of controls more extreme with its
# tail, the tests as a small table, what a verdict means, and how often the
# method errs. The app's page and report() say the same things in the same
# words.

# The tasks of a result as a reader names them.
answer_tasks <- function(x) {
  tasks <- x$case$tasks
  k <- length(x$case$scores)
  if (length(tasks) == k) tasks else paste("task", seq_len(k))
}

answer_sides <- function(x) if (identical(x$alternative, "two.sided")) "two-sided" else "one-sided"

# The plain answer of a difference or deficit test at level `alpha`:
# "The difference is not unusual at alpha = 0.05: p = 0.085, two-sided."
answer_sentence <- function(x, alpha = 0.05) {
  if (inherits(x, "dissociation")) return(verdict_sentence(x))
  if (inherits(x, "battery")) {
    p <- x$profile$p.value
    return(paste(sprintf("The profile as a whole is %sunusual at alpha = %s: p %s (Hotelling's test).",
                         if (p < x$alpha) "" else "not ", format(x$alpha), format_p_text(p)),
                 count_sentence(x), pairs_count_sentence(x)))
  }
  yes <- x$p.value < alpha
  level <- sprintf("at alpha = %s: p %s, %s", format(alpha), format_p_text(x$p.value),
                   answer_sides(x))
  if (inherits(x, "deficit_test")) {
    task <- x$case$tasks
    what <- if (length(task) == 1L) sprintf("The score on %s", task) else "The patient's score"
    is <- switch(x$alternative,
                 less = if (yes) "is a deficit" else "is not a deficit",
                 greater = if (yes) "is unusually high" else "is not unusually high",
                 if (yes) "is unusual" else "is not unusual")
    return(sprintf("%s %s %s.", what, is, level))
  }
  tasks <- x$case$tasks
  what <- if (length(tasks) == 2L) sprintf("The difference between %s and %s", tasks[1L], tasks[2L]) else
    "The difference"
  direction <- switch(x$alternative, less = " (task 1 minus task 2 lower than in controls)",
                      greater = " (task 1 minus task 2 higher than in controls)", "")
  if (length(tasks) == 2L) direction <- sub("task 1", tasks[1L], sub("task 2", tasks[2L], direction))
  sprintf("%s is %sunusual %s%s.", what, if (yes) "" else "not ", level, direction)
}

# How many of a battery's pairs dissociate, in a sentence.
pairs_count_sentence <- function(x) {
  d <- sum(x$pairs$verdict %in% dissociating)
  sprintf("%s of its %d pairs of tasks dissociate%s.", if (d) format(d) else "None",
          nrow(x$pairs), if (d == 1L) "s" else "")
}

# The percentage of the control population more extreme than the patient,
# in a sentence that says its tail.
result_sentence <- function(res) {
  interval <- if (identical(res$test, "t")) "confidence" else "credible"
  what <- if (inherits(res, "deficit_test")) {
    sprintf("would score %s than the patient", if (res$more.extreme == "below") "lower" else "higher")
  } else {
    sprintf("would show a difference this far %s the patient's", res$more.extreme)
  }
  sprintf("About %s of the control population %s (one tail; %s%% %s interval %s).",
          format_percent(res$estimate[["% more extreme"]]), what, format(100 * res$conf.level),
          interval, format_interval(res$conf.int, format_percent))
}

verdict_explanation <- function(verdict = NULL) {
  this <- if (is.null(verdict)) names(verdict_meanings) else as.character(verdict)
  sprintf("%s%s: %s", toupper(substr(this, 1, 1)), substring(this, 2), verdict_meanings[this])
}

# The tests of a result as a small table: the shown table (shown_table())
# with each test named by its tasks, each p-value with its tail and each
# percentage more extreme with its side; for a battery its deficit tests,
# their adjusted p-values and their verdicts.
tests_table <- function(res) {
  out <- shown_table(res)
  if (inherits(res, "dissociation")) {
    tests <- res$tests
    labels <- dissociation_table(res)$test
  } else if (inherits(res, "battery")) {
    tests <- res$tests
    labels <- sprintf("%s: deficit (%s)", names(res$tests), unname(res$deficit))
    out <- out[as.data.frame(res)$kind == "deficit", , drop = FALSE]
  } else {
    tests <- list(res)
    tasks <- answer_tasks(res)
    labels <- if (inherits(res, "deficit_test")) {
      sprintf("%s: %s", tasks,
              c(less = "deficit (lower)", greater = "higher score",
                two.sided = "unusual score")[[res$alternative]])
    } else {
      sprintf("%s minus %s (%s)", tasks[1L], tasks[2L],
              if (isTRUE(res$standardized)) "z-scores" else "raw scores")
    }
  }
  out$Test <- labels
  out$p <- sprintf("%s (%s)", out$p, vapply(tests, answer_sides, ""))
  side <- vapply(tests, function(t) if (identical(t$more.extreme, "above")) "above" else "below", "")
  percent <- out[[4L]]
  out[[4L]] <- ifelse(percent == "", "", mapply(function(p, s) sub("^(\\S+)", paste("\\1", s), p),
                                                percent, side, USE.NAMES = FALSE))
  names(out)[4L] <- sub("more extreme", "more extreme, one tail", names(out)[4L], fixed = TRUE)
  if (inherits(res, "battery")) {
    if (res$adjust != "none") out[["p adjusted"]] <- format_p_number(unname(res$p.adjusted))
    out[[sprintf("Deficit at alpha = %s", format(res$alpha))]] <-
      ifelse(unname(res$p.adjusted) < res$alpha, "yes", "no")
  }
  rownames(out) <- NULL
  out
}

# How often the method errs for a patient from the control population, in
# a sentence, with the figures the help quotes from its simulations
# (data-raw/false-positives.R, covariate-false-positives.R,
# dissociation-errors.R and norms-false-positives.R).
error_rate_sentence <- function(x) {
  if (inherits(x, "battery")) {
    rate <- c(none = "9.9 % to 30.4 %", holm = "2.8 % to 4.5 %", BH = "3.5 % to 4.6 %")[[x$adjust]]
    return(sprintf(paste0("A healthy person tested on 3 to 10 tasks shows at least one deficit by ",
                          "the modified t-test in %s of simulated cases with %s (n = 20, ",
                          "correlations 0.3 and 0.7, alpha = 0.05): the count of deficits is ",
                          "judged against that (see ?battery, Error rates)."),
                   rate, adjust_text[[x$adjust]]))
  }
  if (inherits(x, "dissociation") || inherits(x, "dissociation_series")) {
    bayes <- identical(x$method, "Bayesian tests") || identical(attr(x, "method"), "bayes")
    return(sprintf(paste0("For a patient from the control population, the %s call a classical ",
                          "dissociation in %s of simulated cases at n = 5 to 20 and alpha = 0.05 ",
                          "(see ?dissociation, Error rates)."),
                   if (bayes) "Bayesian tests" else "frequentist tests",
                   if (bayes) "1.5 % to 1.7 %" else "1.5 % to 1.6 %"))
  }
  if (inherits(x, "deficit_test") && !is.null(x$case$norms)) {
    return(paste0("Against a published equation, for a patient from the normative population ",
                  "at alpha = 0.05 (one-sided), the regression t and the Bayesian test gave p ",
                  "below alpha in 4.6 % to 5.3 % of simulated cases, with normative samples of ",
                  "20 to 100 and the patient's age up to 3 SDs from their mean (see ",
                  "?norms_equation, Error rates)."))
  }
  if (inherits(x, "deficit_test")) {
    return(paste0("The test is exact: for a patient from the control population p falls below ",
                  "alpha with probability alpha", if (!is.null(x$case$covariates))
                    " (with covariates, 4.8 % to 5.3 % at alpha = 0.05 in simulations)",
                  " (see ?deficit_test, Error rates)."))
  }
  z <- isTRUE(x$standardized)
  ranges <- list(z = c(matching = "3.7 % to 5.6 %", calibrated = "4.7 % to 7.5 %",
                       standard = "5.2 % to 18.4 %"),
                 raw = c(matching = "0.5 % to 4.8 %", calibrated = "1.4 % to 5.1 %",
                         standard = "4.6 % to 5.3 %"))
  sprintf(paste0("For a patient from the control population, the test of %s with the %s prior ",
                 "gives p < 0.05 (two-sided) in %s of simulated cases at n = 4 to 50 and ",
                 "correlations from -0.5 to 0.9 (see ?bayes_diff_test, Error rates)."),
          if (z) "z-scores" else "raw scores", x$prior, ranges[[if (z) "z" else "raw"]][[x$prior]])
}

# ---- A series of patients --------------------------------------------------

# The task with the deficit in each row of a series: the task below alpha
# when one is, the larger deficit's with two (a strong dissociation), and
# "" when there is none.
series_deficit_task <- function(x, alpha = attr(x, "alpha")) {
  tasks <- sub("^z_", "", grep("^z_", names(x), value = TRUE))
  p <- cbind(x[[paste0("p_", tasks[1L])]], x[[paste0("p_", tasks[2L])]])
  z <- cbind(x[[paste0("z_", tasks[1L])]], x[[paste0("z_", tasks[2L])]])
  vapply(seq_len(nrow(x)), function(i) {
    below <- which(p[i, ] < alpha)
    if (!length(below)) return("")
    if (length(below) == 1L) return(tasks[below])
    paste("both;", tasks[which.max(abs(z[i, ]))], "larger")
  }, "")
}

# A series' verdicts counted, in a sentence.
series_summary <- function(x) {
  counts <- table(factor(x$verdict, levels = verdicts))
  counts <- counts[counts > 0]
  sprintf("%d patients: %s.", nrow(x), paste(sprintf("%s %d", names(counts), counts),
                                                collapse = ", "))
}

# A series as the page shows it: the patient, scores and z-scores to three
# digits, the p-values as format.pval() gives them, the task with the
# deficit, then the verdict.
series_shown <- function(x) {
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE, check.names = FALSE)
  p_cols <- startsWith(names(shown), "p_")
  num_cols <- vapply(shown, is.numeric, TRUE) & !p_cols
  each <- function(v, f) vapply(v, f, "")
  shown[num_cols] <- lapply(shown[num_cols], each, function(v) format(signif(v, 3L)))
  shown[p_cols] <- lapply(shown[p_cols], each, function(p) format.pval(p, digits = 3L))
  verdict <- as.character(shown$verdict)
  shown$verdict <- NULL
  cbind(data.frame(patient = rownames(x), stringsAsFactors = FALSE), shown,
        data.frame("deficit on" = series_deficit_task(x), verdict = verdict,
                   check.names = FALSE, stringsAsFactors = FALSE))
}

# A series for a CSV: the patient's id, every column, the task with the
# deficit, the patients' covariate values (`patients`) and every setting
# of the run (`settings`, a named list of single values).
series_figures <- function(x, patients = NULL, settings = list()) {
  out <- as.data.frame(unclass(x), stringsAsFactors = FALSE, check.names = FALSE)
  out$verdict <- as.character(out$verdict)
  out$deficit_on <- series_deficit_task(x)
  covs <- setdiff(attr(x, "covariates"), names(out))
  if (!is.null(patients) && length(covs)) out[covs] <- patients[rownames(x), covs, drop = FALSE]
  for (nm in names(settings)) out[[nm]] <- if (is.null(settings[[nm]])) NA else settings[[nm]]
  cbind(data.frame(patient = rownames(x), stringsAsFactors = FALSE), out)
}
