# The app's modes, one entry each: its id (the `mode` input's value), the
# question it answers (its label), the package function it calls, its
# number of tasks, the inputs of the test it shows, its methods and
# alternatives, and how its call is built from the controls, the patient
# and the form. The form, the server and the page read this registry; a
# mode is added by adding an entry.
#
# `tasks` is NA for a mode whose tasks are picked (a battery of any
# number). `build(controls, case, input, values)` returns the call's
# arguments;
# `controls$args` holds the controls' part (the summary statistics or
# `controls`), `case` the patient's named scores (NULL for a series),
# `values` the form's checked numbers (alpha, conf_level, nsim, seed).

app_mode <- function(id, label, fun, tasks, inputs, methods, alternatives = NULL, draws, build,
                     series = FALSE, sources = c("summary", "file", "text"), series_fun = NULL) {
  list(id = id, label = label, fun = fun, tasks = tasks, inputs = inputs, methods = methods,
       alternatives = alternatives, draws = draws, build = build, series = series,
       sources = sources, series_fun = series_fun)
}

app_registry <- list(
  difference = app_mode(
    id = "difference", label = "Is a difference between two scores unusual?",
    fun = "bayes_diff_test", tasks = 2L,
    inputs = c("standardized", "prior", "alternative", "alpha", "conf_level", "nsim", "seed"),
    methods = c("Bayesian test" = "bayes"),
    alternatives = c("Unusual in either direction" = "two.sided",
                     "Task 1 minus task 2 lower than in controls" = "less",
                     "Task 1 minus task 2 higher than in controls" = "greater"),
    draws = function(method, covariates) TRUE,
    build = function(controls, case, input, values) {
      standardized <- isTRUE(input$standardized)
      c(list(case = case), controls$args,
        if (length(controls$covariate_arg)) list(covariates = controls$covariate_arg),
        list(standardized = standardized, prior = app_prior(input$prior, standardized),
             alternative = app_alternative(input$alternative, "difference"),
             conf.level = values$conf_level, nsim = values$nsim, progress = FALSE))
    }
  ),
  deficit = app_mode(
    id = "deficit", label = "Is one score a deficit?", fun = "deficit_test", tasks = 1L,
    inputs = c("method", "alternative", "alpha", "conf_level", "nsim", "seed"),
    methods = c("Bayesian test" = "bayes", "Modified t-test (classical)" = "t"),
    alternatives = c("Lower than the controls' (a deficit)" = "less",
                     "Higher than the controls'" = "greater",
                     "Unusual in either direction" = "two.sided"),
    draws = function(method, covariates) method == "bayes",
    sources = c("summary", "file", "text", "equation"),
    build = function(controls, case, input, values) {
      method <- app_method(input$method, "deficit")
      c(list(case = case), controls$args,
        if (length(controls$covariate_arg)) list(covariates = controls$covariate_arg),
        list(method = method, alternative = app_alternative(input$alternative, "deficit"),
             conf.level = values$conf_level),
        if (method == "bayes") list(nsim = values$nsim), list(progress = FALSE))
    }
  ),
  dissociation = app_mode(
    id = "dissociation", label = "Deficits and dissociations on two tasks",
    fun = "dissociation", tasks = 2L,
    inputs = c("method", "prior", "deficit1", "deficit2", "alpha", "conf_level", "nsim", "seed"),
    methods = c("Bayesian tests" = "bayes",
                "Frequentist: modified t-tests and the revised standardized difference test" =
                  "frequentist"),
    draws = function(method, covariates) method == "bayes" || length(covariates) > 0L,
    series = TRUE, sources = c("summary", "file", "text", "equation"),
    # A series of two or more patients is also read for pairs of patients
    # with opposite dissociations (a double dissociation across patients),
    # which needs the controls' joint model: not from published equations.
    series_fun = function(patients, controls) {
      if (NROW(patients) > 1L && !is_norms(controls)) "case_comparison" else "dissociation"
    },
    build = function(controls, case, input, values) {
      method <- app_method(input$method, "dissociation")
      deficit <- c(app_deficit(input$deficit1), app_deficit(input$deficit2))
      draws <- app_registry$dissociation$draws(method, controls$covariates)
      args <- c(if (!is.null(case)) list(case = case), controls$args,
                if (length(controls$covariate_arg)) list(covariates = controls$covariate_arg),
                list(method = method, deficit = deficit, alpha = values$alpha),
                if (draws) list(prior = app_prior(input$prior, TRUE), nsim = values$nsim),
                list(progress = FALSE))
      if ("conf.level" %in% names(formals(dissociation))) args$conf.level <- values$conf_level
      args
    }
  )
)

# A battery of k tasks: its tasks picked as columns of a table of scores
# (input `tasks`), the patient's score on each typed in (`case_<task>`).
app_registry$battery <- app_mode(
  id = "battery", label = "A battery of tasks: the whole profile", fun = "battery",
  tasks = NA_integer_,
  inputs = c("method", "prior", "battery_deficit", "adjust", "alpha", "conf_level", "nsim",
             "seed"),
  methods = c("Bayesian tests" = "bayes",
              "Frequentist: modified t-tests and the revised standardized difference test" =
                "frequentist"),
  # (the rarity of the count of deficits is estimated from draws by either method)
  draws = function(method, covariates) TRUE,
  series = TRUE, sources = c("file", "text", "published"),
  build = function(controls, case, input, values) {
    method <- app_method(input$method, "battery")
    c(if (!is.null(case)) list(case = case), controls$args,
      if (length(controls$covariate_arg)) list(covariates = controls$covariate_arg),
      list(deficit = app_deficit(input$battery_deficit), method = method,
           alpha = values$alpha, adjust = app_adjust(input$adjust)),
      if (method == "bayes" || length(controls$covariate_arg)) {
        list(prior = app_prior(input$prior, TRUE))
      },
      list(conf.level = values$conf_level, nsim = values$nsim, progress = FALSE))
  }
)

# A change between two sessions: the tasks' columns at both times picked
# from a table of controls seen twice (`naming_1`, `naming_2`), the
# patient's score in each column typed in (`case_<column>`).
app_registry$change <- app_mode(
  id = "change", label = "Has a score changed between two sessions more than healthy people's?",
  fun = "change_test", tasks = NA_integer_,
  inputs = c("method", "battery_deficit", "adjust", "alpha", "conf_level", "nsim", "seed"),
  methods = c("Bayesian test" = "bayes", "Regression t-test (classical)" = "t"),
  # (the share of healthy people with as many changes is drawn by either method)
  draws = function(method, covariates) TRUE,
  sources = c("file", "text"),
  build = function(controls, case, input, values) {
    c(list(case = case), controls$args,
      if (length(controls$covariate_arg)) list(covariates = controls$covariate_arg),
      list(deficit = app_deficit(input$battery_deficit), method = app_method(input$method, "change"),
           alpha = values$alpha, adjust = app_adjust(input$adjust),
           conf.level = values$conf_level, nsim = values$nsim, progress = FALSE))
  }
)

app_modes <- stats::setNames(names(app_registry),
                             vapply(app_registry, function(m) m$label, ""))

app_entry <- function(mode) {
  if (isTRUE(mode %in% names(app_registry))) app_registry[[mode]] else app_registry[[1L]]
}

app_method_choices <- function(mode) app_entry(mode)$methods

app_alternative_choices <- function(mode) app_entry(mode)$alternatives

# The mode whose alternatives the form offers: a mode's own, or the
# difference's while the field is hidden (a mode without alternatives).
app_alternative_mode <- function(mode) {
  if (is.null(app_alternative_choices(mode))) "difference" else app_entry(mode)$id
}

app_default_alternative <- function(mode) {
  alts <- app_entry(mode)$alternatives
  if (is.null(alts)) "two.sided" else unname(alts[[1L]])
}

app_method <- function(method, mode) {
  methods <- app_method_choices(mode)
  if (isTRUE(method %in% methods)) method else unname(methods[[1L]])
}

app_prior <- function(prior, standardized) {
  if (isTRUE(prior %in% prior_choices)) prior else resolve_prior(NULL, standardized)
}
app_alternative <- function(alternative, mode) {
  if (isTRUE(alternative %in% c("two.sided", "less", "greater"))) alternative else
    app_default_alternative(mode)
}
app_deficit <- function(x) if (isTRUE(x %in% c("lower", "higher"))) x else "lower"
app_adjust <- function(x) if (isTRUE(x %in% c("none", "holm", "BH"))) x else "none"

# The prior's choices, the one recommended for the statistic so labelled.
app_prior_choices <- function(standardized) {
  recommended <- default_prior(isTRUE(standardized))
  labels <- prior_labels
  labels[recommended] <- paste(labels[recommended], "(recommended)")
  stats::setNames(names(labels), labels)
}

# Whether the statistic is the difference of z-scores: always in a
# dissociation and a battery, by the tick box otherwise.
app_z_scores <- function(mode, standardized) {
  isTRUE(mode %in% c("dissociation", "battery")) || isTRUE(standardized)
}

# The browser's conditions for the parts of the form each mode uses, from
# the registry.
app_js <- local({
  modes_where <- function(keep) {
    ids <- names(app_registry)[vapply(app_registry, keep, TRUE)]
    sprintf("[%s].indexOf(input.mode) >= 0", paste0("'", ids, "'", collapse = ", "))
  }
  shows <- function(id) modes_where(function(m) id %in% m$inputs)
  summary_covariates <- "/[^\\s,;]/.test(input.covariate_names || '')"
  covariates <- sprintf(paste0("(input.source == 'summary' ? %s : ",
                               "!!(input.covariates && input.covariates.length > 0))"),
                        summary_covariates)
  two <- modes_where(function(m) isTRUE(m$tasks >= 2L))
  many <- modes_where(function(m) is.na(m$tasks))
  # The prior is asked for where a Bayesian difference test runs.
  bayes_difference <- sprintf(paste0("(input.mode == 'difference' || ((input.mode == 'dissociation'",
                                     " || input.mode == 'battery') && (input.method == 'bayes' ||",
                                     " %s)))"), covariates)
  list(two = two, many = many, few = sprintf("!(%s)", many),
       raw = "(input.source == 'file' || input.source == 'text')",
       summary_covariates = summary_covariates,
       r = sprintf("(%s) && !%s", two, summary_covariates),
       method = sprintf("(%s)", shows("method")),
       standardized = sprintf("(%s)", shows("standardized")),
       alternative = sprintf("(%s)", shows("alternative")),
       deficits = sprintf("(%s)", shows("deficit1")),
       series = sprintf("(%s)", modes_where(function(m) m$series)),
       bayes_difference = bayes_difference,
       battery = sprintf("(%s)", shows("battery_deficit")),
       draws = sprintf("(%s || %s || (input.mode == 'deficit' && input.method == 'bayes'))",
                       bayes_difference, modes_where(function(m) isTRUE(m$draws("", character(0))))),
       plot = "!(input.mode == 'deficit' && input.method == 't')")
})
