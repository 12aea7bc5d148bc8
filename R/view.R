# One view of every result: what print, reporting_sentence(), report() and
# the app show of it, built once, in parts. result_view() knows each class;
# its readers know none.
#
# The parts: `answer` (the plain answer), `verdict` (a verdict's name, when
# the answer is one), `lead` and `meaning`, `notes` (every note that
# changes the reading), `table` (the shown table) and `tables` (further
# tables, named), `plot` (a function that draws every panel, or NULL and
# the reason in `no_plot`) with `panels` (one function per figure) and
# `captions` (what a panel's marks mean, one per panel, "" for none),
# `sentence` (the reporting sentence, one per patient of a series),
# `controls` (text and table), `settings` (a table of two columns) and
# `errors` (how often the method errs). For print: `title`, `data` and
# `header` (lines under the data line), and for a power result `fields`
# (print.power.htest's).

# The kind of result, or NULL for what the package does not return.
view_kind <- function(x) {
  if (inherits(x, "case_comparison_series")) return("comparison_series")
  if (inherits(x, "case_comparison")) return("comparison")
  if (inherits(x, "dissociation_series")) return("dissociation_series")
  if (inherits(x, "battery_series")) return("battery_series")
  if (inherits(x, "change_series")) return("change_series")
  if (inherits(x, "change_test")) return("change")
  if (inherits(x, "own_mean_series")) return("own_mean_series")
  if (inherits(x, "own_mean_test")) return("own_mean")
  if (inherits(x, "power_curve")) return("power_curve")
  if (inherits(x, "kestrium_power")) return("power")
  if (inherits(x, "dissociation")) return("dissociation")
  if (inherits(x, "battery")) return("battery")
  if (inherits(x, "profile_test")) return("profile")
  if (inherits(x, "kestrium_test")) return("test")
  NULL
}

result_functions <- paste("deficit_test(), bayes_diff_test(), profile_test(), dissociation(),",
                          "battery(), change_test(), case_comparison(), own_mean_test() or a power function")

check_result <- function(x, arg = "x") {
  kind <- view_kind(x)
  if (is.null(kind)) {
    stop(sprintf("`%s` must be a result of %s, not %s.", arg, result_functions, describe(x)),
         call. = FALSE)
  }
  kind
}

# A generic that does not apply to a class: one line naming the class and
# what to use instead.
not_applicable <- function(x, generic, instead) {
  stop(sprintf("%s() does not apply to a result of class \"%s\": %s.", generic, class(x)[1L],
               instead), call. = FALSE)
}

# ---- Settings ----------------------------------------------------------------

# The codes a result's settings are read in. A composite result that holds
# them (`x$settings`, or a series' attribute "settings") is read first;
# what it lacks comes from the result's own fields.
setting_codes <- c("method", "prior", "alpha", "adjust", "conf.level", "nsim", "drawn",
                   "deficit", "covariates", "alternative", "bayes_deficits", "bayes_difference",
                   "datasets")

# The settings of any result as codes: `method` ("bayes" or
# "frequentist"), `prior`, `alpha`, `adjust`, `conf.level`, `nsim` (draws
# per Bayesian test), `drawn` (whether any test drew), `deficit`,
# `covariates`, `alternative`, which tests were Bayesian
# (`bayes_deficits`, `bayes_difference`), the simulated data sets of a
# power (`datasets`), and `kind` and `test` for the words.
result_settings <- function(x) {
  kind <- check_result(x)
  s <- switch(kind,
    test = , profile = test_settings(x),
    dissociation = {
      tests <- x$tests
      bayes <- vapply(tests, function(t) identical(t$test, "bayes"), logical(1))
      list(method = method_code(x$method), prior = x$prior, alpha = x$alpha,
           conf.level = tests[[1L]]$conf.level,
           nsim = if (any(bayes)) tests[[which(bayes)[1L]]]$nsim, deficit = x$deficit,
           covariates = x$case$covariates, bayes_deficits = bayes[[1L]],
           bayes_difference = bayes[[3L]])
    },
    dissociation_series = list(
      method = method_code(attr(x, "method")), prior = attr(x, "prior"), alpha = attr(x, "alpha"),
      nsim = attr(x, "nsim"), deficit = attr(x, "deficit"), covariates = attr(x, "covariates"),
      bayes_deficits = identical(method_code(attr(x, "method")), "bayes"),
      bayes_difference = !is.null(attr(x, "prior"))),
    battery = list(
      method = method_code(x$method), prior = x$prior, alpha = x$alpha, adjust = x$adjust,
      conf.level = x$conf.level, nsim = x$nsim, deficit = x$deficit,
      covariates = x$case$covariates, bayes_deficits = identical(x$tests[[1L]]$test, "bayes"),
      bayes_difference = !is.null(x$prior), drawn = TRUE),
    battery_series = list(
      method = method_code(attr(x, "method")), prior = attr(x, "prior"), alpha = attr(x, "alpha"),
      adjust = attr(x, "adjust"), nsim = attr(x, "nsim"), covariates = attr(x, "covariates"),
      bayes_deficits = identical(method_code(attr(x, "method")), "bayes"),
      bayes_difference = !is.null(attr(x, "prior")), drawn = TRUE),
    change = list(method = method_code(x$settings$method), alpha = x$alpha, adjust = x$adjust,
                  conf.level = x$conf.level, deficit = x$deficit),
    change_series = list(method = method_code(attr(x, "method")), alpha = attr(x, "alpha"),
                         adjust = attr(x, "adjust"), covariates = attr(x, "covariates")),
    comparison = c(result_settings(x$a)[c("method", "prior", "alpha", "conf.level", "deficit",
                                          "covariates", "bayes_deficits", "bayes_difference")],
                   list(nsim = x$settings$nsim, drawn = x$settings$drawn,
                        standardized = x$standardized)),
    comparison_series = {
      inner <- result_settings(attr(x, "series"))
      inner[c("kind", "series")] <- NULL
      c(inner[setdiff(names(inner), c("nsim", "drawn"))],
        list(standardized = attr(x, "standardized")))
    },
    own_mean = list(method = x$settings$method, alpha = x$alpha, adjust = x$adjust,
                    conf.level = x$conf.level, nsim = x$nsim, deficit = x$deficit, drawn = TRUE,
                    standardized = x$standardized),
    own_mean_series = list(method = attr(x, "method"), alpha = attr(x, "alpha"),
                           adjust = attr(x, "adjust"), nsim = attr(x, "nsim"),
                           covariates = attr(x, "covariates"), drawn = TRUE,
                           standardized = attr(x, "standardized")),
    power = power_settings(x),
    power_curve = list(
      method = if (grepl("Bayesian", attr(x, "method"))) "bayes" else "frequentist",
      alpha = attr(x, "alpha"), drawn = any(x$mc.se > 0)))
  given <- if (is.data.frame(x)) attr(x, "settings") else x$settings
  if (is.list(given)) {
    for (nm in intersect(names(given), setting_codes)) {
      v <- given[[nm]]
      if (length(v) && !all(is.na(v))) s[[nm]] <- if (nm == "method") method_code(v) else v
    }
  }
  s$kind <- if (kind == "dissociation_series") "dissociation" else
    if (kind == "battery_series") "battery" else if (kind == "change_series") "change" else
      if (kind == "comparison_series") "comparison" else if (kind == "own_mean_series") "own_mean" else kind
  s$series <- kind %in% c("dissociation_series", "battery_series", "change_series",
                          "comparison_series", "own_mean_series")
  if (kind %in% c("comparison", "comparison_series")) s$standardized <- given$standardized
  if (is.null(s$drawn)) s$drawn <- isTRUE(s$bayes_deficits) || isTRUE(s$bayes_difference)
  if (!s$drawn) s$nsim <- NULL
  s
}

# "bayes" or "frequentist" from a code or from a label.
method_code <- function(method) {
  if (is.null(method)) return(NULL)
  if (identical(method, "bayes") || identical(method, "Bayesian tests")) "bayes" else "frequentist"
}

test_settings <- function(x) {
  bayes <- identical(x$test, "bayes")
  kind <- if (inherits(x, "profile_test")) "profile" else
    if (inherits(x, "deficit_test")) "deficit" else "difference"
  list(method = if (bayes) "bayes" else "frequentist", prior = x$prior,
       conf.level = x$conf.level, nsim = if (bayes || kind == "profile") x$nsim,
       drawn = bayes || kind == "profile", covariates = x$case$covariates,
       alternative = x$alternative, test = x$test, analysis = kind,
       standardized = x$standardized, norms = !is.null(x$case$norms),
       bayes_deficits = kind == "deficit" && bayes, bayes_difference = kind == "difference" && bayes)
}

power_settings <- function(x) {
  bayes <- identical(x$test, "bayes") || inherits(x, "bayes_diff_power") ||
    (inherits(x, "dissociation_power") && !is.null(x$draws))
  simulated <- !identical(x$mc.se, 0)
  analysis <- if (inherits(x, "profile_power")) "profile" else
    if (inherits(x, "dissociation_power")) "dissociation" else
      if (inherits(x, "bayes_diff_power")) "difference" else
        if (inherits(x, "change_power")) "change" else "deficit"
  list(method = if (bayes) "bayes" else "frequentist", prior = x$prior, alpha = x$alpha,
       nsim = x$draws, datasets = if (simulated) x$nsim, drawn = simulated,
       deficit = x$deficit,
       alternative = if (analysis == "profile") "greater" else x$alternative,
       analysis = analysis, test = x$test, standardized = x$standardized)
}

# The method in words, from the settings' codes: the one place that names
# it, and says which test was Bayesian when the frequentist tests needed a
# Bayesian one.
method_label <- function(s) {
  if (s$kind == "change") {
    return(if (identical(s$method, "bayes")) "Bayesian tests of change" else
      "regression t-tests of change")
  }
  if (s$kind == "own_mean") {
    return(if (identical(s$method, "bayes")) "Bayesian tests of the deviations" else
      "modified t-tests of the deviations")
  }
  if (s$kind %in% c("dissociation", "battery", "comparison")) {
    if (identical(s$method, "bayes")) return("Bayesian tests")
    if (isTRUE(s$bayes_difference)) {
      return(if (s$kind == "battery") "frequentist deficit tests and Bayesian difference tests of the pairs" else
        "frequentist deficit tests and the Bayesian difference test")
    }
    return("frequentist tests")
  }
  if (s$kind %in% c("power", "power_curve")) {
    return(if (identical(s$method, "bayes")) "Bayesian tests, by simulation" else
      if (isTRUE(s$drawn)) "frequentist tests, by simulation" else "closed form")
  }
  switch(s$analysis,
    profile = "Hotelling's test for a single case",
    deficit = if (identical(s$test, "bayes")) "Bayesian test for a deficit" else
      if (length(s$covariates)) "regression t-test for a single case" else
        "modified t-test for a single case",
    difference = if (identical(s$test, "bayes")) {
      sprintf("Bayesian test for a difference between two %s",
              if (isFALSE(s$standardized)) "raw scores" else "z-scores")
    } else "revised standardized difference test")
}

prior_words <- function(prior) if (is.null(prior)) "none" else prior_text[[prior]]

adjust_text <- c(none = "no adjustment", holm = "Holm's adjustment",
                 BH = "Benjamini and Hochberg's adjustment")

# A test's sides in a word: "two-sided", "one-sided".
sides_word <- function(alternative) if (identical(alternative, "two.sided")) "two-sided" else "one-sided"

# The alternative in words, for every kind of result.
alternative_words <- function(s, tasks = NULL) {
  alt <- s$alternative
  two <- named_tasks(tasks, 2L)
  if (s$kind %in% c("dissociation", "battery", "comparison") ||
      (s$kind == "power" && identical(s$analysis, "dissociation"))) {
    deficit <- s$deficit
    directions <- if (is.null(deficit) || all(deficit == "lower")) {
      "a lower score is the impaired one"
    } else if (all(deficit == "higher")) {
      "a higher score is the impaired one"
    } else if (!is.null(names(deficit))) {
      paste(sprintf("%s on %s", ifelse(deficit == "lower", "lower", "higher"), names(deficit)),
            collapse = ", ")
    } else {
      paste(sprintf("%s on task %d", deficit, seq_along(deficit)), collapse = ", ")
    }
    return(sprintf("one-sided deficit tests (%s), two-sided difference test%s", directions,
                   if (s$kind == "battery") "s of the pairs" else
                     if (s$kind == "comparison") "s, two-sided between-patient test" else ""))
  }
  if (s$kind == "change") {
    return("one-sided: a change beyond the healthy people's with the same first score")
  }
  if (s$kind == "own_mean") {
    return("one-sided: a task's deviation from the own mean beyond healthy people's, on the deficit's side")
  }
  analysis <- s$analysis
  if (is.null(alt) && !identical(analysis, "profile")) return("not recorded with a power curve")
  if (identical(analysis, "profile")) return("one-sided: a profile more unusual than a control's")
  if (identical(analysis, "change")) {
    return(switch(alt, less = "one-sided: a decline beyond the healthy people's with the same first score",
                  greater = "one-sided: a rise beyond the healthy people's with the same first score",
                  "two-sided: a change beyond the healthy people's in either direction"))
  }
  if (identical(analysis, "deficit")) {
    return(switch(alt, less = "one-sided: a score lower than the controls' (a deficit)",
                  greater = "one-sided: a score higher than the controls'",
                  "two-sided: a score unusual in either direction"))
  }
  switch(alt,
         less = sprintf("one-sided: %s minus %s lower than in the controls", two[1L], two[2L]),
         greater = sprintf("one-sided: %s minus %s higher than in the controls", two[1L], two[2L]),
         "two-sided: a difference unusual in either direction")
}

# The draws in words: how many, and for what.
draws_words <- function(s) {
  if (!isTRUE(s$drawn)) return("none (closed form)")
  if (is.null(s$nsim)) return("none per test (the data sets are drawn)")
  what <- switch(s$kind,
    dissociation = if (isTRUE(s$bayes_deficits)) "per test" else "for the difference test",
    battery = if (isTRUE(s$bayes_deficits)) "per Bayesian test and for the profile" else
      if (isTRUE(s$bayes_difference)) "per difference test and for the profile" else
        "for the profile's interval and the count of deficits",
    profile = "for the profile's credible interval",
    power = "per simulated test",
    change = "per Bayesian test and for the count of unusual changes",
    comparison = "per Bayesian test",
    own_mean = "for the deviations and for the count of abnormal deviations",
    "")
  trimws(paste(format_count(s$nsim), what))
}

# Every setting of a run, as a table of two columns (`setting`, `value`).
# `seed` is the one given to set.seed() before the run, when it is known.
settings_table <- function(s, seed = NULL, tasks = NULL) {
  level <- if (!is.null(s$conf.level)) paste0(format(100 * s$conf.level), "%") else
    if (s$series) "none: a series keeps only the p-values" else "none"
  seed_text <- if (!is.null(seed) && !is.na(seed)) format(seed) else
    if (!isTRUE(s$drawn)) "none needed: nothing was drawn" else
      "not recorded: the result cannot be reproduced"
  rows <- list(
    c("Method", method_label(s)),
    c("Prior", prior_words(s$prior)),
    c("Alternative", alternative_words(s, tasks)),
    if (!is.null(s$alpha)) c("Significance level (alpha)", format(s$alpha)),
    c("Interval level", level),
    if (!is.null(s$adjust)) c("Adjustment", adjust_text[[s$adjust]]),
    if (!is.null(s$datasets)) c("Simulated data sets", format_count(s$datasets)),
    c("Monte Carlo draws", draws_words(s)),
    c("Random seed", seed_text),
    c("Covariates", if (length(s$covariates)) app_list(s$covariates) else "none"),
    c("Package", sprintf("kestrium %s, %s", utils::packageVersion("kestrium"), R.version.string))
  )
  out <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(out) <- c("setting", "value")
  out
}

# The notes the settings imply: a test that the method could not give,
# and a task whose scale is reversed.
settings_notes <- function(s, tasks = NULL, said = NULL) {
  notes <- NULL
  if (s$kind %in% c("dissociation", "battery", "comparison") && identical(s$method, "frequentist") &&
      isTRUE(s$bayes_difference) && !any(grepl("no form with covariates", said, fixed = TRUE))) {
    notes <- paste0("The revised standardized difference test has no form with covariates: ",
                    "with covariates (or published equations) the frequentist ",
                    if (s$kind == "battery") "pairs' differences are" else "difference is",
                    " tested by the Bayesian test, with ", format_count(s$nsim),
                    " Monte Carlo draws.")
  }
  d <- s$deficit
  if (length(unique(d)) > 1L && !any(grepl("reversed", said, fixed = TRUE))) {
    higher <- if (!is.null(names(d))) names(d)[d == "higher"] else
      if (length(tasks) == length(d)) tasks[d == "higher"] else paste("task", which(d == "higher"))
    notes <- c(notes, sprintf(paste("A \"higher\" deficit reverses the task: the difference is",
                                    "taken with %s reversed, so that on both tasks a lower score",
                                    "is the impaired one."), paste(higher, collapse = ", ")))
  }
  notes
}

# ---- The view ----------------------------------------------------------------

#' @noRd
result_view <- function(x, alpha = NULL, seed = NULL, digits = 3L) {
  kind <- check_result(x)
  s <- result_settings(x)
  v <- switch(kind,
              test = view_test(x, s, alpha, digits),
              profile = view_profile(x, s, alpha, digits),
              dissociation = view_dissociation(x, s, digits),
              dissociation_series = view_dissociation_series(x, s),
              battery = view_battery(x, s, digits),
              battery_series = view_battery_series(x, s),
              change = view_change(x, s, digits),
              change_series = view_change_series(x, s),
              comparison = view_case_comparison(x, s, digits),
              comparison_series = view_case_comparison_series(x, s),
              own_mean = view_own_mean(x, s, digits),
              own_mean_series = view_own_mean_series(x, s),
              power = view_power(x, s),
              power_curve = view_power_curve(x, s))
  if (kind %in% c("test", "profile")) s$alpha <- v$alpha
  tasks <- v$tasks
  v$kind <- kind
  v$notes <- unique(c(v$notes, settings_notes(s, tasks, v$notes), attr(x, "notes")))
  v$settings <- settings_table(s, seed, tasks)
  v$errors <- error_rate_sentence(x)
  if (is.null(v$panels)) v$panels <- list()
  if (length(v$captions) != length(v$panels)) v$captions <- rep("", length(v$panels))
  v$plot <- if (length(v$panels)) {
    panels <- v$panels
    function() {
      for (p in panels) p()
      invisible(x)
    }
  }
  v
}

# The parts every view has, empty.
new_view <- function(...) {
  v <- list(title = "", data = NULL, header = NULL, answer = "", verdict = NULL, lead = "",
            meaning = "", notes = NULL, table = NULL, tables = list(), fields = NULL,
            panels = NULL, no_plot = NULL, sentence = "",
            controls = list(text = "", table = NULL))
  parts <- list(...)
  v[names(parts)] <- parts
  v
}

view_test <- function(x, s, alpha, digits) {
  if (is.null(alpha)) alpha <- 0.05
  panels <- NULL
  no_plot <- NULL
  if (identical(x$test, "bayes") && !is.null(x$effect.draws)) {
    panels <- list(function() plot(x, main = paste("Where the percentage of controls more",
                                                   "extreme than the patient could lie"),
                                   ylab = "How plausible (relative)"))
  } else {
    no_plot <- if (identical(x$test, "bayes")) {
      "The posterior draws were not kept (keep.draws = FALSE): there is nothing to plot."
    } else {
      "A classical test has no posterior to plot: its interval is in the table."
    }
  }
  between <- inherits(x, "between_test")
  new_view(title = x$method, data = x$data.name,
           answer = if (between) between_answer(x, alpha) else answer_sentence(x, alpha),
           lead = if (between) between_lead(x) else
             if ("% more extreme" %in% names(x$estimate)) result_sentence(x) else "",
           notes = x$note, table = tests_table(x), panels = panels,
           no_plot = no_plot,
           sentence = if (between) between_sentence(x, digits) else test_sentence(x, digits),
           controls = controls_of(x$case, answer_tasks(x)), alpha = alpha,
           tasks = answer_tasks(x))
}

view_profile <- function(x, s, alpha, digits) {
  if (is.null(alpha)) alpha <- 0.05
  p <- x$p.value
  answer <- sprintf("The profile as a whole is %sunusual at alpha = %s: p %s (Hotelling's test).",
                    if (p < alpha) "" else "not ", format(alpha), format_p_text(p))
  tab <- data.frame(Test = sprintf("profile of %d tasks (Hotelling's F)", length(x$case$scores)),
                    F = sprintf("F(%d, %d) = %s", as.integer(x$parameter[1L]),
                                as.integer(x$parameter[2L]), format_number(x$statistic)),
                    p = sprintf("%s (one-sided)", format_p_number(p)),
                    check.names = FALSE, stringsAsFactors = FALSE)
  level <- format(100 * x$conf.level)
  tab[[sprintf("%% of controls more unusual (%s%% confidence interval)", level)]] <-
    format_interval(x$conf.int, format_percent)
  tab[[sprintf("Posterior median (%s%% credible interval)", level)]] <-
    sprintf("%s (%s)", format_percent(x$estimate[[1L]]), format_interval(x$cred.int, format_percent))
  new_view(title = x$method, data = x$data.name, answer = answer, lead = profile_sentence(x),
           notes = x$note, table = tab, panels = list(function() plot(x)),
           sentence = profile_reporting_sentence(x, digits),
           controls = controls_of(x$case, x$case$tasks), alpha = alpha, tasks = x$case$tasks)
}

view_dissociation <- function(x, s, digits) {
  tasks <- names(x$tests)[1:2]
  new_view(title = sprintf("Dissociation analysis (%s)", method_label(s)), data = x$data.name,
           header = if (!is.null(x$prior)) {
             paste("prior of the difference test:", prior_words(x$prior))
           },
           answer = verdict_sentence(x), verdict = x$verdict,
           meaning = verdict_explanation(x$verdict), notes = x$note, table = tests_table(x),
           panels = list(function() plot(x)), sentence = dissociation_sentence(x, s, digits),
           controls = controls_of(x$case, tasks), tasks = tasks)
}

view_battery <- function(x, s, digits) {
  tasks <- names(x$tests)
  d <- x$pairs[x$pairs$verdict %in% dissociating, , drop = FALSE]
  tables <- list()
  if (nrow(d)) {
    pairs <- data.frame(Pair = sprintf("%s - %s", d$task1, d$task2),
                        Verdict = as.character(d$verdict),
                        p = format_p_number(if (x$adjust == "none") d$p.value else d$p.adjusted),
                        stringsAsFactors = FALSE)
    if (x$adjust != "none") names(pairs)[3L] <- "p adjusted"
    tables[[sprintf("Pairs that dissociate (%d of %d)", nrow(d), nrow(x$pairs))]] <- pairs
  }
  if (!is.null(x$own_mean)) tables[["Deviations from the own mean (z-scores)"]] <- battery_own_mean_table(x)
  new_view(title = sprintf("Battery of %d tasks (%s, %s)", length(tasks), method_label(s),
                           adjust_text[[x$adjust]]),
           data = x$data.name,
           header = if (!is.null(x$prior)) {
             paste("prior of the difference tests:", prior_words(x$prior))
           },
           answer = answer_sentences(x), lead = if (is.null(x$profile)) "" else profile_line(x$profile), meaning = pairs_line(x),
           notes = x$note, table = tests_table(x), tables = tables,
           panels = list(function() plot(x, which = "profile"),
                         function() plot(x, which = "pairs")),
           captions = c("", sprintf(paste("Each cell is a pair of tasks, in the colour of its",
                                          "verdict; the number in it is the p-value of the",
                                          "pair's difference test%s (two-sided), where the cell",
                                          "is large enough to print it."),
                                    if (x$adjust == "none") "" else
                                      sprintf(", after %s", adjust_text[[x$adjust]]))),
           sentence = battery_sentence(x, s, digits), controls = controls_of(x$case, tasks),
           tasks = tasks)
}

view_dissociation_series <- function(x, s) {
  tasks <- series_tasks(x)
  pairs <- attr(x, "pairs")
  reasons <- series_reasons(x)
  gone <- which(!is.na(reasons))
  present <- unique(as.character(x$verdict[!is.na(x$verdict)]))
  new_view(title = sprintf("Dissociation analysis of %d patient%s (%s)", nrow(x),
                         if (nrow(x) == 1L) "" else "s", method_label(s)),
           header = sprintf("alpha = %s%s", format(s$alpha),
                            if (is.null(s$prior)) "" else
                              paste0("; prior of the difference test: ", prior_words(s$prior))),
           answer = c(series_summary(x), if (!is.null(pairs)) pairs_answer(pairs)),
           meaning = paste(verdict_explanation(verdicts[verdicts %in% present]), collapse = " "),
           notes = sprintf("%s: no verdict, %s.", rownames(x)[gone], reasons[gone]),
           table = series_shown(x),
           tables = if (!is.null(pairs) && nrow(pairs)) {
             list("Pairs of patients with opposite dissociations" = comparison_series_shown(pairs))
           } else list(),
           panels = list(function() plot(x)),
           sentence = series_sentences(x, s),
           controls = series_controls(x, tasks), tasks = tasks)
}

view_battery_series <- function(x, s) {
  tasks <- sub("^p_", "", setdiff(grep("^p_", names(x), value = TRUE), "p_profile"))
  unusual <- sum(x$p_profile < s$alpha)
  answer <- sprintf(paste0("%d patient", if (nrow(x) == 1L) "" else "s",
                           ": %d with a profile unusual as a whole (Hotelling's test), ",
                           "%d with at least one deficit, %d with at least one pair of tasks ",
                           "that dissociates."),
                    nrow(x), unusual, sum(x$deficits > 0), sum(x$dissociations > 0))
  new_view(title = sprintf("Batteries of %d patient%s (%s, %s, alpha = %s)", nrow(x),
                           if (nrow(x) == 1L) "" else "s",
                           method_label(s), adjust_text[[s$adjust]], format(s$alpha)),
           answer = answer, table = battery_series_shown(x),
           panels = list(function() plot(x)), sentence = battery_series_sentences(x),
           controls = series_controls(x, tasks), tasks = tasks)
}

view_power <- function(x, s) {
  fields <- power_fields(x)
  note <- x$note
  if (!is.null(x$refused) && x$refused > 0) {
    note <- paste0(note, "; ", x$refused, " refused samples",
                   if (inherits(x, "dissociation_power")) ", without a verdict" else "")
  }
  tab <- data.frame(quantity = names(fields),
                    value = vapply(fields, function(v) paste(format(v), collapse = ", "), ""),
                    stringsAsFactors = FALSE, row.names = NULL)
  tables <- list()
  if (inherits(x, "dissociation_power")) {
    verdict_tab <- x$verdicts
    tables$Verdicts <- data.frame(verdict = verdict_tab$verdict,
                                  probability = format_number(verdict_tab$probability, 3L),
                                  mc.se = format_number(verdict_tab$mc.se, 2L),
                                  stringsAsFactors = FALSE)
  }
  new_view(title = x$method, answer = power_answer(x), notes = note, table = tab,
           tables = tables, fields = fields, panels = list(function() plot(x)),
           sentence = power_sentence(x))
}

view_power_curve <- function(x, s) {
  shown <- data.frame(n = x$n, case = x$case, power = format_number(x$power, 4L),
                      mc.se = format_number(x$mc.se, 2L), stringsAsFactors = FALSE)
  title <- if (is.null(attr(x, "method"))) "Power curve" else
    sprintf("%s, alpha = %s", attr(x, "method"), format(attr(x, "alpha")))
  new_view(title = title, answer = sprintf("Power from %s to %s over %d points.",
                                           format_percent(100 * min(x$power)),
                                           format_percent(100 * max(x$power)), nrow(x)),
           table = shown, panels = list(function() plot(x)), sentence = power_curve_sentence(x))
}

# What print.power.htest shows of a power result.
power_fields <- function(x) {
  keep <- if (inherits(x, "profile_power")) {
    c("n", "k", "delta", "distance", "alpha", if (!is.null(x$target)) "target", "power")
  } else if (inherits(x, "dissociation_power")) {
    c("n", "case", "r", "alpha", "deficit", "nsim", "draws", "verdict", "power", "mc.se")
  } else if (inherits(x, "bayes_diff_power")) {
    c("n", "case", "mean", "sd", "r", "standardized", "prior", "alternative", "alpha", "nsim",
      "draws", "power", "mc.se")
  } else {
    c("n", "case", "alpha", "alternative", if (!is.null(x$target)) "target", "power",
      if (identical(x$test, "bayes")) c("mc.se", "nsim", "draws"))
  }
  shown <- x[keep]
  shown <- shown[!vapply(shown, is.null, logical(1)) | names(shown) == "case"]
  if ("case" %in% keep && is.null(x$case)) shown$case <- "drawn from the control population"
  rename <- c(draws = "posterior draws", target = "power wanted", distance = "delta' R^-1 delta")
  hit <- names(shown) %in% names(rename)
  names(shown)[hit] <- rename[names(shown)[hit]]
  shown
}

power_answer <- function(x) {
  sprintf("Power %s%s at n = %d controls and alpha = %s.", format_percent(100 * x$power),
          if (x$mc.se > 0) sprintf(" (Monte Carlo SE %s)", format_percent(100 * x$mc.se)) else
            " (exact)", as.integer(x$n), format(x$alpha))
}

# ---- The controls ------------------------------------------------------------

# The controls of a result, in a sentence and a table: their number, means
# (expected scores at the patient's covariates) and SDs, correlations and
# covariates.
controls_of <- function(cs, tasks) {
  cor_text <- if (!is.null(cs$cor) && nrow(cs$cor) > 2L) {
    r <- cs$cor[upper.tri(cs$cor)]
    sprintf("correlations between the tasks from %s to %s", formatC(min(r), digits = 2L, format = "f"),
            formatC(max(r), digits = 2L, format = "f"))
  }
  text <- if (length(cs$scores) > 2L) {
    sprintf("%s%s%s.", sub("^(.)", "\\U\\1", controls_text(cs), perl = TRUE),
            if (is.null(cor_text)) "" else paste(":", cor_text),
            if (length(cs$covariates)) sprintf("; conditional on %s", app_list(cs$covariates)) else "")
  } else {
    sprintf("%s: %s%s.", sub("^(.)", "\\U\\1", controls_text(cs), perl = TRUE), stats_text(cs),
            if (length(cs$covariates)) sprintf("; covariates %s", app_list(cs$covariates)) else "")
  }
  list(text = text, table = controls_table(cs, tasks))
}

# The tasks, the patient's scores and the controls' statistics on them.
controls_table <- function(cs, tasks) {
  covs <- cs$covariates
  out <- data.frame(measure = tasks, patient = cs$scores, "controls' mean" = cs$mean,
                    "controls' SD" = cs$sd, check.names = FALSE, stringsAsFactors = FALSE)
  if (length(covs)) {
    names(out)[3:4] <- c("expected at the patient's covariates", "residual SD")
    out <- rbind(out, data.frame(measure = covs, patient = unlist(cs$cov_values),
                                 "expected at the patient's covariates" = NA, "residual SD" = NA,
                                 check.names = FALSE, stringsAsFactors = FALSE))
  }
  out[-1] <- lapply(out[-1], function(v) ifelse(is.na(v), "", num(v)))
  out
}

# A series' controls, when the series carries them (attribute "controls":
# n, tasks, mean, sd, r and covariates, the covariates' means and SDs
# among them).
series_controls <- function(x, tasks) {
  cs <- attr(x, "controls")
  given <- attr(x, "settings")
  if (is.null(cs) && is.list(given)) cs <- given$controls
  if (is.null(cs)) {
    return(list(text = paste("Each patient against the same controls; the series does not keep",
                             "their statistics, which each patient's own result gives."),
                table = NULL))
  }
  names <- c(tasks, cs$covariates)
  r <- cs$r
  text <- sprintf("Each patient against the same %d controls%s%s.", as.integer(cs$n),
                  if (!is.null(r) && length(r) == 1L) {
                    sprintf(" (correlation of the tasks r = %s)", formatC(r, digits = 2L, format = "f"))
                  } else if (is.matrix(r) && nrow(r) >= 2L) {
                    sprintf(" (correlation of the tasks r = %s)",
                            formatC(r[1L, 2L], digits = 2L, format = "f"))
                  } else "",
                  if (length(cs$covariates)) sprintf(", conditional on %s", app_list(cs$covariates)) else "")
  table <- data.frame(measure = names, "controls' mean" = num(cs$mean[seq_along(names)]),
                      "controls' SD" = num(cs$sd[seq_along(names)]), check.names = FALSE,
                      stringsAsFactors = FALSE)
  list(text = text, table = table)
}

# The controls of a series from what the analysis was given: a sample
# (`controls`) or its summary statistics, the tasks then the covariates.
series_controls_summary <- function(controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                                    tasks, covariates = NULL) {
  cols <- c(tasks, covariates)
  if (!is.null(controls) && (is.data.frame(controls) || is.matrix(controls))) {
    x <- as.matrix(controls[, cols, drop = FALSE])
    x <- x[stats::complete.cases(x), , drop = FALSE]
    return(list(n = nrow(x), mean = unname(colMeans(x)), sd = unname(apply(x, 2L, stats::sd)),
                r = unname(stats::cor(x)), covariates = covariates))
  }
  if (is.null(n)) return(NULL)
  list(n = n, mean = unname(mean), sd = unname(sd), r = r, covariates = covariates)
}

# ---- Print -------------------------------------------------------------------

# A view's table narrowed for the console: the same figures under short
# headers, intervals as "(lower, upper)", and what the headers leave out
# (the interval level, the tails) said once below the table in `key`.
console_table <- function(tab) {
  if (is.null(tab) || !nrow(tab)) return(tab)
  nm <- names(tab)
  key <- NULL
  interval <- function(v) sub("^(\\S+) \\((\\S+) to (\\S+)\\)$", "\\1 (\\2, \\3)", v)
  effect <- grep("^Effect size \\(", nm)
  percent <- grep("^% of controls more extreme", nm)
  level <- sub("^.*\\((\\S+%) interval\\)$", "\\1", nm[c(effect, percent)][1L])
  if ("p" %in% nm) {
    sides <- sub("^.*\\((one|two)-sided\\)$", "\\1", tab$p)
    if (all(sides %in% c("one", "two"))) {
      tab$p <- sub(" \\((one|two)-sided\\)$", "", tab$p)
      key <- c(key, if (all(sides == "one")) "p one-sided" else if (all(sides == "two"))
        "p two-sided" else "p one-sided for a deficit, two-sided for a difference")
    }
  }
  for (j in effect) {
    tab[[j]] <- interval(tab[[j]])
    names(tab)[j] <- "effect (interval)"
  }
  for (j in percent) {
    side <- sub("^\\S+ (below|above) the patient .*$", "\\1", tab[[j]])
    tab[[j]] <- interval(sub("^(\\S+) (below|above) the patient ", "\\1 ", tab[[j]]))
    names(tab)[j] <- "% more extreme"
    key <- c(key, sprintf("%% more extreme: of the controls, beyond the case on %s",
                          if (all(side[nzchar(side)] == "below")) "the low side (one tail)" else
                            "the case's side (one tail)"))
  }
  if (!is.na(level) && length(c(effect, percent))) key <- c(key, sprintf("intervals %s", level))
  # Whether a test is below alpha: a star on the p-value it is judged by.
  flag <- grep("^(Below alpha|Deficit at alpha) = ", nm)
  for (j in flag) {
    judged <- if ("p adjusted" %in% nm) "p adjusted" else "p"
    star <- tab[[j]] == "yes"
    tab[[judged]] <- paste0(tab[[judged]], ifelse(star, "*", " "))
    key <- c(key, sprintf("* %s, %s", if (startsWith(nm[j], "Below")) "below alpha" else "a deficit",
                          sub("^(Below|Deficit at) ", "", nm[j])))
  }
  if (length(flag)) tab <- tab[-flag]
  # Every row a deficit test in the same direction: the direction said once.
  if ("Test" %in% names(tab)) {
    pattern <- "^(.*): deficit \\((lower|higher)\\)$"
    if (all(grepl(pattern, tab$Test)) && length(unique(sub(pattern, "\\2", tab$Test))) == 1L) {
      key <- c(sprintf("deficit tests: a %s score is the impaired one",
                       sub(pattern, "\\2", tab$Test[1L])), key)
      tab$Test <- sub(pattern, "\\1", tab$Test)
    }
  }
  names(tab)[names(tab) == "Test"] <- "test"
  names(tab)[names(tab) == "p adjusted"] <- "p adj."
  attr(tab, "key") <- if (length(key)) paste0("(", paste(key, collapse = "; "), ")")
  tab
}

# Print of any view: a power result as print.power.htest shows one, any
# other as a title, its data line, the table, the answer and the notes.
print_view <- function(v, ...) {
  if (!is.null(v$fields)) {
    print(structure(c(v$fields, list(method = v$title,
                                     note = paste(v$notes, collapse = "; "))),
                    class = "power.htest"), ...)
    for (nm in names(v$tables)) {
      cat(nm, ":\n", sep = "")
      print(v$tables[[nm]], row.names = FALSE, right = FALSE)
      cat("\n")
    }
    return(invisible(v))
  }
  cat("\n\t", v$title, "\n\n", sep = "")
  if (!is.null(v$data)) cat("data:  ", v$data, "\n", sep = "")
  for (line in v$header) cat(line, "\n", sep = "")
  cat("\n")
  shown <- console_table(v$table)
  print(shown, row.names = FALSE, right = FALSE)
  for (line in attr(shown, "key")) cat(strwrap(line), sep = "\n")
  cat("\n")
  for (nm in names(v$tables)) {
    cat(nm, ":\n", sep = "")
    print(v$tables[[nm]], row.names = FALSE, right = FALSE)
    cat("\n")
  }
  for (line in c(v$answer, v$lead)) if (nzchar(line)) cat(strwrap(line), sep = "\n")
  for (note in v$notes) cat(strwrap(paste("Note:", note)), sep = "\n")
  cat("\n")
  invisible(v)
}

#' @export
print.dissociation <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.battery <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.dissociation_series <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.battery_series <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.kestrium_power <- function(x, ...) {
  print_view(result_view(x), ...)
  invisible(x)
}

#' @export
print.power_curve <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}
