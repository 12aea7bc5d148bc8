# The one analysis pipeline. An analysis (a dissociation, a battery) is a
# plan: one reading of the case and its controls (case_setup()), the test
# descriptions over its control model in the order they draw (a task's or
# a pair's model taken from the model of all the tasks, never refitted),
# and a rule that combines their results (adjustment, verdicts, counts).
# Every analysis' settings are checked here once and kept in its result as
# codes (`settings`), and every draw-based decision is checked for the
# Monte Carlo error that could change it.

# The settings of an analysis, checked once: the method and whether each
# kind of test draws (the difference is Bayesian with covariates or
# published equations too, since the revised standardized difference test
# has no form with them), the deficit directions (matched to the tasks
# later, by match_deficit()), alpha, the adjustment, the prior, the
# interval level, the draws, whether the draws are kept, and the progress
# flag.
analysis_settings <- function(method, deficit, alpha, prior, conf.level, nsim, progress,
                              covariates = NULL, na.rm = FALSE, norms = FALSE, adjust = "none",
                              keep.draws = TRUE, analysis = "dissociation") {
  method <- match_choice(method, "method", c("bayes", "frequentist"),
                         "\"bayes\" for the Bayesian tests, or \"frequentist\" for the modified t-tests and the revised standardized difference test")
  covariates <- check_covariate_names(covariates)
  adjust <- match_choice(adjust, "adjust", c("none", "holm", "BH"),
                         "\"none\", \"holm\" for Holm's or \"BH\" for Benjamini and Hochberg's adjustment")
  bayes_difference <- method == "bayes" || !is.null(covariates) || norms
  keep.draws <- check_flag(keep.draws, "keep.draws")
  conf.level <- check_conf_level(conf.level)
  # A battery's profile draws whatever the method.
  draws <- bayes_difference || analysis == "battery"
  if (draws) {
    nsim <- check_whole(nsim, "nsim", 1, if (keep.draws) max_kept_draws else .Machine$integer.max)
  }
  prior <- if (bayes_difference) resolve_prior(prior, TRUE) else NULL
  list(analysis = analysis, method = method, deficit = check_deficit_values(deficit),
       alpha = check_probability(alpha, "alpha"), adjust = adjust, prior = prior,
       conf.level = conf.level, nsim = nsim, keep.draws = keep.draws,
       progress = check_flag(progress, "progress"), na.rm = check_flag(na.rm, "na.rm"),
       covariates = covariates, bayes_deficits = method == "bayes",
       bayes_difference = bayes_difference, draws = draws)
}

dissociation_settings <- function(method, deficit, alpha, prior, conf.level, nsim, progress,
                                  covariates = NULL, na.rm = FALSE, norms = FALSE,
                                  keep.draws = TRUE) {
  analysis_settings(method, deficit, alpha, prior, conf.level, nsim, progress, covariates,
                    na.rm, norms, keep.draws = keep.draws)
}

# Few draws make every draw-based figure of an analysis unstable: said
# once, before the draws.
warn_analysis_draws <- function(settings) {
  if (settings$draws) warn_few_draws(settings$nsim, settings$conf.level)
}

# What a result keeps of its settings: codes, named for people in one
# place (settings_label()).
settings_record <- function(settings, deficit, drawn) {
  list(analysis = settings$analysis, method = settings$method, prior = settings$prior,
       alpha = settings$alpha, adjust = settings$adjust, conf.level = settings$conf.level,
       nsim = if (drawn) settings$nsim else NA_integer_, drawn = drawn, deficit = deficit,
       covariates = settings$covariates)
}

# The methods of an analysis in words, as every view names them
# (method_label()).
settings_label <- function(settings) {
  method_label(list(kind = settings$analysis, method = settings$method,
                    bayes_difference = settings$bayes_difference))
}

# ---- Deficit directions ----------------------------------------------------

check_deficit_values <- function(deficit) {
  if (!is.character(deficit) || length(deficit) == 0L || anyNA(deficit) ||
      !all(deficit %in% c("lower", "higher"))) {
    stop_arg("deficit", "\"lower\" or \"higher\": one value for every task, one per task, or named by task",
             describe(deficit))
  }
  deficit
}

check_deficit <- function(deficit, k = 2L) {
  deficit <- check_deficit_values(deficit)
  if (is.null(names(deficit)) && !length(deficit) %in% c(1L, k)) {
    stop_arg("deficit", sprintf(paste0("\"lower\" or \"higher\": one value for every task, one per ",
                                       "task (%d), or named by task"), k), describe(deficit))
  }
  deficit
}

# The deficit directions of the tasks, in the order of `tasks` (the
# result's). Named, each name a task at most once; the tasks not named
# take "lower", so that only the exceptions need naming. Unnamed, one
# value for all or one per task in the tasks' order, with a warning when
# the case named its scores in another order and the directions differ.
match_deficit <- function(deficit, tasks, case_names = NULL) {
  nm <- names(deficit)
  if (!is.null(nm)) {
    unknown <- setdiff(nm, tasks)
    if (length(unknown) || anyDuplicated(nm) || !all(nzchar(nm))) {
      stop(sprintf("`deficit` names %s, and the tasks are %s: name each task at most once.",
                   paste0("\"", nm, "\"", collapse = ", "), paste0("\"", tasks, "\"", collapse = ", ")),
           call. = FALSE)
    }
    out <- stats::setNames(rep("lower", length(tasks)), tasks)
    out[nm] <- unname(deficit)
    return(out)
  }
  if (length(deficit) != 1L && length(deficit) != length(tasks)) {
    stop_arg("deficit", sprintf("one direction for every task or one per task (%d), or named by task",
                                length(tasks)), describe(deficit))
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
  names(deficit) <- tasks
  deficit
}

# ---- Decisions and their Monte Carlo error ---------------------------------

# The Monte Carlo standard error of a draw-based p-value, as far as the
# draws can tell it: the estimate when its effective draws make it
# reliable, else the bound sqrt(q (1 - q) / nsim) at q the larger of the
# p-value and the threshold it is judged against (a mean of probabilities
# in [0, 1] has no larger variance than a Bernoulli mean), which holds
# even when every draw agreed.
#
# (The decisions' vectors are plain doubles, so pmax.int() and pmin.int()
# take them as pmax() and pmin() would, without the dispatch on classes.)
decision_se <- function(p, mc.se, effective, nsim, threshold) {
  q <- pmin.int(pmax.int(p, threshold), 1)
  bound <- sqrt(q * (1 - q) / nsim)
  reliable <- !is.na(mc.se) & mc.se > 0 & !is.na(effective) & !se_unreliable(effective, nsim) &
    nsim >= 2
  bound[reliable] <- mc.se[reliable]
  bound
}

# Warns, once, of the decisions at alpha that the draws' Monte Carlo error
# could change: each p-value (adjusted where it is judged adjusted, its
# error scaled alike) within two standard errors of alpha. `decisions` is
# a list of equal-length vectors `what`, `p`, `judged` (the p-value
# compared with alpha), `mc.se`, `effective` and `nsim` (NA for a
# closed-form test).
warn_decisions <- function(decisions, alpha) {
  drawn <- !is.na(decisions$nsim)
  if (!any(drawn)) return(invisible())
  d <- if (all(drawn)) decisions else lapply(decisions, `[`, drawn)
  # An adjusted p-value is below alpha when the raw one is below alpha
  # over the adjustment's factor: the decision is judged on the raw scale.
  threshold <- alpha * d$p / d$judged
  threshold[!(d$p > 0 & d$judged > 0)] <- alpha
  se <- decision_se(d$p, d$mc.se, d$effective, d$nsim, threshold)
  near <- abs(d$p - threshold) < 2 * se
  if (!any(near)) return(invisible())
  gap <- pmax.int(abs(d$p - threshold), threshold / 100)[near]
  d <- lapply(d, `[`, near)
  need <- max(d$nsim) * max(4, ceiling(max((2 * se[near] / gap)^2)))
  one <- length(d$p) == 1L
  warning(sprintf(paste0("The %s of %s (%s) %s within the Monte Carlo error of alpha = %s at %s ",
                         "draws: %s could change with the seed. Rerun with more draws (about ",
                         "nsim = %s)."),
                  if (one) "p-value" else "p-values", paste(d$what, collapse = ", "),
                  paste(format_p_number(d$judged), collapse = ", "),
                  if (one) "lies" else "lie", format(alpha), format_count(max(d$nsim)),
                  if (one) "its decision" else "their decisions",
                  format_count(min(max_kept_draws, signif(need, 2L)))), call. = FALSE)
}

# The decisions of a set of results (full or p only), for warn_decisions():
# a drawn test is one with an effective number of draws.
decisions_of <- function(tests, nsim, judged = NULL) {
  field <- function(name, default) {
    vapply(tests, function(t) {
      v <- t[[name]]
      if (is.null(v) || length(v) != 1L) default else as.double(v)
    }, double(1), USE.NAMES = FALSE)
  }
  own <- field("nsim", NA_real_)
  own[is.na(own)] <- nsim
  decision_set(names(tests), field("p.value", NA_real_), field("mc.se", NA_real_),
               field("effective", NA_real_), own, judged)
}

# The decisions of tests given by their vectors: names, p-values, Monte
# Carlo SEs, effective numbers of draws (NA for a closed-form test) and
# draws.
decision_set <- function(what, p, mc.se, effective, nsim, judged = NULL) {
  nsim <- rep_len(as.double(nsim), length(effective))
  nsim[is.na(effective)] <- NA_real_
  list(what = what, p = p, judged = if (is.null(judged)) p else unname(judged),
       mc.se = mc.se, effective = effective, nsim = nsim)
}

# Decisions of several sets, one after another.
join_decisions <- function(...) {
  sets <- list(...)
  stats::setNames(lapply(names(sets[[1L]]), function(nm) {
    unlist(lapply(sets, `[[`, nm), use.names = FALSE)
  }), names(sets[[1L]]))
}

# The levels at which an adjustment of k tests compares their p-values,
# step by step, so that how many it calls significant follows from the
# numbers N_j of p-values below each step's level:
#   none:  one step, alpha: N_1;
#   Holm:  step j at alpha / (k - j + 1): the longest run j = 1, 2, ... with
#          N_j >= j;
#   BH:    step j at j alpha / k: the largest j with N_j >= j.
# (control_counts_of() counts them so for predictive draws.)
adjusted_levels <- function(alpha, adjust, k) {
  switch(adjust,
    none = alpha,
    holm = alpha / (k - seq_len(k) + 1),
    BH = seq_len(k) * alpha / k)
}

# A share of draws: the estimate with its binomial standard error, and
# with no hit at all the one-sided 95% upper bound 1 - 0.05^(1 / nsim)
# (about 3 / nsim) in place of a standard error of 0.
draw_share <- function(hits, nsim) {
  p <- hits / nsim
  list(estimate = p, se = if (hits > 0) binomial_se(p, nsim) else NA_real_,
       upper = if (hits > 0) NA_real_ else 1 - 0.05^(1 / nsim))
}

# ---- Task names --------------------------------------------------------------

# The names of k tasks where the data give none: "task 1", "task 2", ...
default_task_names <- function(k) paste("task", seq_len(k))

# The tasks' own names when there are k of them, else the default ones.
named_tasks <- function(names, k) if (length(names) == k) names else default_task_names(k)
