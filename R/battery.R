#' A battery of tests: the patient's whole profile across k tasks
#'
#' The single-case analysis of a battery of `k` tasks in one call: a
#' deficit test on each task, Hotelling's test of the profile as a whole
#' ([profile_test()]), the difference test and the dissociation criteria
#' on every pair of tasks, and how many deficits a healthy person tested
#' the same way would show.
#'
#' @section What is tested:
#' \describe{
#'   \item{Each task}{by [deficit_test()] (`method = "bayes"`) or the
#'     modified t-test (`"frequentist"`), one-sided in the direction of the
#'     task's deficit.}
#'   \item{The profile}{by Hotelling's test, with the abnormality of the
#'     profile and its intervals ([profile_test()]).}
#'   \item{Each pair}{by the difference test of [dissociation()] (the
#'     Bayesian test on z-scores with `prior`, or the revised standardized
#'     difference test) on the pair's own statistics, and the pair's
#'     verdict by the criteria of [dissociation()], applied to the two
#'     tasks' deficit tests and the pair's difference test.}
#'   \item{The number of deficits}{`at_least`: the percentage of healthy
#'     people who, tested against the same controls with the same tests,
#'     would show at least as many deficits as the patient. Each draw of
#'     the profile test's posterior also gives a new control's `k` scores
#'     from the posterior predictive (a draw of the population's mean and
#'     covariance, then a normal draw from it), judged task by task by the
#'     criterion used for the patient: the modified t-test's threshold at
#'     `alpha` (which the Bayesian deficit test matches in expectation),
#'     at the patient's covariate values with covariates, with the same
#'     adjustment. `at_least.se` is its binomial Monte Carlo standard
#'     error.}
#' }
#'
#' `adjust` applies Holm's or Benjamini and Hochberg's adjustment
#' ([stats::p.adjust()]) to the `k` deficit tests and, separately, to the
#' `k (k - 1) / 2` pair tests; the deficits, the pairs' verdicts and the
#' count of a healthy control's deficits all use the adjusted p-values.
#'
#' The tests draw from R's generator in turn: the tasks' deficit tests in
#' the tasks' order, the pairs' difference tests (first task 1 with 2,
#' 3, ..., then 2 with 3, ...), then the profile's draws, so [set.seed()]
#' reproduces the analysis. With `method = "frequentist"` only the
#' profile's draws are made (for its credible interval and `at_least`);
#' with covariates the difference tests are Bayesian, as in
#' [dissociation()], and the result's `note` says so.
#'
#' @section A patient series:
#' With `case` a data frame or matrix of several rows, one patient per row,
#' each patient is analysed on the future framework as by
#' [dissociation()]: each has its own random-number stream, so the same
#' [set.seed()] gives the same result under any [future::plan()]. The
#' result is then a data frame, one row per patient (row names kept), of
#' the tasks' (adjusted) p-values, the profile's F and p-value, the number
#' of deficits, `at_least` with its standard error, and the number of
#' dissociating pairs.
#'
#' @section Error rates:
#' Measured by `data-raw/battery-errors.R` (the figures, with their
#' standard errors, are in `system.file("extdata", "battery-errors.csv",
#' package = "kestrium")`); Hotelling's profile test's are in
#' [profile_test()]'s help. The family-wise rate, the share of healthy
#' cases with at least one deficit among k tasks (modified t-test, alpha =
#' 0.05, n = 20, equal correlations r; 10,000 data sets per cell, standard
#' error 0.0016 to 0.0046):
#'
#' \preformatted{
#'                  r = 0.3                  r = 0.7
#'           none    Holm    BH       none    Holm    BH
#' k = 3    0.132   0.049   0.051    0.106   0.038   0.042
#' k = 5    0.195   0.043   0.047    0.133   0.037   0.042
#' k = 10   0.310   0.044   0.049    0.190   0.027   0.034
#' }
#'
#' The calibration of `at_least`: the share of healthy cases with
#' `at_least` below 5% (deficits by the modified t-test, r = 0.5, 2,000
#' data sets of 2,000 draws per cell, standard error about 0.004):
#'
#' \preformatted{
#'                 n = 20          n = 30
#'              none   Holm     none   Holm
#' k = 5       0.022  0.035    0.029  0.040
#' k = 8       0.034  0.043    0.034  0.040
#' }
#'
#' Below 5% it stays at or under 5%: read as a p-value for the number of
#' deficits it is valid, and conservative (the counts are whole numbers).
#'
#' @inheritParams profile_test
#' @param case The person's scores on the tasks (named after the controls'
#'   columns, or in their order), with the covariates' values when there
#'   are covariates; or a data frame of patients, one per row.
#' @param deficit Which direction of a score is the impaired one,
#'   `"lower"` (default) or `"higher"`: one value for all tasks, or a
#'   vector with one per task (named by task, or in the tasks' order).
#' @param method `"bayes"` (default) or `"frequentist"`.
#' @param alpha The significance level of every test.
#' @param adjust `"none"` (default), `"holm"` or `"BH"`.
#' @param prior The prior of the Bayesian difference tests (see
#'   [bayes_diff_test()]); by default `"matching"`.
#' @param nsim The number of Monte Carlo draws of each Bayesian test and of
#'   the profile.
#' @param tasks The names of the tasks, picked from a case (or a patients'
#'   table) and controls with other columns; `NULL` (default) lets the
#'   case's names pick them.
#' @return For one patient, an object of class `"battery"`: a list with
#'   `tests` (the deficit test on each task, named by task), `profile` (the
#'   profile test), `pairs` (a data frame, one row per pair: `task1`,
#'   `task2`, `p.value` of the difference test, `p.adjusted`, and the
#'   `verdict`), `deficits` (the number of tasks with a deficit),
#'   `at_least`, `at_least.se`, `p.values` and `p.adjusted` (the deficit
#'   tests', named by task), `z` (the patient's z-scores), `alpha`,
#'   `adjust`, `deficit`, `method`, `prior`, `nsim`, `note`, `data.name`
#'   and `case`. For a series, a data frame of class `c("battery_series",
#'   "data.frame")`.
#' @seealso [profile_test()], [dissociation()], [profile_power()],
#'   `vignette("battery", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' res <- battery(battery_patients["P2", 1:8], battery_controls[1:8], nsim = 5000)
#' res
#' plot(res)
#' @export
battery <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                    covariates = NULL, deficit = "lower", method = c("bayes", "frequentist"),
                    alpha = 0.05, adjust = c("none", "holm", "BH"), prior = NULL,
                    conf.level = 0.95, nsim = 100000, progress = interactive(), tasks = NULL) {
  adjust <- match_choice(adjust, "adjust", c("none", "holm", "BH"),
                         "\"none\", \"holm\" for Holm's or \"BH\" for Benjamini and Hochberg's adjustment")
  # The settings of a dissociation, for the pairs' plans (the directions are
  # matched to the k tasks later, by match_deficit()).
  settings <- dissociation_settings(method, "lower", alpha, prior, conf.level, nsim, progress,
                                    covariates)
  settings$deficit <- deficit
  settings$adjust <- adjust
  run <- check_run(conf.level, nsim, TRUE, progress)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  if ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L) {
    return(battery_series(case, controls, mean, sd, r, n, covariates, settings, run, tasks))
  }
  setup <- profile_setup(case, controls, mean, sd, r, n, covariates, FALSE, tasks)
  battery_one(setup, settings, run, data_name(setup, case_name, controls_name))
}

# The two-task setup of tasks `pair` of a k-task setup, in their own
# frame: what a pair's difference test draws from (as task_setup() is for
# one task).
pair_setup <- function(setup, pair) {
  desc <- setup$desc
  keep <- c(pair, desc$k + seq_len(desc$m))
  frame <- list(origin = desc$frame$origin[pair], unit = desc$frame$unit[pair])
  two <- controls_description(desc$n, desc$mean[keep], desc$sd[keep],
                              desc$cor[keep, keep, drop = FALSE], 2L, frame)
  model <- control_model(two, setup$cov_values)
  list(case = setup$case[pair], scores = setup$scores[pair], names = setup$names[pair],
       matched = setup$matched, desc = two, model = model, summary = setup$summary,
       standardized = TRUE, covariates = setup$covariates, cov_values = setup$cov_values, k = 2L)
}

# Every pair of k tasks, one per column, in the order of the draws.
task_pairs <- function(k) utils::combn(k, 2L)

# A healthy control's number of deficits, per column of `scores` (new
# controls' scores in the frame, one column each), by the modified t-test's
# criterion on each task against `model` (regression t with covariates),
# oriented by `deficit`, with `adjust`. A task's p-value is below c when
# its oriented t is below qt(c, df), so the adjusted counts need only the
# numbers N(c) of tasks below the thresholds:
#   none:  N(alpha);
#   Holm:  the longest run j = 1, 2, ... with N(alpha / (k - j + 1)) >= j;
#   BH:    the largest j with N(j alpha / k) >= j.
control_deficits <- function(scores, model, deficit, alpha, adjust) {
  k <- model$k
  sign <- ifelse(deficit == "lower", 1, -1)
  t <- (scores - model$centre) * (sign / (model$sd * sqrt(1 + model$h)))
  below <- function(level) colSums(t < stats::qt(level, model$df))
  switch(adjust,
    none = below(alpha),
    holm = {
      alive <- rep(TRUE, ncol(scores))
      count <- integer(ncol(scores))
      for (j in seq_len(k)) {
        alive <- alive & below(alpha / (k - j + 1)) >= j
        count <- count + alive
      }
      count
    },
    BH = {
      count <- integer(ncol(scores))
      for (j in seq_len(k)) count[below(j * alpha / k) >= j] <- j
      count
    })
}

# The battery of one patient: a deficit test description per task (the
# task's model of the k-task control model, as a dissociation's), the
# dissociation plan of every pair (its difference test run for the
# p-value; its verdict from the tasks' and the pair's adjusted p-values),
# then the profile test, whose predictive draws count the healthy controls
# with at least as many deficits.
battery_one <- function(setup, settings, run, name) {
  k <- setup$k
  tasks <- setup$names
  deficit <- match_deficit(check_deficit(settings$deficit, k), tasks, setup$case_names)
  alpha <- settings$alpha
  adjust <- settings$adjust
  pairs <- task_pairs(k)
  plans <- lapply(seq_len(ncol(pairs)), function(i) {
    ps <- pair_setup(setup, pairs[, i])
    ps$deficit <- deficit[pairs[, i]]
    ps
  })
  # Every refusal before the first draw.
  if (settings$bayes_difference) for (ps in plans) check_prior_fits(ps, settings$prior)
  plans <- lapply(plans, dissociation_plan, settings = settings)
  alternatives <- ifelse(deficit == "lower", "less", "greater")
  summary <- case_summary(setup)
  tests <- lapply(seq_len(k), function(j) {
    run_test(test_description(task_model(setup$model, j), setup$case[j],
                              if (settings$bayes_deficits) "bayes" else "t", alternatives[[j]],
                              run$conf.level, run$nsim, label = tasks[j],
                              data.name = sprintf("%s on %s", name, tasks[j]),
                              covariates = setup$covariates, case = task_summary(summary, j),
                              warn_se = FALSE))
  })
  names(tests) <- tasks
  pair_names <- sprintf("%s - %s", tasks[pairs[1L, ]], tasks[pairs[2L, ]])
  pair_tests <- lapply(plans, function(plan) {
    c(run_test(plan$tests$difference, "p"), nsim = if (settings$bayes_difference) run$nsim)
  })
  names(pair_tests) <- pair_names
  warn_verdict_se(c(tests, pair_tests), alpha)
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  p <- vapply(tests, function(t) t$p.value, double(1))
  p_adj <- stats::p.adjust(p, adjust)
  z <- vapply(tests, function(t) t$estimate[["effect size"]], double(1))
  p_pairs <- vapply(pair_tests, function(t) t$p.value, double(1))
  p_pairs_adj <- stats::p.adjust(p_pairs, adjust)
  verdict <- vapply(seq_len(ncol(pairs)), function(i) {
    plan_verdict(plans[[i]], c(p_adj[pairs[, i]], p_pairs_adj[[i]]), z[pairs[, i]])$verdict
  }, "")
  deficits <- sum(p_adj < alpha)
  model <- setup$model
  judge <- function(scores) control_deficits(scores, model, deficit, alpha, adjust) >= deficits
  profile <- run_test(profile_description(setup, run, name, judge))
  at_least <- profile$hits / run$nsim
  profile$hits <- NULL
  note <- NULL
  if (settings$method == "frequentist" && settings$bayes_difference) {
    note <- paste("The revised standardized difference test has no form with covariates:",
                  "the pairs' differences are tested with the Bayesian test.")
  }
  if (length(unique(deficit)) > 1L) {
    note <- c(note, sprintf(paste("A pair's difference is taken with %s reversed, so that on both",
                                  "tasks a lower score is the impaired one."),
                            paste(tasks[deficit == "higher"], collapse = ", ")))
  }
  difference <- plans[[1L]]$tests$difference
  structure(list(
    tests = tests,
    profile = profile,
    pairs = data.frame(task1 = tasks[pairs[1L, ]], task2 = tasks[pairs[2L, ]],
                       p.value = unname(p_pairs), p.adjusted = unname(p_pairs_adj),
                       verdict = factor(verdict, levels = verdicts),
                       effect = vapply(pair_tests, function(t) t$effect, double(1),
                                       USE.NAMES = FALSE),
                       stringsAsFactors = FALSE),
    deficits = deficits,
    at_least = 100 * at_least,
    at_least.se = 100 * binomial_se(at_least, run$nsim),
    p.values = p, p.adjusted = p_adj, z = z, alpha = alpha, adjust = adjust,
    deficit = deficit,
    method = if (settings$method == "bayes") "Bayesian tests" else "frequentist tests",
    difference.method = method_name(difference),
    prior = settings$prior,
    nsim = run$nsim, conf.level = run$conf.level, note = note, data.name = name,
    case = profile$case, criterion = list(df = model$df, h = model$h)
  ), class = "battery")
}

adjust_text <- c(none = "no adjustment", holm = "Holm's adjustment",
                 BH = "Benjamini and Hochberg's adjustment")

# The tasks as a table: score, z-score, p, adjusted p and deficit.
battery_table <- function(x) {
  data.frame(task = names(x$tests), deficit = unname(x$deficit), score = x$case$scores,
             z = unname(x$z), p = unname(x$p.values), p.adjusted = unname(x$p.adjusted),
             significant = ifelse(x$p.adjusted < x$alpha, "yes", "no"),
             stringsAsFactors = FALSE)
}

dissociating <- c("classical dissociation", "strong dissociation")

#' @export
print.battery <- function(x, digits = getOption("digits"), ...) {
  cat(sprintf("\n\tBattery of %d tasks (%s, %s)\n\n", length(x$tests), x$method,
              adjust_text[[x$adjust]]))
  cat("data:  ", x$data.name, "\n", sep = "")
  if (!is.null(x$prior)) cat("prior of the difference tests: ", prior_text[[x$prior]], "\n", sep = "")
  tab <- battery_table(x)
  tab$score <- format(signif(tab$score, 4L))
  tab$z <- format(round(tab$z, 2L), nsmall = 2L)
  tab$p <- format_p_number(tab$p)
  tab$p.adjusted <- format_p_number(tab$p.adjusted)
  if (x$adjust == "none") tab$p.adjusted <- NULL
  cat("\n")
  print(tab, row.names = FALSE, right = FALSE)
  cat("\n")
  cat(strwrap(profile_line(x$profile)), sep = "\n")
  d <- x$pairs[x$pairs$verdict %in% dissociating, , drop = FALSE]
  if (nrow(d)) {
    cat(sprintf("Pairs that dissociate (%d of %d):\n", nrow(d), nrow(x$pairs)))
    shown <- data.frame(pair = sprintf("%s - %s", d$task1, d$task2),
                        verdict = as.character(d$verdict),
                        p = format_p_number(if (x$adjust == "none") d$p.value else d$p.adjusted),
                        stringsAsFactors = FALSE)
    if (x$adjust != "none") names(shown)[3L] <- "p.adjusted"
    print(shown, row.names = FALSE, right = FALSE)
  } else {
    cat(pairs_line(x), "\n", sep = "")
  }
  cat(strwrap(count_sentence(x)), sep = "\n")
  for (note in x$note) cat(strwrap(paste("Note:", note)), sep = "\n")
  cat("\n")
  invisible(x)
}

pairs_line <- function(x) {
  d <- x$pairs[x$pairs$verdict %in% dissociating, , drop = FALSE]
  if (!nrow(d)) {
    return(sprintf("Pairs: none of the %d pairs dissociates.", nrow(x$pairs)))
  }
  each <- sprintf("%s - %s (%s, p %s)", d$task1, d$task2, d$verdict,
                  vapply(d$p.adjusted, format_p_text, ""))
  sprintf("Pairs that dissociate (%d of %d): %s.", nrow(d), nrow(x$pairs),
          paste(each, collapse = "; "))
}

count_sentence <- function(x) {
  k <- length(x$tests)
  which <- names(x$tests)[x$p.adjusted < x$alpha]
  if (x$deficits == 0L) return(sprintf("Deficits: none of the %d tasks.", k))
  sprintf(paste0("Deficits: %d of %d tasks (%s); an estimated %s (Monte Carlo SE %s) of healthy ",
                 "people tested the same way would show at least %d."),
          x$deficits, k, paste(which, collapse = ", "), format_percent(x$at_least),
          format_percent(x$at_least.se), x$deficits)
}

#' @rdname reporting_sentence
#' @export
reporting_sentence.battery <- function(x, digits = 3L, ...) {
  cs <- x$case
  k <- length(x$tests)
  first <- sprintf("The patient's scores on %d tasks (%s) were compared with those of %s%s",
                   k, paste(sprintf("%s %s", names(x$tests), vapply(cs$scores, num, "")),
                            collapse = ", "),
                   controls_text(cs), if (is.null(cs$covariates)) "" else
                     sprintf(" at the patient's %s", paste(cs$covariates, collapse = " and ")))
  how <- sprintf(paste0("by %s for a deficit on each task (one-sided), %s for each pair of tasks ",
                        "(two-sided) and Hotelling's test of the profile, with %s%s."),
                 if (x$method == "Bayesian tests") "the Bayesian test" else
                   if (is.null(cs$covariates)) "the modified t-test" else "the regression t-test",
                 if (is.null(x$prior)) "the revised standardized difference test" else
                   sprintf("the Bayesian difference test (%s prior)", x$prior),
                 adjust_text[[x$adjust]],
                 sprintf(", %s Monte Carlo draws each", format_count(x$nsim)))
  profile <- sprintf("The profile as a whole %s unusual (F(%d, %d) = %s, p %s); %s",
                     if (x$profile$p.value < x$alpha) "was" else "was not",
                     as.integer(x$profile$parameter[1L]), as.integer(x$profile$parameter[2L]),
                     num(x$profile$statistic, digits), format_p_text(x$profile$p.value),
                     abnormality_text(x$profile))
  paste(first, how, profile, count_sentence(x), pairs_line(x), sprintf("alpha = %s.", format(x$alpha)))
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.battery <- function(x, row.names = NULL, optional = FALSE, ...) {
  tasks <- names(x$tests)
  tests <- c(lapply(tasks, function(t) test_table_row(x$tests[[t]], t)),
             list(test_table_row(x$profile, "profile")))
  # The pairs' difference tests were run for their p-values and effect
  # sizes alone (see battery_one()).
  pairs <- x$pairs
  bayes <- !is.null(x$prior)
  pair_rows <- data.frame(
    test = sprintf("%s - %s", pairs$task1, pairs$task2), method = x$difference.method,
    prior = if (bayes) x$prior else NA_character_, alternative = "two.sided",
    effect = pairs$effect, effect.lower = NA_real_, effect.upper = NA_real_,
    percent = NA_real_, percent.lower = NA_real_, percent.upper = NA_real_,
    p.value = pairs$p.value, mc.se = NA_real_,
    nsim = if (bayes) as.integer(x$nsim) else NA_integer_, conf.level = x$conf.level,
    n = as.integer(x$case$n), note = NA_character_, stringsAsFactors = FALSE
  )
  out <- rbind(do.call(rbind, tests), pair_rows)
  k <- length(tasks)
  out$kind <- c(rep("deficit", k), "profile", rep("difference", nrow(pairs)))
  out$task1 <- c(tasks, NA_character_, pairs$task1)
  out$task2 <- c(rep(NA_character_, k + 1L), pairs$task2)
  out$p.adjusted <- c(unname(x$p.adjusted), x$profile$p.value, pairs$p.adjusted)
  out$result <- c(ifelse(x$p.adjusted < x$alpha, "deficit", "no deficit"),
                  if (x$profile$p.value < x$alpha) "unusual" else "not unusual",
                  as.character(pairs$verdict))
  out$adjust <- x$adjust
  out$alpha <- x$alpha
  rownames(out) <- NULL
  out
}

#' Plot a battery: the profile across the tasks and the map of pairs
#'
#' The left panel shows the case's z-scores on the `k` tasks with the
#' deficit tests' intervals, against the deficit criterion's band (the
#' z-scores a control can have without a deficit by the modified t-test at
#' `alpha`, unadjusted, in the direction of each task's deficit); tasks with
#' a deficit are marked. The right panel maps the pairs: each cell the
#' pair's verdict, with its difference test's (adjusted) p-value.
#'
#' @param x A result of [battery()] for one patient.
#' @param which `"profile"`, `"pairs"` or both (default).
#' @param main Titles, one per panel.
#' @param ... Further graphical arguments for the profile's
#'   [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' plot(battery(battery_patients["P2", 1:8], battery_controls[1:8], nsim = 2000))
#' @export
plot.battery <- function(x, which = c("profile", "pairs"), main = NULL, ...) {
  which <- match.arg(which, several.ok = TRUE)
  if (length(which) == 2L) {
    old <- graphics::par(mfrow = c(1L, 2L))
    on.exit(graphics::par(old), add = TRUE)
  }
  if (is.null(main)) {
    main <- c(profile = sprintf("Profile: %d deficit%s of %d", x$deficits,
                                if (x$deficits == 1L) "" else "s", length(x$tests)),
              pairs = "Pairs of tasks")[which]
  }
  main <- rep_len(main, length(which))
  names(main) <- which
  if ("profile" %in% which) plot_battery_profile(x, main[["profile"]], ...)
  if ("pairs" %in% which) plot_battery_pairs(x, main[["pairs"]])
  invisible(x)
}

plot_battery_profile <- function(x, main, ...) {
  k <- length(x$tests)
  tasks <- names(x$tests)
  old <- graphics::par(mar = c(label_margin(tasks), 4.1, 4.1, 1.1))
  on.exit(graphics::par(old), add = TRUE)
  int <- vapply(x$tests, function(t) c(t$effect.int), double(2))
  flagged <- x$p.adjusted < x$alpha
  # The criterion in z-scores: t < qt(alpha, df) is z < qt(alpha, df) sqrt(1 + h).
  crit <- stats::qt(x$alpha, x$criterion$df) * sqrt(1 + x$criterion$h)
  ylim <- range(c(int, x$z, crit, -crit, -3, 3), finite = TRUE)
  ylim <- ylim + c(-0.05, 0.2) * diff(ylim)
  graphics::plot(seq_len(k), x$z, xlim = c(0.5, k + 0.5), ylim = ylim, xaxt = "n", xlab = "",
                 ylab = "z-score against the controls", main = main, type = "n", ...)
  for (j in seq_len(k)) {
    lower <- x$deficit[[j]] == "lower"
    graphics::rect(j - 0.45, if (lower) crit else ylim[1L] - diff(ylim),
                   j + 0.45, if (lower) ylim[2L] + diff(ylim) else -crit,
                   col = "grey90", border = NA)
  }
  graphics::abline(h = 0, col = "grey50")
  graphics::axis(1, at = seq_len(k), labels = tasks, las = if (k > 4L) 2 else 1,
                 cex.axis = if (k > 8L) 0.7 else 0.9)
  graphics::lines(seq_len(k), x$z, col = "grey40", lty = 3)
  graphics::arrows(seq_len(k), int[1, ], seq_len(k), int[2, ], angle = 90, code = 3,
                   length = 0.04, col = ifelse(flagged, "firebrick", "grey30"))
  graphics::points(seq_len(k), x$z, pch = ifelse(flagged, 19, 1), cex = 1.4,
                   col = ifelse(flagged, "firebrick", "grey20"))
  graphics::legend("top", horiz = TRUE, bg = "white", box.col = "white", pch = c(19, 1, 15),
                   col = c("firebrick", "grey20", "grey85"), pt.cex = c(1.2, 1.2, 2),
                   legend = c("deficit", "no deficit", "no deficit by the criterion"), cex = 0.8)
}

pair_colours <- c("classical dissociation" = "firebrick", "strong dissociation" = "darkorange",
                  "deficit on one task" = "lightgoldenrod", "deficits on both tasks" = "khaki3",
                  "no deficit" = "grey92")

plot_battery_pairs <- function(x, main) {
  tasks <- names(x$tests)
  k <- length(tasks)
  old <- graphics::par(mar = c(label_margin(tasks), label_margin(tasks), 4.1, 1.1))
  on.exit(graphics::par(old), add = TRUE)
  code <- matrix(NA_integer_, k, k)
  pv <- matrix(NA_real_, k, k)
  i <- match(x$pairs$task1, tasks)
  j <- match(x$pairs$task2, tasks)
  code[cbind(j, i)] <- as.integer(factor(x$pairs$verdict, levels = verdicts))
  pv[cbind(j, i)] <- x$pairs$p.adjusted
  graphics::image(seq_len(k), seq_len(k), t(code)[, k:1, drop = FALSE], zlim = c(1, length(verdicts)),
                  col = pair_colours[verdicts], axes = FALSE, xlab = "", ylab = "", main = main)
  graphics::axis(1, at = seq_len(k), labels = tasks, las = 2, cex.axis = if (k > 8L) 0.6 else 0.8)
  graphics::axis(2, at = seq_len(k), labels = rev(tasks), las = 1,
                 cex.axis = if (k > 8L) 0.6 else 0.8)
  shown <- which(!is.na(pv), arr.ind = TRUE)
  if (nrow(shown)) {
    graphics::text(shown[, 2L], k + 1 - shown[, 1L], format_p_cell(pv[shown]),
                   cex = if (k > 8L) 0.5 else 0.7)
  }
  present <- verdicts[verdicts %in% as.character(x$pairs$verdict)]
  graphics::legend("topright", bty = "n", fill = pair_colours[present], legend = present,
                   cex = 0.7)
}

# Lines of margin for task names written across the axis.
label_margin <- function(tasks) min(12, 1.5 + 0.6 * max(nchar(tasks)))


# A series of patients, one battery each on the future framework (see
# run_patients()), as a table of one row per patient.
battery_series <- function(case, controls, mean, sd, r, n, covariates, settings, run,
                           tasks = NULL) {
  if (is.matrix(case)) case <- as.data.frame(case)
  patients <- if (is.null(rownames(case))) as.character(seq_len(nrow(case))) else rownames(case)
  rows <- lapply(seq_len(nrow(case)), function(i) case[i, , drop = FALSE])
  quiet <- run
  quiet$progress <- FALSE
  out <- run_patients(patients, function(i) {
    setup <- profile_setup(rows[[i]], controls, mean, sd, r, n, covariates, FALSE, tasks)
    battery_row(battery_one(setup, settings, quiet, ""))
  }, run$progress)
  table <- do.call(rbind, out)
  rownames(table) <- patients
  structure(table, class = c("battery_series", "data.frame"), method = settings$method,
            alpha = settings$alpha, adjust = settings$adjust, prior = settings$prior,
            nsim = run$nsim, covariates = covariates)
}

# One battery as a row of a series: the tasks' (adjusted) p-values, the
# profile's F and p, the deficits with at_least, and the dissociating pairs.
battery_row <- function(x) {
  p <- stats::setNames(as.list(unname(x$p.adjusted)), paste0("p_", names(x$tests)))
  data.frame(p, F_profile = unname(x$profile$statistic), p_profile = x$profile$p.value,
             deficits = x$deficits, at_least = x$at_least, at_least.se = x$at_least.se,
             dissociations = sum(x$pairs$verdict %in% dissociating), check.names = FALSE)
}

#' @export
print.battery_series <- function(x, digits = 3L, ...) {
  cat(sprintf("Batteries of %d patients (%s tests, %s, alpha = %s):\n", nrow(x),
              if (identical(attr(x, "method"), "bayes")) "Bayesian" else "frequentist",
              adjust_text[[attr(x, "adjust")]], format(attr(x, "alpha"))))
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  rownames(shown) <- rownames(x)
  p_cols <- startsWith(names(shown), "p_")
  shown[p_cols] <- lapply(shown[p_cols], format_p_number)
  num_cols <- vapply(shown, is.numeric, logical(1))
  shown[num_cols] <- lapply(shown[num_cols], format_number, digits)
  print(shown, ...)
  invisible(x)
}

#' @rdname reporting_sentence
#' @export
reporting_sentence.battery_series <- function(x, ...) {
  sprintf(paste0("Patient %s: %d deficit%s (%s of healthy people would show at least as many), ",
                 "the profile %s (p %s), %d dissociating pair%s."),
          rownames(x), x$deficits, ifelse(x$deficits == 1L, "", "s"),
          format_percent(x$at_least),
          ifelse(x$p_profile < attr(x, "alpha"), "unusual", "not unusual"),
          vapply(x$p_profile, format_p_text, ""), x$dissociations,
          ifelse(x$dissociations == 1L, "", "s"))
}

# broom's vocabulary, for the generics package's tidy() and glance(),
# registered only when generics is loaded.

#' @exportS3Method generics::tidy
tidy.battery <- function(x, ...) as_broom(as.data.frame(x))

#' @exportS3Method generics::glance
glance.battery <- function(x, ...) {
  data.frame(tasks = length(x$tests), deficits = x$deficits, at_least = x$at_least,
             at_least.se = x$at_least.se, profile.statistic = unname(x$profile$statistic),
             profile.p.value = x$profile$p.value,
             dissociations = sum(x$pairs$verdict %in% dissociating), n = x$case$n,
             nsim = x$nsim, method = x$method, adjust = x$adjust, alpha = x$alpha,
             stringsAsFactors = FALSE)
}
