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

result_class <- function(test) if (test$kind == "deficit") "deficit_test" else "bayes_diff_test"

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
# percentage more extreme with their intervals, the p-value, the Monte
# Carlo figures, the interval level, the number of controls and the note.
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
    p.value = x$p.value, mc.se = if (is.null(x$mc.se)) NA_real_ else x$mc.se,
    nsim = if (is.null(x$nsim)) NA_integer_ else as.integer(x$nsim),
    conf.level = if (is.null(x$conf.level)) NA_real_ else x$conf.level,
    n = if (is.null(x$case$n)) NA_integer_ else as.integer(x$case$n),
    note = if (length(x$note)) paste(x$note, collapse = " ") else NA_character_,
    stringsAsFactors = FALSE
  )
}

# The package's table renamed to broom's vocabulary.
broom_names <- c(effect = "estimate", effect.lower = "conf.low", effect.upper = "conf.high")
as_broom <- function(df) {
  hit <- names(df) %in% names(broom_names)
  names(df)[hit] <- broom_names[names(df)[hit]]
  df
}

#' Results as tables, one row per test
#'
#' `as.data.frame()` of any result of the package (a test, a dissociation,
#' a series, a power result or a power curve) gives one row per test, in
#' one vocabulary: `test` (what was tested), `method`, `prior`,
#' `alternative`, `effect` with `effect.lower` and `effect.upper`,
#' `percent` (the percentage of controls more extreme) with
#' `percent.lower` and `percent.upper`, `p.value`, `mc.se`, `nsim`,
#' `conf.level`, `n` and `note`; a dissociation adds `verdict` and `alpha`,
#' a series `patient`. Figures a test does not give are `NA`. The
#' `tidy()` and `glance()` methods for the \pkg{generics} package give the
#' same tables in broom's column names (`estimate`, `conf.low`,
#' `conf.high`, `p.value`, `method`, `alternative`).
#'
#' A battery ([battery()]) gives a row per task's deficit test, one for
#' the profile ([profile_test()]: `percent` the median-unbiased estimate
#' of the percentage more unusual, `percent.lower` and `percent.upper` its
#' noncentral-F interval) and one per pair's difference test (its p-value
#' and effect size), with `kind` (`"deficit"`, `"profile"` or
#' `"difference"`), `task1`, `task2`, `p.adjusted`, `result`, `adjust` and
#' `alpha`.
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
tidy.kestrium_power <- function(x, ...) as.data.frame(x)

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::glance
glance.kestrium_power <- function(x, ...) as.data.frame(x)

#' @rdname as.data.frame.kestrium
#' @exportS3Method generics::tidy
tidy.power_curve <- function(x, ...) as.data.frame(x)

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
