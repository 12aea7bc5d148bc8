# Print, plot and confint for a bayes_diff_test result.

alternative_text <- list(
  difference = c(
    two.sided = "the case's difference is unusual, in either direction",
    less = "the case's difference (measure 1 - measure 2) is lower than in the controls",
    greater = "the case's difference (measure 1 - measure 2) is higher than in the controls"
  ),
  deficit = c(
    two.sided = "the case's score is unusual, in either direction",
    less = "the case's score is lower than in the control population",
    greater = "the case's score is higher than in the control population"
  )
)

#' @export
print.bayes_diff_test <- function(x, digits = getOption("digits"), ...) {
  print_case_test(x, "difference", digits, ...)
}

#' @export
print.deficit_test <- function(x, digits = getOption("digits"), ...) {
  print_case_test(x, "deficit", digits, ...)
}

#' @export
print.rsdt_test <- function(x, digits = getOption("digits"), ...) {
  print_case_test(x, "difference", digits, ...)
}

print_case_test <- function(x, kind, digits, ...) {
  classical <- !identical(x$test, "bayes")
  cat("\n")
  cat(strwrap(x$method, prefix = "\t"), sep = "\n")
  cat("\n")
  cat("data:  ", x$data.name, "\n", sep = "")
  if (!is.null(x$prior)) cat("prior: ", prior_text[[x$prior]], "\n", sep = "")
  stat <- paste(names(x$statistic), "=", format(x$statistic, digits = max(1L, digits - 2L)))
  param <- paste(names(x$parameter), "=", format(x$parameter, digits = max(1L, digits - 2L)))
  cat(stat, param, paste("p-value", format_p(x$p.value, digits)), sep = ", ")
  cat("\n")
  cat("alternative hypothesis: ", alternative_text[[kind]][[x$alternative]], "\n", sep = "")
  level <- format(100 * attr(x$conf.int, "conf.level"))
  interval <- if (classical) "confidence" else "credible"
  if (!all(is.na(x$conf.int))) {
    cat(level, " percent ", interval, " interval for the % of controls more extreme:\n ",
        format_limits(x$conf.int, digits), "\n", sep = "")
  }
  if (!all(is.na(x$effect.int))) {
    cat(level, " percent ", interval, " interval for the effect size:\n ",
        format_limits(x$effect.int, digits), "\n", sep = "")
  }
  cat("sample estimates:\n")
  print(x$estimate, digits = digits, ...)
  for (note in x$note) cat(strwrap(paste("Note:", note)), sep = "\n")
  if (!classical) {
    cat(sprintf("Monte Carlo: %s draws; standard error of the p-value %s\n",
                format(x$nsim, big.mark = ",", scientific = FALSE),
                format(x$mc.se, digits = 2L)))
  }
  cat("\n")
  invisible(x)
}

#' Credible intervals of a Bayesian difference test
#'
#' Both equal-tailed credible intervals of a [bayes_diff_test()] result: for
#' the percentage of the control population more extreme than the case (in
#' percent) and for the effect size.
#'
#' A deficit test gives the same two intervals (the modified t-test's at any
#' level); the revised standardized difference test has none (`NA`). A
#' dissociation gives the intervals of its three tests and a battery those
#' of its tasks' deficit tests and its profile, each row named by its test.
#' A simulated power gives the normal interval of its Monte Carlo error; a
#' power in closed form, and a series (which keeps only the p-values), have
#' none, and say so in an error that names what to use instead.
#'
#' @param object A result of [bayes_diff_test()], or of any other test or
#'   analysis of the package (see Details).
#' @param parm Which intervals: `"percent"`, `"effect"`, or both (default).
#'   The row names `"% more extreme"` and `"effect size"` are accepted too.
#'   For a profile test, `"confidence"` (the noncentral-F interval of the
#'   percentage more unusual), `"credible"` (the posterior's) or both.
#' @param level The probability mass of the intervals. Another level than the
#'   test's needs the draws (`keep.draws = TRUE`).
#' @param ... Not used.
#' @return A matrix with one row per interval and columns for the lower and
#'   upper limits, labelled in percent as [stats::confint()] does.
#' @examples
#' set.seed(1)
#' res <- bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' confint(res)
#' confint(res, "effect", level = 0.9)
#' @export
confint.bayes_diff_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                                    ...) {
  level <- check_probability(level, "level")
  rows <- c(percent = "% more extreme", effect = "effect size")
  parm <- ifelse(parm %in% rows, names(rows)[match(parm, rows)], parm)
  if (!all(parm %in% names(rows))) {
    stop_arg("parm", "\"percent\", \"effect\" or both", paste(parm, collapse = ", "))
  }
  probs <- c((1 - level) / 2, (1 + level) / 2)
  ints <- if (isTRUE(all.equal(level, object$conf.level))) {
    list(percent = c(object$conf.int), effect = c(object$effect.int))
  } else {
    if (is.null(object$effect.draws)) {
      stop("Another level than the test's needs the draws: run the test with keep.draws = TRUE.",
           call. = FALSE)
    }
    below <- more_extreme_below(object)
    list(percent = stats::quantile(percent_more_extreme(object$effect.draws, below), probs,
                                   names = FALSE),
         effect = stats::quantile(object$effect.draws, probs, names = FALSE))
  }
  out <- do.call(rbind, ints[parm])
  dimnames(out) <- list(unname(rows[parm]),
                        paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3L), "%"))
  out
}

# Whether "more extreme" lies below the case for this result.
more_extreme_below <- function(x) identical(x$more.extreme, "below")

#' Plot the posteriors of a Bayesian difference test
#'
#' A histogram of the Monte Carlo draws of the percentage of the control
#' population more extreme than the case (`which = "percent"`) or of the
#' effect size (`which = "effect"`), with the posterior mean and median and
#' the credible interval marked.
#'
#' A posterior is shown over its central 99.8% by default (`range =
#' c(0.001, 0.999)`), so that a few far draws do not squeeze the rest into
#' one bar. The percentage is shown on a log scale when its posterior spans
#' more than two orders of magnitude between its 10% and 90% quantiles, as it
#' does for large effects (`log = TRUE` or `FALSE` decides it yourself).
#'
#' @param x A result of [bayes_diff_test()] with its draws (`keep.draws = TRUE`).
#' @param which `"percent"` or `"effect"`.
#' @param breaks,freq,col,border,main,xlab,ylab Passed to [graphics::hist()]
#'   and its plot method.
#' @param range The quantiles of the draws between which the histogram is
#'   drawn; `c(0, 1)` for all of them.
#' @param log `TRUE` to show the percentage on a base-10 log scale, `FALSE`
#'   for a linear one, `NULL` (default) to choose by the posterior's spread.
#' @param legend Where the legend goes: a keyword of [graphics::legend()],
#'   or `NA` for none. By default (`NULL`) the top corner away from the
#'   bulk of the draws. Above the bars the plot leaves the room the legend
#'   needs, and the title and labels are wrapped to the device's width.
#' @param ... Further graphical arguments for [graphics::plot.histogram()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' res <- bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' plot(res)
#' plot(res, which = "effect")
#' @export
plot.bayes_diff_test <- function(x, which = c("percent", "effect"), breaks = 50, freq = FALSE,
                                 col = "grey85", border = "white", main = NULL, xlab = NULL,
                                 ylab = NULL, range = c(0.001, 0.999), log = NULL, legend = NULL,
                                 ...) {
  which <- match.arg(which)
  if (is.null(x$effect.draws)) {
    stop("The plot needs the draws: run the test with keep.draws = TRUE.", call. = FALSE)
  }
  if (!is.null(log)) log <- check_flag(log, "log")
  if (!is.numeric(range) || length(range) != 2L || anyNA(range) || range[1L] < 0 ||
      range[2L] > 1 || range[1L] >= range[2L]) {
    stop_arg("range", "two quantile levels 0 <= a < b <= 1", describe(range))
  }
  level <- format(100 * x$conf.level)
  if (which == "percent") {
    values <- percent_more_extreme(x$effect.draws, more_extreme_below(x))
    if (is.null(log)) {
      spread <- stats::quantile(values, c(0.1, 0.9), names = FALSE)
      log <- spread[1L] > 0 && spread[2L] / spread[1L] > 100
    }
    marks <- c(x$estimate[["% more extreme"]], x$estimate[["% more extreme (median)"]])
    interval <- c(x$conf.int)
    label <- function(v) sprintf("%.3g%%", v)
    if (is.null(main)) main <- "Posterior of the percentage more extreme"
    if (is.null(xlab)) {
      xlab <- "% of the control population more extreme than the case"
      if (log) xlab <- paste(xlab, "(log scale)")
    }
  } else {
    values <- x$effect.draws
    marks <- c(mean(values), stats::median(values))
    interval <- c(x$effect.int)
    label <- function(v) sprintf("%.3g", v)
    if (is.null(main)) main <- "Posterior of the effect size"
    if (is.null(xlab)) xlab <- "effect size of the case in the control population"
    log <- FALSE
  }
  values <- values[is.finite(values)]
  transform <- if (log) function(v) log10(pmax(v, .Machine$double.xmin)) else identity
  lim <- stats::quantile(values, range, names = FALSE)
  shown <- transform(values[values >= lim[1L] & values <= lim[2L]])
  if (!log && length(shown) && all(shown == shown[1L])) {
    # Every draw at one value (a far-out case: every percentage 0): one bar,
    # on an axis within 0 to 100 for a percentage.
    w <- max(abs(shown[1L]) / 10, 0.1)
    breaks <- if (which == "percent" && shown[1L] + w > 100) shown[1L] - c(w, 0) else
      shown[1L] + c(0, w)
  }
  h <- graphics::hist(shown, breaks = breaks, plot = FALSE)
  heights <- if (freq) h$counts else h$density
  if (is.null(ylab)) ylab <- if (freq) "Frequency" else "Density"
  if (is.null(legend)) {
    # The top corner on the side with less of the histogram's mass.
    left <- sum(h$counts[h$mids < mean(range(h$breaks))])
    legend <- if (left > sum(h$counts) / 2) "topright" else "topleft"
  }
  mark <- "firebrick"
  key <- if (!identical(legend, NA) && length(legend)) {
    list(bty = "n", col = mark, lty = c(1, 3, 2), lwd = c(2, 1, 1), cex = 0.85,
         legend = c(paste("mean", label(marks[1L])), paste("median", label(marks[2L])),
                    sprintf("%s%% credible interval %s to %s", level, label(interval[1L]),
                            label(interval[2L]))))
  }
  fitted <- open_plot(range(h$breaks), c(0, max(heights)), main, xlab, ylab, legend = key,
                      axes = c(x = !log, y = TRUE))
  plot(h, freq = freq, col = col, border = border, add = TRUE, ...)
  if (log) {
    ticks <- pretty(h$breaks)
    graphics::axis(1, at = ticks, labels = sprintf("%.3g", 10^ticks))
  }
  # The marks stop below the legend's headroom.
  low <- graphics::par("usr")[3L]
  graphics::segments(transform(marks), low, transform(marks), max(heights), col = mark,
                     lwd = c(2, 1), lty = c(1, 3))
  graphics::segments(transform(interval), low, transform(interval), max(heights), col = mark, lty = 2)
  draw_legend(fitted, legend)
  invisible(x)
}

#' @rdname confint.bayes_diff_test
#' @export
confint.deficit_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                                 ...) {
  if (identical(object$test, "t")) {
    level <- check_probability(level, "level")
    k <- object$classical
    ct <- classical_deficit(k$x, k$centre, k$s, k$h, k$df, object$alternative, level)
    object$conf.int <- ct$percent.int
    object$effect.int <- ct$effect.int
    object$conf.level <- level
  }
  confint.bayes_diff_test(object, parm, level, ...)
}

#' @rdname plot.bayes_diff_test
#' @export
plot.deficit_test <- function(x, ...) {
  if (identical(x$test, "t")) return(plot_classical(x, ...))
  plot.bayes_diff_test(x, ...)
}

#' @rdname plot.bayes_diff_test
#' @export
plot.rsdt_test <- function(x, ...) plot_classical(x, ...)

# A classical test's result: the case's effect size, with its confidence
# interval where the test gives one, against the controls' standard normal
# distribution, the tail beyond the one-sided 5% criterion shaded.
plot_classical <- function(x, main = NULL, xlab = NULL, ...) {
  effect <- x$estimate[["effect size"]]
  int <- c(x$effect.int)
  lim <- range(c(-3.5, 3.5, effect, int), finite = TRUE)
  if (is.null(main)) main <- x$method
  if (is.null(xlab)) xlab <- "effect size of the case (SDs of the controls)"
  v <- seq(lim[1L], lim[2L], length.out = 400L)
  key <- list(bty = "n", col = c("grey40", "firebrick"), lwd = c(1, 2), cex = 0.85,
              legend = c("controls", sprintf("the case (%s)", format_number(effect))))
  fitted <- open_plot(lim, c(0, 0.45), main, xlab, "density", legend = key, ...)
  graphics::lines(v, stats::dnorm(v), col = "grey40")
  if (!all(is.na(int))) {
    graphics::arrows(int[1L], 0.42, int[2L], 0.42, angle = 90, code = 3, length = 0.05,
                     col = "firebrick")
  }
  graphics::abline(v = effect, col = "firebrick", lwd = 2)
  draw_legend(fitted, "topleft")
  invisible(x)
}

#' @rdname confint.bayes_diff_test
#' @export
confint.rsdt_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                              ...) {
  rows <- c(percent = "% more extreme", effect = "effect size")
  parm <- ifelse(parm %in% rows, names(rows)[match(parm, rows)], parm)
  level <- check_probability(level, "level")
  probs <- c((1 - level) / 2, (1 + level) / 2)
  matrix(NA_real_, length(parm), 2L, dimnames = list(unname(rows[parm]),
         paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3L), "%")))
}

# ---- Intervals of the composite results ----------------------------------

# A confint() matrix from rows of limits, labelled in percent as
# stats::confint() does.
interval_matrix <- function(limits, rows, level) {
  probs <- c((1 - level) / 2, (1 + level) / 2)
  out <- matrix(unlist(limits), ncol = 2L, byrow = TRUE)
  dimnames(out) <- list(rows, paste(format(100 * probs, trim = TRUE, scientific = FALSE,
                                           digits = 3L), "%"))
  out
}

#' @rdname confint.bayes_diff_test
#' @export
confint.profile_test <- function(object, parm = c("confidence", "credible"),
                                 level = object$conf.level, ...) {
  level <- check_probability(level, "level")
  rows <- c(confidence = "% more unusual (noncentral F)", credible = "% more unusual (posterior)")
  parm <- ifelse(parm %in% rows, names(rows)[match(parm, rows)], parm)
  if (!all(parm %in% names(rows))) {
    stop_arg("parm", "\"confidence\", \"credible\" or both", paste(parm, collapse = ", "))
  }
  ints <- if (isTRUE(all.equal(level, object$conf.level))) {
    list(confidence = c(object$conf.int), credible = c(object$cred.int))
  } else {
    # The noncentral statistic from the result's own figures: D2 / T2 is
    # 1 + h, and F's degrees of freedom give k and n - m - 1.
    k <- as.integer(object$parameter[[1L]])
    df2 <- object$parameter[[2L]]
    h <- object$mahalanobis / object$T2 - 1
    noncentral <- df2 / (k * (df2 + k - 1)) * object$mahalanobis / h
    limits <- noncentral_f_limits(noncentral, k, df2, level)
    list(confidence = rev(percent_more_unusual(limits * h, k)),
         credible = draw_quantiles(100 * object$draws, c((1 - level) / 2, (1 + level) / 2)))
  }
  interval_matrix(ints[parm], unname(rows[parm]), level)
}

# The intervals of the tests a composite result holds, each row named by
# its test.
tests_confint <- function(tests, parm, level) {
  parts <- lapply(names(tests), function(nm) {
    ci <- confint(tests[[nm]], parm = parm, level = level)
    rownames(ci) <- paste(nm, rownames(ci), sep = ": ")
    ci
  })
  do.call(rbind, parts)
}

# The intervals of a result's per-task tests, each task a row, at the level
# the draws were summarised at only (`fun`, the function to rerun for
# another level).
task_intervals <- function(object, parm, level, fun) {
  if (!isTRUE(all.equal(level, object$conf.level))) {
    stop(sprintf("`level` must be the result's conf.level (%s): rerun %s() with conf.level = %s.",
                 format(object$conf.level), fun, format(level)), call. = FALSE)
  }
  lim <- t(vapply(object$tests, function(t) {
    as.double(if (parm == "percent") t$conf.int else t$effect.int)
  }, double(2)))
  a <- (1 - level) / 2
  colnames(lim) <- paste(format(100 * c(a, 1 - a)), "%")
  lim
}

#' @rdname confint.bayes_diff_test
#' @export
confint.dissociation <- function(object, parm = c("percent", "effect"),
                                 level = object$tests[[1L]]$conf.level, ...) {
  tests_confint(object$tests, parm, level)
}

#' @rdname confint.bayes_diff_test
#' @export
confint.battery <- function(object, parm = c("percent", "effect"), level = object$conf.level, ...) {
  rbind(tests_confint(object$tests, parm, level),
        tests_confint(list(profile = object$profile), c("confidence", "credible"), level))
}

#' @rdname confint.bayes_diff_test
#' @export
confint.dissociation_series <- function(object, parm, level, ...) {
  not_applicable(object, "confint", paste("a series keeps only the p-values; run dissociation()",
                                          "on one patient's row for its intervals"))
}

#' @rdname confint.bayes_diff_test
#' @export
confint.battery_series <- function(object, parm, level, ...) {
  not_applicable(object, "confint", paste("a series keeps only the p-values; run battery() on",
                                          "one patient's row for its intervals"))
}

# A simulated power's interval: two-sided at `level` by the normal
# approximation to its binomial error, within 0 and 1.
power_interval <- function(power, se, level) {
  z <- stats::qnorm((1 + level) / 2)
  cbind(pmax(0, power - z * se), pmin(1, power + z * se))
}

#' @rdname confint.bayes_diff_test
#' @export
confint.kestrium_power <- function(object, parm = "power", level = 0.95, ...) {
  level <- check_probability(level, "level")
  if (identical(object$mc.se, 0)) {
    not_applicable(object, "confint", "the power is exact (closed form), so it has no interval")
  }
  ci <- power_interval(object$power, object$mc.se, level)
  interval_matrix(list(ci), "power", level)
}

#' @rdname confint.bayes_diff_test
#' @export
confint.power_curve <- function(object, parm = "power", level = 0.95, ...) {
  level <- check_probability(level, "level")
  if (all(object$mc.se == 0)) {
    not_applicable(object, "confint", "the powers are exact (closed form), so they have no interval")
  }
  ci <- power_interval(object$power, object$mc.se, level)
  interval_matrix(split(ci, row(ci)), sprintf("power at n = %d, case %s", object$n, object$case),
                  level)
}
