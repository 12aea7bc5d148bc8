# The answer to the question a test asks, in plain words: the sentence a
# reader takes away, the percentage of controls more extreme with its
# tail, the tests as a small table, what a verdict means, and how often the
# method errs. The app's page and report() say the same things in the same
# words.

# The tasks of a result as a reader names them.
answer_tasks <- function(x) {
  tasks <- x$case$tasks
  k <- length(x$case$scores)
  named_tasks(tasks, k)
}

answer_sides <- function(x) if (identical(x$alternative, "two.sided")) "two-sided" else "one-sided"

# The plain answer of a difference or deficit test at level `alpha`:
# "The difference is not unusual at alpha = 0.05: p = 0.085, two-sided."
answer_sentence <- function(x, alpha = 0.05) {
  if (inherits(x, "dissociation")) return(verdict_sentence(x))
  if (inherits(x, "battery")) return(paste(answer_sentences(x), collapse = " "))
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

# A battery's answer, sentence by sentence: the profile, the count of
# deficits and the pairs that dissociate.
answer_sentences <- function(x) {
  c(profile_answer(x), count_sentence(x), pairs_count_sentence(x))
}

# The battery's profile in one sentence: Hotelling's answer, or why it was
# left out.
profile_answer <- function(x) {
  if (is.null(x$profile)) {
    return(sprintf("The profile as a whole was not tested: it needs more than %d controls.",
                   length(x$tests) + length(x$case$covariates) + 1L))
  }
  p <- x$profile$p.value
  sprintf("The profile as a whole is %sunusual at alpha = %s: p %s (Hotelling's test).",
          if (p < x$alpha) "" else "not ", format(x$alpha), format_p_text(p))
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

# The tests of a result as a small table: the shown table (shown_table())
# with each test named by its tasks, each p-value with its tail and each
# percentage more extreme with its side; for a battery its deficit tests,
# their adjusted p-values and their verdicts.
tests_table <- function(res) {
  out <- shown_table(res)
  if (inherits(res, "dissociation")) {
    tests <- res$tests
    labels <- ifelse(names(tests) == "difference", "difference (z-scores)",
                     sprintf("%s: deficit (%s)", names(tests), res$deficit[names(tests)]))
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
  # (the controls' side of the patient, said of the patient: a bare "68.8%
  # below" would read as the patient's own position)
  side <- vapply(tests, function(t) {
    if (identical(t$more.extreme, "above")) "above the patient" else "below the patient"
  }, "")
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
# a sentence, from the measurements the package ships
# (inst/extdata/*.csv, made by the scripts of data-raw/ of the same names),
# so that the sentence states what the shipped measurement says.

# Every script of data-raw/ measures at this level.
measured_alpha <- 0.05

# A shipped measurement, read once a session.
measurement <- local({
  cache <- list()
  function(file) {
    if (is.null(cache[[file]])) {
      cache[[file]] <<- utils::read.csv(system.file("extdata", file, package = "kestrium",
                                                    mustWork = TRUE), stringsAsFactors = FALSE)
    }
    cache[[file]]
  }
})

# The range of measured rates as percentages, "1.5% to 1.7%", and of a
# setting's values, "5 to 20" (one value alone).
rate_range <- function(rate) {
  r <- range(100 * rate)
  if (format_percent(r[1L]) == format_percent(r[2L])) format_percent(r[1L]) else
    format_interval(r, format_percent)
}
value_range <- function(v) {
  r <- range(v)
  if (r[1L] == r[2L]) format(r[1L]) else sprintf("%s to %s", format(r[1L]), format(r[2L]))
}
value_list <- function(v) app_list(format(sort(unique(v))))
# The measurement's size: data sets per cell and the standard errors.
measured_size <- function(rows, runs = "runs") {
  sprintf("%s data sets per cell, standard error %s to %s", app_list(format_count(unique(rows[[runs]]))),
          format_number(min(rows$se), 2L), format_number(max(rows$se), 2L))
}

error_rate_sentence <- function(x) {
  kind <- check_result(x)
  s <- result_settings(x)
  switch(kind,
    battery = , battery_series = battery_error_sentence(s),
    change = , change_series = change_error_sentence(s),
    comparison = , comparison_series = comparison_error_sentence(s),
    own_mean = , own_mean_series = own_mean_error_sentence(s),
    dissociation = , dissociation_series = dissociation_error_sentence(s),
    profile = profile_error_sentence(),
    test = if (inherits(x, "deficit_test")) deficit_error_sentence(x) else difference_error_sentence(x),
    power = , power_curve = power_error_sentence(x, kind))
}

battery_error_sentence <- function(s) {
  rows <- measurement("battery-errors.csv")
  rows <- rows[rows$part == "familywise" & rows$adjust == s$adjust, , drop = FALSE]
  sprintf(paste0("A healthy person tested on %s tasks shows at least one deficit by the modified ",
                 "t-test in %s of simulated cases with %s (n = %s, correlations %s, alpha = %s; ",
                 "%s): the count of deficits is judged against that (see ?battery, Error rates)."),
          value_range(rows$k), rate_range(rows$rate), adjust_text[[s$adjust]], value_range(rows$n),
          value_list(rows$r), format(measured_alpha), measured_size(rows, "reps"))
}

dissociation_error_sentence <- function(s) {
  bayes <- identical(s$method, "bayes")
  rows <- measurement("dissociation-errors.csv")
  rows <- rows[rows$verdict == "classical dissociation" & rows$case == "from the controls" &
                 rows$method == if (bayes) "bayes" else "frequentist", , drop = FALSE]
  sprintf(paste0("For a patient from the control population, the %s call a classical ",
                 "dissociation in %s of simulated cases at n = %s and alpha = %s (population ",
                 "correlation %s; %s; see ?dissociation, Error rates)."),
          if (bayes) "Bayesian tests" else "frequentist tests", rate_range(rows$rate),
          value_range(rows$n), format(measured_alpha), value_list(rows$r), measured_size(rows))
}

profile_error_sentence <- function() {
  rows <- measurement("battery-errors.csv")
  rows <- rows[rows$part == "profile", , drop = FALSE]
  sprintf(paste0("Hotelling's test is exact: for a patient from the control population it gave ",
                 "p below alpha = %s in %s of simulated cases, with %s tasks, n = %s controls and ",
                 "up to %s covariate (%s; see ?profile_test, Error rates)."),
          format(measured_alpha), rate_range(rows$rate), value_range(rows$k), value_range(rows$n),
          max(rows$m), measured_size(rows, "reps"))
}

deficit_error_sentence <- function(x) {
  if (!is.null(x$case$norms)) {
    rows <- measurement("norms-false-positives.csv")
    rows <- rows[rows$test %in% c("regression t", "Bayesian"), , drop = FALSE]
    return(sprintf(paste0("Against a published equation, for a patient from the normative ",
                          "population at alpha = %s (one-sided), the regression t and the ",
                          "Bayesian test gave p below alpha in %s of simulated cases, with ",
                          "normative samples of %s and the patient's age up to %s SDs from their ",
                          "mean (%s; see ?norms_equation, Error rates)."),
                   format(measured_alpha), rate_range(rows$rate), value_range(rows$n),
                   max(rows$sds_from_mean_age), measured_size(rows)))
  }
  if (!is.null(x$case$covariates)) {
    rows <- measurement("covariate-false-positives.csv")
    test <- if (identical(x$test, "bayes")) "deficit, Bayesian" else "deficit, regression t"
    rows <- rows[rows$test == test, , drop = FALSE]
    return(sprintf(paste0("With covariates, for a patient from the control population at alpha ",
                          "= %s (one-sided), the test gave p below alpha in %s of simulated ",
                          "cases, with n = %s controls and %s covariates (%s; see ?deficit_test, ",
                          "Error rates)."),
                   format(measured_alpha), rate_range(rows$rate), value_list(rows$n),
                   value_list(rows$covariates), measured_size(rows)))
  }
  paste0("The test is exact: for a patient from the control population p falls below alpha ",
         "with probability alpha (see ?deficit_test, Error rates).")
}

difference_error_sentence <- function(x) {
  if (!identical(x$test, "bayes")) {
    return(paste0("The package ships no measurement of the revised standardized difference ",
                  "test's own error rate; that of the dissociation analysis, which uses it, is ",
                  "in ?dissociation, Error rates."))
  }
  z <- !isFALSE(x$standardized)
  if (!is.null(x$case$covariates)) {
    rows <- measurement("covariate-false-positives.csv")
    rows <- rows[rows$test == sprintf("%s, %s", if (z) "z-scores" else "raw", x$prior), , drop = FALSE]
    return(sprintf(paste0("With covariates, for a patient from the control population, the test ",
                          "of %s with the %s prior gives p < %s (two-sided) in %s of simulated ",
                          "cases at n = %s and %s covariates (%s; see ?bayes_diff_test, Error ",
                          "rates)."),
                   if (z) "z-scores" else "raw scores", x$prior, format(measured_alpha),
                   rate_range(rows$rate), value_list(rows$n), value_list(rows$covariates),
                   measured_size(rows)))
  }
  rows <- measurement("false-positives.csv")
  rows <- rows[rows$prior == x$prior & rows$standardized == z, , drop = FALSE]
  sprintf(paste0("For a patient from the control population, the test of %s with the %s prior ",
                 "gives p < %s (two-sided) in %s of simulated cases at n = %s and correlations ",
                 "from %s to %s (%s; see ?bayes_diff_test, Error rates)."),
          if (z) "z-scores" else "raw scores", x$prior, format(measured_alpha),
          rate_range(rows$rate), value_range(rows$n), format(min(rows$r)), format(max(rows$r)),
          measured_size(rows))
}

# A power is itself a measured rate: its own error is its Monte Carlo
# standard error.
power_error_sentence <- function(x, kind) {
  se <- if (kind == "power_curve") x$mc.se else x$mc.se
  if (all(se == 0)) return("The power is exact (closed form): it has no Monte Carlo error.")
  sprintf(paste0("The power is estimated by simulation: its Monte Carlo standard error is %s ",
                 "(the power's own binomial error; more simulated data sets make it smaller)."),
          if (length(se) == 1L) format_percent(100 * se) else
            format_interval(100 * range(se[se > 0]), format_percent))
}

# ---- A series of patients --------------------------------------------------

# The two tasks of a series.
series_tasks <- function(x) sub("^z_", "", grep("^z_", names(x), value = TRUE))

# The task with the deficit in each row of a series: the task below alpha
# when one is; with two, "both", and the larger deficit's (in its
# direction) only when the difference is unusual (a strong dissociation);
# "" when there is none.
series_deficit_task <- function(x, alpha = attr(x, "alpha")) {
  tasks <- series_tasks(x)
  p <- cbind(x[[paste0("p_", tasks[1L])]], x[[paste0("p_", tasks[2L])]])
  z <- cbind(x[[paste0("z_", tasks[1L])]], x[[paste0("z_", tasks[2L])]])
  deficit <- attr(x, "deficit")
  if (is.null(deficit)) deficit <- c("lower", "lower")
  vapply(seq_len(nrow(x)), function(i) {
    carrier <- deficit_carrier(tasks, unname(deficit), p[i, ], z[i, ], alpha)
    if (is.na(carrier)) return("")
    if (sum(p[i, ] < alpha) == 1L) return(carrier)
    if (!isTRUE(x$p_difference[i] < alpha)) return("both")
    paste("both;", carrier, "larger")
  }, "")
}

# A series' verdicts counted, in a sentence.
series_summary <- function(x) {
  counts <- table(factor(x$verdict, levels = verdicts))
  counts <- counts[counts > 0]
  sprintf("%d patient%s: %s.", nrow(x), if (nrow(x) == 1L) "" else "s", paste(sprintf("%s %d", names(counts), counts),
                                                collapse = ", "))
}

# A series as the page shows it: the patient, the scores and z-scores, the
# p-values (through the formatters, each with its sides), the task with the
# deficit and the verdict, under names for people.
series_shown <- function(x) {
  tasks <- series_tasks(x)
  out <- data.frame(patient = rownames(x), stringsAsFactors = FALSE)
  for (t in tasks) out[[sprintf("%s: score", t)]] <- format_number(x[[t]])
  for (t in tasks) out[[sprintf("%s: z", t)]] <- format_number(x[[paste0("z_", t)]])
  for (t in tasks) {
    out[[sprintf("%s: p (deficit, one-sided)", t)]] <- format_p_number(x[[paste0("p_", t)]])
  }
  out[["difference: p (two-sided)"]] <- format_p_number(x$p_difference)
  out[["deficit on"]] <- series_deficit_task(x)
  out$verdict <- ifelse(is.na(x$verdict), "no verdict", as.character(x$verdict))
  out[] <- lapply(out, function(v) ifelse(v == "NA", "", v))
  out
}

# A series of batteries as the page shows it, under names for people.
battery_series_shown <- function(x) {
  tasks <- sub("^p_", "", setdiff(grep("^p_", names(x), value = TRUE), "p_profile"))
  adjusted <- !identical(attr(x, "adjust"), "none")
  out <- data.frame(patient = rownames(x), stringsAsFactors = FALSE)
  for (t in tasks) {
    out[[sprintf("%s: p%s", t, if (adjusted) " adjusted" else "")]] <-
      format_p_number(x[[paste0("p_", t)]])
  }
  out[["profile: F"]] <- format_number(x$F_profile)
  out[["profile: p"]] <- format_p_number(x$p_profile)
  out$deficits <- format_count(x$deficits)
  out[["healthy with as many deficits (Monte Carlo SE)"]] <-
    sprintf("%s (%s)", format_percent(x$at_least), format_percent(x$at_least.se))
  out[["pairs that dissociate"]] <- format_count(x$dissociations)
  out
}

# A series for a CSV: a dissociation series with the patient's id, every
# column, the task with the deficit, the patients' covariate values
# (`patients`) and every setting of the run (`settings`, a named list of
# single values); any other series as its table.
series_figures <- function(x, patients = NULL, settings = list()) UseMethod("series_figures")

series_figures.default <- function(x, patients = NULL, settings = list()) as.data.frame(x)

series_figures.dissociation_series <- function(x, patients = NULL, settings = list()) {
  out <- as.data.frame(unclass(x), stringsAsFactors = FALSE, check.names = FALSE)
  out$verdict <- as.character(out$verdict)
  out$deficit_on <- series_deficit_task(x)
  covs <- setdiff(attr(x, "covariates"), names(out))
  if (!is.null(patients) && length(covs)) out[covs] <- patients[rownames(x), covs, drop = FALSE]
  for (nm in names(settings)) out[[nm]] <- if (is.null(settings[[nm]])) NA else settings[[nm]]
  cbind(data.frame(patient = rownames(x), stringsAsFactors = FALSE), out)
}
