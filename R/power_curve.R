# Power curves: the powers of a calculation at several sizes (or true
# scores), one row each, as a data frame that plots itself.

# A power curve from the results of one power calculation at several
# points: each result's n, its true score(s) as `label` (one per result or
# one for all), power and Monte Carlo standard error (0 where the power is
# exact); `what` says what was calculated, `title` the same in a few words
# for a plot.
power_curve <- function(results, label, what, title, alpha) {
  curve <- data.frame(
    n = vapply(results, function(x) as.integer(x$n), integer(1)),
    case = rep_len(label, length(results)),
    power = vapply(results, function(x) x$power, double(1)),
    mc.se = vapply(results, function(x) x$mc.se, double(1)),
    stringsAsFactors = FALSE
  )
  structure(curve, class = c("power_curve", "data.frame"), method = what,
            title = sprintf("%s, alpha = %s", title, format(alpha)), alpha = alpha)
}

#' Plot a power curve
#'
#' The power against the number of controls, one line per true score (or
#' profile of two), with a horizontal line at the power aimed for and, where
#' the power was simulated, error bars of two Monte Carlo standard errors
#' either side. A curve over true scores at a single `n` is plotted against
#' the true score.
#'
#' @param x A power curve: the result of [deficit_power()],
#'   [dissociation_power()] or [bayes_diff_power()] for several `n` (or,
#'   for [deficit_power()], several `case` values).
#' @param target The power aimed for, drawn as a horizontal line; `NULL`
#'   for none.
#' @param main,xlab,ylab Title and axis labels.
#' @param col The colours of the lines, one per true score.
#' @param log `"x"` for a logarithmic axis of `n`, `""` for none.
#' @param legend.position Where the legend goes (see [graphics::legend()]),
#'   when there is more than one line; `NULL` for none.
#' @param ... Further graphical arguments for [graphics::plot.window()].
#' @return `x`, invisibly.
#' @examples
#' plot(deficit_power(c(-2, -2.5, -3), n = c(5, 10, 20, 40, 80, 160)), log = "x")
#' @export
plot.power_curve <- function(x, target = 0.8, main = attr(x, "title"), xlab = NULL,
                             ylab = "power", col = NULL, log = "",
                             legend.position = "bottomright", ...) {
  groups <- unique(x$case)
  by_n <- length(unique(x$n)) > 1L || !is.numeric(x$case)
  at <- if (by_n) x$n else x$case
  if (is.null(xlab)) xlab <- if (by_n) "controls (n)" else "true score (population SDs)"
  if (is.null(col)) col <- curve_colours
  col <- rep_len(col, length(groups))
  se <- ifelse(is.finite(x$mc.se), x$mc.se, 0)
  low <- pmax(0, x$power - 2 * se)
  high <- pmin(1, x$power + 2 * se)
  many <- by_n && length(groups) > 1L && !is.null(legend.position)
  key <- if (many) {
    list(bty = "n", col = col, lwd = 1, pch = 19, legend = paste("case", groups), cex = 0.85)
  }
  # A legend along the top gets headroom above the curves; elsewhere only
  # its columns and size are fitted to the plot's width.
  top <- many && startsWith(legend.position, "top")
  xlim <- range(at)
  if (xlim[1L] == xlim[2L]) xlim <- xlim * c(0.8, 1.2)
  fitted <- open_plot(xlim, c(0, 1), main, xlab, ylab, legend = if (top) key, log = log, ...)
  if (many && !top) fitted <- fit_legend(key, 0.6 * graphics::par("pin")[1L])
  if (!is.null(target)) graphics::abline(h = target, lty = 2, col = "grey45")
  lines_of <- if (by_n) split(seq_len(nrow(x)), factor(x$case, levels = groups)) else
    list(seq_len(nrow(x)))
  for (k in seq_along(lines_of)) {
    i <- lines_of[[k]]
    i <- i[order(at[i])]
    colour <- if (by_n) col[k] else col[1L]
    graphics::lines(at[i], x$power[i], type = "b", pch = 19, col = colour)
    bars <- i[se[i] > 0]
    if (length(bars)) {
      graphics::arrows(at[bars], low[bars], at[bars], high[bars], angle = 90, code = 3,
                       length = 0.03, col = colour)
    }
  }
  if (many) draw_legend(fitted, legend.position)
  invisible(x)
}

curve_colours <- c("steelblue", "firebrick", "darkgreen", "darkorange", "purple", "grey35")

#' Plot a power result
#'
#' What is drawn depends on how the power was found. Where it has a closed
#' form (the modified t-test's, `deficit_power(method = "t")` for a given
#' true score, and [profile_power()]), the curve of that power over sizes
#' from a quarter to four times `n`, the result's own `n` circled. Where it
#' was simulated (`deficit_power(method = "bayes")`, [bayes_diff_power()],
#' [dissociation_power()]), no curve: the one point at the result's `n`,
#' with error bars of two Monte Carlo standard errors either side. For a
#' curve of a simulated power, give several `n` to the power function and
#' plot its result (a power curve, [plot.power_curve()]).
#'
#' @param x A result of [deficit_power()], [bayes_diff_power()],
#'   [dissociation_power()] or [profile_power()] for one `n`.
#' @param ... Passed to [plot.power_curve()].
#' @return `x`, invisibly.
#' @examples
#' plot(deficit_power(-2, n = 20))
#' @export
plot.kestrium_power <- function(x, ...) {
  label <- if (is.null(x$case)) "drawn from the control population" else profile_label(x$case)
  if (inherits(x, "profile_power")) {
    sizes <- sort(unique(pmax(x$k + 2L, as.integer(round(x$n * 2^seq(-2, 2, by = 0.5))))))
    if (length(sizes) < 2L) sizes <- unique(c(sizes, sizes[1L] + 1L))
    curve <- profile_power(x$delta, x$r, n = sizes, alpha = x$alpha)
    plot.power_curve(curve, ...)
    graphics::points(x$n, x$power, pch = 21, cex = 1.8, col = "firebrick", lwd = 2)
    return(invisible(x))
  }
  if (inherits(x, "deficit_power") && identical(x$test, "t") && !is.null(x$case)) {
    sizes <- sort(unique(pmax(2L, as.integer(round(x$n * 2^seq(-2, 2, by = 0.5))))))
    curve <- deficit_power(x$case, n = sizes, alpha = x$alpha, alternative = x$alternative)
    plot.power_curve(curve, ...)
    graphics::points(x$n, x$power, pch = 21, cex = 1.8, col = "firebrick", lwd = 2)
    return(invisible(x))
  }
  curve <- power_curve(list(x), label = label, what = x$method,
                       title = sprintf("%s, n = %d", sub(" \\(.*$", "", x$method), x$n),
                       alpha = x$alpha)
  curve$case <- label
  plot.power_curve(curve, ...)
  invisible(x)
}
