# One result for every single-case test, from one constructor, with the
# same fields whatever the test: the statistic and its parameter, the
# p-value, the estimates (the effect size and, where the test gives it,
# the percentage of controls more extreme), the intervals of the
# percentage (`conf.int`) and of the effect size (`effect.int`; NULL
# where the test has none), the Monte Carlo figures (`mc.se`, `nsim`; NA for
# a classical test), the method with its prior, the alternative, the data's
# name and a note. Class c(<test>, "kestrium_test", "htest").

test_result <- function(test, class, statistic, parameter, p.value, estimate, conf.int,
                        effect.int, more.extreme, mc.se = NA_real_, nsim = NA_integer_,
                        test_code, note = NULL, ...) {
  level <- test$conf.level
  if (!is.null(conf.int)) attr(conf.int, "conf.level") <- level
  if (!is.null(effect.int)) attr(effect.int, "conf.level") <- level
  res <- c(list(
    statistic = statistic,
    parameter = parameter,
    p.value = p.value,
    conf.int = conf.int,
    estimate = estimate,
    alternative = test$alternative,
    method = method_name(test),
    data.name = test$data.name,
    effect.int = effect.int,
    mc.se = mc.se,
    more.extreme = more.extreme,
    prior = test$prior,
    standardized = test$standardized,
    test = test_code,
    nsim = nsim,
    conf.level = level,
    note = note,
    label = test$label
  ), list(...))
  res$case <- test$case
  if (test$kind == "deficit") res$criterion <- list(h = test$model$h, df = test$model$df)
  structure(res, class = c(class, "kestrium_test", "htest"))
}

result_class <- function(test) {
  switch(test$kind, deficit = "deficit_test", between = c("between_test", "bayes_diff_test"),
         "bayes_diff_test")
}

# A Bayesian result from its posterior summary (posterior_summary()): the
# kept draws, or the error bound of the binned quantiles; and the effective
# number of draws when the caller judges the Monte Carlo error itself.
bayes_result <- function(test, post, effect) {
  extra <- if (test$keep.draws) {
    list(draws = post$draws$prob, effect.draws = post$draws$effect)
  } else {
    list(quantile.error = post$quantile.error)
  }
  if (!is.null(post$effective)) extra$effective <- post$effective
  if (test$kind == "deficit") test$prior <- NULL
  do.call(test_result, c(list(
    test, result_class(test), statistic = c("effect size" = effect),
    parameter = c(n = test$model$n), p.value = post$p.value,
    estimate = c("effect size" = effect, "% more extreme" = post$mean_percent,
                 "% more extreme (median)" = post$median_percent),
    conf.int = post$conf.int, effect.int = post$effect.int,
    more.extreme = if (post$below) "below" else "above", mc.se = post$mc.se,
    nsim = test$nsim, test_code = "bayes"), extra))
}

# The modified (or regression) t-test's result, from classical_deficit().
t_result <- function(test, ct, effect) {
  model <- test$model
  test$prior <- NULL
  test_result(test, "deficit_test", statistic = c(t = ct$statistic), parameter = c(df = ct$parameter),
              p.value = ct$p.value,
              estimate = c("effect size" = effect, "% more extreme" = ct$percent),
              conf.int = ct$percent.int, effect.int = ct$effect.int,
              more.extreme = if (ct$below) "below" else "above", test_code = "t",
              classical = list(x = test$score, centre = model$centre, s = model$sd, h = model$h,
                               df = model$df))
}

# The revised standardized difference test's result, from rsdt(): an
# effect size without interval (`conf.int` and `effect.int` NULL).
rsdt_test_result <- function(test, t) {
  test$prior <- NULL
  below <- switch(test$alternative, less = TRUE, greater = FALSE, two.sided = t$statistic <= 0)
  test_result(test, "rsdt_test", statistic = c(t = t$statistic), parameter = c(df = t$parameter),
              p.value = t$p.value, estimate = c("effect size" = t$effect),
              conf.int = NULL, effect.int = NULL,
              more.extreme = if (below) "below" else "above", test_code = "rsdt")
}

# ---- One table -----------------------------------------------------------

# One row per test, in the package's vocabulary: what was tested (`test`),
# how (`method`, `prior`, `alternative`), the effect size and the
# percentage more extreme with their intervals, the test's statistic and
# its (first) parameter, the p-value, the Monte Carlo figures, the
# interval level, the number of controls and the note.
test_table_row <- function(x, test = x$label) {
  est <- function(nm) if (nm %in% names(x$estimate)) unname(x$estimate[[nm]]) else NA_real_
  limit <- function(v, i) if (is.null(v) || length(v) < i) NA_real_ else unname(v[[i]])
  data.frame(
    test = if (is.null(test)) NA_character_ else test,
    method = x$method, prior = if (is.null(x$prior)) NA_character_ else x$prior,
    alternative = x$alternative, effect = est("effect size"),
    effect.lower = limit(x$effect.int, 1L), effect.upper = limit(x$effect.int, 2L),
    percent = if ("% more unusual" %in% names(x$estimate)) est("% more unusual") else
      est("% more extreme"),
    percent.lower = limit(x$conf.int, 1L), percent.upper = limit(x$conf.int, 2L),
    statistic = as.double(limit(x$statistic, 1L)), parameter = as.double(limit(x$parameter, 1L)),
    p.value = x$p.value, mc.se = if (is.null(x$mc.se)) NA_real_ else x$mc.se,
    nsim = if (is.null(x$nsim)) NA_integer_ else as.integer(x$nsim),
    conf.level = if (is.null(x$conf.level)) NA_real_ else x$conf.level,
    n = if (is.null(x$case$n)) NA_integer_ else as.integer(x$case$n),
    note = if (length(x$note)) paste(x$note, collapse = " ") else NA_character_,
    stringsAsFactors = FALSE
  )
}

# The package's table renamed to broom's vocabulary, with every one of
# broom's columns (NA where the table has no such figure).
broom_names <- c(effect = "estimate", effect.lower = "conf.low", effect.upper = "conf.high")
broom_columns <- c("estimate", "conf.low", "conf.high", "statistic", "parameter", "p.value",
                   "method", "alternative")
as_broom <- function(df) {
  hit <- names(df) %in% names(broom_names)
  names(df)[hit] <- broom_names[names(df)[hit]]
  for (col in setdiff(broom_columns, names(df))) {
    df[[col]] <- if (col %in% c("method", "alternative")) rep(NA_character_, nrow(df)) else
      rep(NA_real_, nrow(df))
  }
  df
}

#' Results as tables, one row per test
#'
#' `as.data.frame()` of any result of the package (a test, a dissociation,
#' a series, a power result or a power curve) gives one row per test, in
#' one vocabulary: `test` (what was tested), `method`, `prior`,
#' `alternative`, `effect` with `effect.lower` and `effect.upper`,
#' `percent` (the percentage of controls more extreme) with
#' `percent.lower` and `percent.upper`, `statistic` and `parameter` (the
#' test's statistic and its parameter: t and its degrees of freedom, the
#' Bayesian tests' effect size and n, Hotelling's F and its first degrees
#' of freedom), `p.value`, `mc.se`, `nsim`, `conf.level`, `n` and `note`;
#' a dissociation adds `verdict` and `alpha`. A series is the table of its
#' patients stacked, a `patient` column first. Figures a test does not give
#' are `NA`. The `tidy()` and `glance()` methods for the \pkg{generics}
#' package give the same tables in broom's column names, every one of
#' them (`estimate`, `conf.low`, `conf.high`, `statistic`, `parameter`,
#' `p.value`, `method`, `alternative`); `glance()` gives one row per result
#' (per patient for a series).
#'
#' A battery ([battery()]) gives a row per task's deficit test, one for
#' the profile ([profile_test()]: `percent` the median-unbiased estimate
#' of the percentage more unusual, `percent.lower` and `percent.upper` its
#' noncentral-F interval) and one per pair's difference test (its p-value
#' and effect size), with `kind` (`"deficit"`, `"profile"` or
#' `"difference"`), `task1`, `task2`, `p.adjusted`, `result`, `adjust` and
#' `alpha`. A power result gives one row: the test whose power it is, `n`,
#' the true `case`, `power` with its `mc.se`, `alpha` and the simulation's
#' `nsim`; its `tidy()` has the power as `estimate`, with the normal
#' interval of two Monte Carlo standard errors either side as `conf.low`
#' and `conf.high`.
#'
#' @param x A result of [bayes_diff_test()], [deficit_test()],
#'   [dissociation()], [profile_test()], [battery()], [bayes_diff_power()],
#'   [deficit_power()], [dissociation_power()] or [profile_power()].
#' @param row.names,optional Not used.
#' @param ... Not used.
#' @return A data frame.
#' @examples
#' set.seed(1)
#' rbind(as.data.frame(deficit_test(31, c(52, 47, 61, 39, 55, 44), nsim = 5000)),
#'       as.data.frame(deficit_test(31, c(52, 47, 61, 39, 55, 44), method = "t")))
#' as.data.frame(dissociation(memory_case, memory_controls, method = "frequentist"))
#' @name as.data.frame.kestrium
NULL

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.kestrium_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  test_table_row(x)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.dissociation <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- do.call(rbind, lapply(names(x$tests), function(nm) test_table_row(x$tests[[nm]], nm)))
  rows$verdict <- x$verdict
  rows$alpha <- x$alpha
  rownames(rows) <- NULL
  rows
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.dissociation_series <- function(x, row.names = NULL, optional = FALSE, ...) {
  series_long(x)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.battery <- function(x, row.names = NULL, optional = FALSE, ...) {
  tasks <- names(x$tests)
  profiled <- !is.null(x$profile)
  tests <- c(lapply(tasks, function(t) test_table_row(x$tests[[t]], t)),
             if (profiled) list(test_table_row(x$profile, "profile")))
  # The pairs' difference tests were run for their p-values and effect
  # sizes alone (see battery_one()).
  pairs <- x$pairs
  bayes <- !is.null(x$prior)
  pair_rows <- data.frame(
    test = sprintf("%s - %s", pairs$task1, pairs$task2), method = x$difference.method,
    prior = if (bayes) x$prior else NA_character_, alternative = "two.sided",
    effect = pairs$effect, effect.lower = NA_real_, effect.upper = NA_real_,
    percent = NA_real_, percent.lower = NA_real_, percent.upper = NA_real_,
    statistic = NA_real_, parameter = NA_real_, p.value = pairs$p.value, mc.se = NA_real_,
    nsim = if (bayes) as.integer(x$nsim) else NA_integer_, conf.level = x$conf.level,
    n = as.integer(x$case$n), note = NA_character_, stringsAsFactors = FALSE
  )
  out <- rbind(do.call(rbind, tests), pair_rows)
  k <- length(tasks)
  out$kind <- c(rep("deficit", k), if (profiled) "profile", rep("difference", nrow(pairs)))
  out$task1 <- c(tasks, if (profiled) NA_character_, pairs$task1)
  out$task2 <- c(rep(NA_character_, k + profiled), pairs$task2)
  out$p.adjusted <- c(unname(x$p.adjusted), x$profile$p.value, pairs$p.adjusted)
  out$result <- c(ifelse(x$p.adjusted < x$alpha, "deficit", "no deficit"),
                  if (profiled) { if (x$profile$p.value < x$alpha) "unusual" else "not unusual" },
                  as.character(pairs$verdict))
  out$adjust <- x$adjust
  out$alpha <- x$alpha
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.battery_series <- function(x, row.names = NULL, optional = FALSE, ...) {
  battery_series_long(x)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.kestrium_power <- function(x, row.names = NULL, optional = FALSE, ...) {
  power_row(x)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.power_curve <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- data.frame(test = attr(x, "method"), unclass(x)[c("n", "case", "power", "mc.se")],
                    alpha = attr(x, "alpha"), stringsAsFactors = FALSE)
  rownames(out) <- NULL
  out
}

# The columns of the package's table, as test_table_row() gives them, for
# `rows` rows of figures a result keeps: NA but where given.
table_frame <- function(rows, ...) {
  out <- data.frame(
    test = rep(NA_character_, rows), method = NA_character_, prior = NA_character_,
    alternative = NA_character_, effect = NA_real_, effect.lower = NA_real_,
    effect.upper = NA_real_, percent = NA_real_, percent.lower = NA_real_,
    percent.upper = NA_real_, statistic = NA_real_, parameter = NA_real_, p.value = NA_real_,
    mc.se = NA_real_, nsim = NA_integer_, conf.level = NA_real_, n = NA_integer_,
    note = NA_character_, stringsAsFactors = FALSE)
  given <- list(...)
  for (nm in names(given)) out[[nm]] <- rep_len(given[[nm]], rows)
  out
}

# The alternative of a deficit test in each direction of a deficit.
deficit_alternative <- function(deficit) ifelse(deficit == "higher", "greater", "less")

# A series as one row per patient and test, the package's table of what a
# series keeps (see as.data.frame.kestrium): the z-scores as the deficit
# tests' effect sizes, the prior that of the difference test.
series_long <- function(x) {
  s <- result_settings(x)
  tasks <- series_tasks(x)
  deficit <- if (is.null(s$deficit)) c("lower", "lower") else unname(s$deficit)
  controls <- attr(x, "controls")
  rows <- lapply(seq_len(nrow(x)), function(i) {
    out <- table_frame(
      3L, test = c(tasks, "difference"), method = method_label(s),
      prior = c(NA_character_, NA_character_, if (is.null(s$prior)) NA_character_ else s$prior),
      alternative = c(deficit_alternative(deficit), "two.sided"),
      effect = c(x[[paste0("z_", tasks[1L])]][i], x[[paste0("z_", tasks[2L])]][i], NA),
      p.value = c(x[[paste0("p_", tasks[1L])]][i], x[[paste0("p_", tasks[2L])]][i],
                  x$p_difference[i]),
      nsim = if (isTRUE(s$drawn)) {
        ifelse(c(isTRUE(s$bayes_deficits), isTRUE(s$bayes_deficits), isTRUE(s$bayes_difference)),
               as.integer(s$nsim), NA_integer_)
      } else NA_integer_,
      n = if (is.null(controls$n)) NA_integer_ else as.integer(controls$n))
    cbind(data.frame(patient = rownames(x)[i], stringsAsFactors = FALSE), out,
          data.frame(verdict = as.character(x$verdict[i]), reason = series_reasons(x)[i],
                     alpha = s$alpha, stringsAsFactors = FALSE))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# A series of batteries as one row per patient and test it keeps: each
# task's deficit test (its adjusted p-value; the unadjusted one too when
# there is no adjustment) and the profile test, with the patient's count
# of deficits, `at_least` and the dissociating pairs.
battery_series_long <- function(x) {
  s <- result_settings(x)
  tasks <- sub("^p_", "", setdiff(grep("^p_", names(x), value = TRUE), "p_profile"))
  k <- length(tasks)
  deficit <- if (is.null(s$deficit)) rep("lower", k) else rep_len(unname(s$deficit), k)
  rows <- lapply(seq_len(nrow(x)), function(i) {
    p_adj <- vapply(tasks, function(t) x[[paste0("p_", t)]][i], double(1), USE.NAMES = FALSE)
    out <- table_frame(
      k + 1L, test = c(tasks, "profile"), method = method_label(s),
      alternative = c(deficit_alternative(deficit), "greater"),
      statistic = c(rep(NA_real_, k), x$F_profile[i]),
      p.value = c(if (identical(s$adjust, "none")) p_adj else rep(NA_real_, k), x$p_profile[i]),
      nsim = if (is.null(s$nsim)) NA_integer_ else as.integer(s$nsim))
    cbind(data.frame(patient = rownames(x)[i], stringsAsFactors = FALSE), out,
          data.frame(kind = c(rep("deficit", k), "profile"), p.adjusted = c(p_adj, x$p_profile[i]),
                     result = c(ifelse(p_adj < s$alpha, "deficit", "no deficit"),
                                if (x$p_profile[i] < s$alpha) "unusual" else "not unusual"),
                     deficits = x$deficits[i], at_least = x$at_least[i],
                     at_least.se = x$at_least.se[i], dissociations = x$dissociations[i],
                     adjust = s$adjust, alpha = s$alpha, stringsAsFactors = FALSE))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# A power result's one row: the test whose power it is, n, the true
# score(s), the power and its Monte Carlo standard error.
power_row <- function(x) {
  data.frame(test = x$method, n = as.integer(x$n),
             case = if (is.null(x$case)) "drawn from the control population" else
               profile_label(x$case),
             power = x$power, mc.se = x$mc.se, alpha = x$alpha,
             nsim = if (is.null(x$nsim)) NA_integer_ else as.integer(x$nsim),
             stringsAsFactors = FALSE)
}

# A power table in broom's vocabulary: the power as the estimate, with
# two Monte Carlo standard errors either side (within 0 and 1), n as the
# parameter.
power_broom <- function(df, alternative = NA_character_) {
  z <- 2
  out <- data.frame(test = df$test, estimate = df$power,
                    conf.low = pmax(0, df$power - z * df$mc.se),
                    conf.high = pmin(1, df$power + z * df$mc.se), statistic = NA_real_,
                    parameter = df$n, p.value = NA_real_, method = df$test,
                    alternative = alternative, case = df$case, mc.se = df$mc.se,
                    alpha = df$alpha, stringsAsFactors = FALSE)
  if (!is.null(df$nsim)) out$nsim <- df$nsim
  out
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.kestrium_test <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.kestrium_test <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.dissociation <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.dissociation <- function(x, ...) {
  data.frame(verdict = x$verdict, task = x$task, alpha = x$alpha, method = x$method,
             p.value = x$p.values[["difference"]], nobs = x$case$n, stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.dissociation_series <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.dissociation_series <- function(x, ...) {
  data.frame(patient = rownames(x), verdict = as.character(x$verdict),
             reason = series_reasons(x),
             alpha = attr(x, "alpha"), stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.battery <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.battery <- function(x, ...) {
  data.frame(tasks = length(x$tests), deficits = x$deficits, at_least = x$at_least,
             at_least.se = x$at_least.se,
             profile.statistic = if (is.null(x$profile)) NA_real_ else unname(x$profile$statistic),
             profile.p.value = if (is.null(x$profile)) NA_real_ else x$profile$p.value,
             dissociations = sum(x$pairs$verdict %in% dissociating), n = x$case$n,
             nsim = x$nsim, method = x$method, adjust = x$adjust, alpha = x$alpha,
             stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.battery_series <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.battery_series <- function(x, ...) {
  s <- result_settings(x)
  data.frame(patient = rownames(x), tasks = sum(startsWith(names(x), "p_")) - 1L,
             deficits = x$deficits, at_least = x$at_least, at_least.se = x$at_least.se,
             profile.statistic = x$F_profile, profile.p.value = x$p_profile,
             dissociations = x$dissociations, nsim = if (is.null(s$nsim)) NA_integer_ else
               as.integer(s$nsim),
             method = method_label(s), adjust = s$adjust, alpha = s$alpha,
             stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.kestrium_power <- function(x, ...) {
  power_broom(as.data.frame(x), if (is.null(x$alternative)) NA_character_ else x$alternative)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.kestrium_power <- function(x, ...) as.data.frame(x)

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.power_curve <- function(x, ...) power_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.power_curve <- function(x, ...) {
  data.frame(test = attr(x, "method"), alpha = attr(x, "alpha"), points = nrow(x),
             n.min = min(x$n), n.max = max(x$n), power.min = min(x$power),
             power.max = max(x$power), simulated = any(x$mc.se > 0), stringsAsFactors = FALSE)
}

# The table of a result as a page or a report shows it: one row per test,
# each figure written by the formatters (see format.R): the p-value, the
# effect size and the percentage more extreme, each with its interval, and
# for a dissociation whether the test is below alpha.
shown_table <- function(x) {
  tab <- as.data.frame(x)
  level <- format(100 * tab$conf.level[!is.na(tab$conf.level)][1L])
  with_interval <- function(est, lo, hi, f) {
    ifelse(is.na(lo), f(est), sprintf("%s (%s to %s)", f(est), f(lo), f(hi)))
  }
  out <- data.frame(tab$test, format_p_number(tab$p.value),
                    with_interval(tab$effect, tab$effect.lower, tab$effect.upper, format_effect),
                    ifelse(is.na(tab$percent), "",
                           with_interval(tab$percent, tab$percent.lower, tab$percent.upper,
                                         format_percent)),
                    stringsAsFactors = FALSE)
  names(out) <- c("Test", "p", sprintf("Effect size (%s%% interval)", level),
                  sprintf("%% of controls more extreme (%s%% interval)", level))
  if (inherits(x, "dissociation")) {
    out[[sprintf("Below alpha = %s", format(x$alpha))]] <- ifelse(tab$p.value < x$alpha, "yes", "no")
  }
  out
}

# The table of a series of per-task tests (changes, deviations from the own
# mean): a row per patient and task, each task's effect from the series'
# column `prefix` + task, with the patient's count of unusual tasks (column
# `count`) and its base rate.
task_series_frame <- function(x, prefix, count) {
  s <- result_settings(x)
  tasks <- attr(x, "tasks")
  k <- length(tasks)
  deficit <- unname(attr(x, "settings")$deficit)
  rows <- lapply(seq_len(nrow(x)), function(i) {
    p_adj <- vapply(tasks, function(t) x[[paste0("p_", t)]][i], double(1), USE.NAMES = FALSE)
    out <- table_frame(
      k, test = tasks, method = method_label(s), alternative = deficit_alternative(deficit),
      effect = vapply(tasks, function(t) x[[paste0(prefix, t)]][i], double(1), USE.NAMES = FALSE),
      p.value = if (identical(s$adjust, "none")) p_adj else rep(NA_real_, k),
      nsim = if (is.null(s$nsim)) NA_integer_ else as.integer(s$nsim))
    tail <- data.frame(p.adjusted = p_adj, count = x[[count]][i], at_least = x$at_least[i],
                       reason = unname(attr(x, "reasons"))[i], adjust = s$adjust, alpha = s$alpha,
                       stringsAsFactors = FALSE)
    names(tail)[2L] <- count
    cbind(data.frame(patient = rownames(x)[i], stringsAsFactors = FALSE), out, tail)
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.change_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  tasks <- names(x$tests)
  out <- do.call(rbind, lapply(tasks, function(t) test_table_row(x$tests[[t]], t)))
  e <- x$expected
  out$first <- e$first
  out$second <- e$second
  out$expected <- e$expected
  out$p.adjusted <- unname(x$p.adjusted)
  out$result <- ifelse(x$p.adjusted < x$alpha, "unusual change", "no unusual change")
  out$changes <- x$changes
  out$at_least <- x$at_least
  out$adjust <- x$adjust
  out$alpha <- x$alpha
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.change_series <- function(x, row.names = NULL, optional = FALSE, ...) {
  task_series_frame(x, "z_", "changes")
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.change_test <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.change_test <- function(x, ...) {
  data.frame(tasks = length(x$tests), changes = x$changes, at_least = x$at_least,
             at_least.se = x$at_least.se, method = x$method, adjust = x$adjust, alpha = x$alpha,
             n = as.integer(x$case$n), stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.change_series <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.change_series <- function(x, ...) {
  s <- result_settings(x)
  data.frame(patient = rownames(x), tasks = length(attr(x, "tasks")), changes = x$changes,
             at_least = x$at_least, method = method_label(s), adjust = s$adjust, alpha = s$alpha,
             stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.case_comparison <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- rbind(as.data.frame(x$a), as.data.frame(x$b))
  rows$verdict <- NULL
  rows$alpha <- NULL
  between <- test_table_row(x$between, "difference between the tasks")
  out <- cbind(data.frame(patient = c(rep(c("A", "B"), each = nrow(rows) / 2L), "A and B"),
                          stringsAsFactors = FALSE), rbind(rows, between))
  out$verdict <- c(rep(c(x$a$verdict, x$b$verdict), each = nrow(rows) / 2L), x$verdict)
  out$alpha <- x$alpha
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.case_comparison_series <- function(x, row.names = NULL, optional = FALSE, ...) {
  s <- attr(x, "settings")
  out <- table_frame(nrow(x), test = rep("difference between the tasks", nrow(x)),
                     method = if (isFALSE(attr(x, "standardized"))) "t" else "bayes",
                     prior = if (isFALSE(attr(x, "standardized"))) NA_character_ else s$prior,
                     alternative = "two.sided", effect = x$effect, p.value = x$p_between,
                     nsim = if (isFALSE(attr(x, "standardized"))) NA_integer_ else as.integer(s$nsim))
  out <- cbind(data.frame(patient_a = x$patient_a, patient_b = x$patient_b,
                          stringsAsFactors = FALSE), out,
               data.frame(verdict = as.character(x$verdict), alpha = attr(x, "alpha"),
                          stringsAsFactors = FALSE))
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.case_comparison <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.case_comparison <- function(x, ...) {
  data.frame(verdict = x$verdict, verdict.a = x$a$verdict, verdict.b = x$b$verdict,
             task.a = x$a$task, task.b = x$b$task, p.value = x$between$p.value,
             alpha = x$alpha, standardized = x$standardized, nobs = x$case$n,
             stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.case_comparison_series <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.case_comparison_series <- function(x, ...) {
  data.frame(patients = nrow(attr(x, "series")), pairs = nrow(x),
             double.dissociations = sum(x$verdict == pair_verdicts[1L]), alpha = attr(x, "alpha"),
             standardized = attr(x, "standardized"), stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.own_mean_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  tasks <- names(x$tests)
  out <- do.call(rbind, lapply(tasks, function(t) test_table_row(x$tests[[t]], t)))
  out$deviation <- unname(x$deviation)
  out$versus <- x$versus
  out$p.adjusted <- unname(x$p.adjusted)
  out$result <- ifelse(x$p.adjusted < x$alpha, "abnormal deviation", "no abnormal deviation")
  out$abnormal <- x$abnormal
  out$at_least <- x$at_least
  out$adjust <- x$adjust
  out$alpha <- x$alpha
  rownames(out) <- NULL
  out
}

#' @rdname as.data.frame.kestrium
#' @export
as.data.frame.own_mean_series <- function(x, row.names = NULL, optional = FALSE, ...) {
  task_series_frame(x, "effect_", "abnormal")
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.own_mean_test <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.own_mean_test <- function(x, ...) {
  data.frame(tasks = length(x$tests), abnormal = x$abnormal, at_least = x$at_least,
             at_least.se = x$at_least.se, method = x$method, adjust = x$adjust, alpha = x$alpha,
             n = as.integer(x$case$n), stringsAsFactors = FALSE)
}

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.own_mean_series <- function(x, ...) as_broom(as.data.frame(x))

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.own_mean_series <- function(x, ...) {
  s <- result_settings(x)
  data.frame(patient = rownames(x), tasks = length(attr(x, "tasks")), abnormal = x$abnormal,
             at_least = x$at_least, method = method_label(s), adjust = s$adjust, alpha = s$alpha,
             stringsAsFactors = FALSE)
}
