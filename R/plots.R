# The plots of the analyses: a case's profile on two tasks, a patient
# series, and a battery's profile with its map of pairs. The verdicts'
# colours come from verdict_colours (R/verdicts.R).

#' Plot a case's profile on the two tasks
#'
#' The case's z-scores on both tasks, with the intervals of the deficit
#' tests, against the controls: on each task the band holds the controls
#' that its deficit test, one-sided at `alpha`, does not flag (beyond the
#' criterion \eqn{t_{\alpha, df} \sqrt{1 + h}} of the modified t-test,
#' which the Bayesian test's p-value matches in expectation), so that a
#' point outside the band is a deficit. Tasks with a deficit are marked,
#' tasks on which a higher score is the impaired one are labelled so, and
#' with covariates the axis says that the z-scores are conditional on
#' them.
#'
#' @param x A result of [dissociation()] for one patient.
#' @param main,ylab Title and axis label.
#' @param ... Further graphical arguments for [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' plot(dissociation(memory_case, memory_controls, nsim = 10000))
#' @export
plot.dissociation <- function(x, main = NULL, ylab = NULL, ...) {
  tasks <- names(x$tests)[1:2]
  int <- vapply(x$tests[1:2], function(t) c(t$effect.int), double(2))
  deficits <- x$p.values[1:2] < x$alpha
  higher <- x$deficit == "higher"
  criterion <- vapply(x$tests[1:2], deficit_criterion, double(1), alpha = x$alpha)
  ylim <- range(c(int, x$z, criterion, -2.5, 2.5), finite = TRUE)
  # Headroom above the data for the legend.
  ylim <- ylim + c(-0.1, 0.35) * diff(ylim)
  if (is.null(main)) main <- paste0("Profile: ", x$verdict)
  if (is.null(ylab)) {
    covariates <- x$case$covariates
    ylab <- if (is.null(covariates)) "z-score against the controls" else
      sprintf("z-score against the controls, conditional on %s", paste(covariates, collapse = " and "))
  }
  graphics::plot(1:2, x$z, xlim = c(0.5, 2.5), ylim = ylim, xaxt = "n", xlab = "",
                 ylab = ylab, main = main, type = "n", ...)
  span <- diff(ylim) * 10
  for (j in 1:2) {
    lo <- if (higher[j]) ylim[1L] - span else criterion[j]
    hi <- if (higher[j]) criterion[j] else ylim[2L] + span
    graphics::rect(j - 0.4, lo, j + 0.4, hi, col = "grey88", border = NA)
  }
  graphics::abline(h = 0, col = "grey50")
  graphics::axis(1, at = 1:2, labels = ifelse(higher, paste0(tasks, "\n(higher is worse)"), tasks),
                 padj = 0.5)
  graphics::lines(1:2, x$z, col = "grey40", lty = 3)
  graphics::arrows(1:2, int[1, ], 1:2, int[2, ], angle = 90, code = 3, length = 0.06,
                   col = ifelse(deficits, "firebrick", "grey30"))
  graphics::points(1:2, x$z, pch = ifelse(deficits, 19, 1), cex = 1.6,
                   col = ifelse(deficits, "firebrick", "grey20"))
  graphics::legend("top", horiz = TRUE, bty = "n", pch = c(19, 1, 15),
                   col = c("firebrick", "grey20", "grey70"), pt.cex = c(1.4, 1.4, 2.4),
                   legend = c("deficit", "no deficit",
                              sprintf("not flagged at alpha = %s", format(x$alpha))))
  invisible(x)
}

# The effect size at which a deficit test's p-value is alpha: for the
# modified (or regression) t, t = c / sqrt(1 + h) on df degrees of freedom,
# so c = t_alpha sqrt(1 + h) in the direction of the deficit; the Bayesian
# test's p-value is the modified t's in expectation, so the same.
deficit_criterion <- function(test, alpha) {
  k <- test$criterion
  q <- if (identical(test$alternative, "greater")) stats::qt(alpha, k$df, lower.tail = FALSE) else
    stats::qt(alpha, k$df)
  q * sqrt(1 + k$h)
}

#' Plot a patient series
#'
#' One profile line per patient: the patients' z-scores on the two tasks,
#' each line coloured by the patient's verdict; a task on which a higher
#' score is the impaired one is labelled so.
#'
#' @param x A series: the result of [dissociation()] for a data frame of
#'   patients.
#' @param main,ylab Title and axis label.
#' @param col The colours of the five verdicts, in the order of
#'   `"classical dissociation"`, `"strong dissociation"`, `"deficit on one
#'   task"`, `"deficits on both tasks"` and `"no deficit"`.
#' @param ... Further graphical arguments for [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' series <- dissociation(recognition_patients, recognition_controls,
#'                        tasks = c("words", "faces"), method = "frequentist")
#' plot(series)
#' @export
plot.dissociation_series <- function(x, main = "Profiles of the series", ylab = NULL,
                                     col = verdict_colours, ...) {
  tasks <- sub("^z_", "", grep("^z_", names(x), value = TRUE))
  z <- cbind(x[[paste0("z_", tasks[1L])]], x[[paste0("z_", tasks[2L])]])
  if (is.null(ylab)) {
    covariates <- attr(x, "covariates")
    ylab <- if (is.null(covariates)) "z-score against the controls" else
      sprintf("z-score against the controls, conditional on %s", paste(covariates, collapse = " and "))
  }
  verdict <- factor(x$verdict, levels = verdicts)
  colour <- rep_len(col, length(verdicts))[as.integer(verdict)]
  ylim <- range(c(z, -2.5, 2.5), finite = TRUE)
  ylim <- ylim + c(-0.05, 0.3) * diff(ylim)
  graphics::plot(1:2, c(0, 0), type = "n", xlim = c(0.7, 2.3), ylim = ylim, xaxt = "n", xlab = "",
                 ylab = ylab, main = main, ...)
  graphics::abline(h = 0, col = "grey50")
  higher <- identical(attr(x, "deficit")[[1L]], "higher") & c(TRUE, FALSE) |
    identical(attr(x, "deficit")[[2L]], "higher") & c(FALSE, TRUE)
  graphics::axis(1, at = 1:2, labels = ifelse(higher, paste0(tasks, "\n(higher is worse)"), tasks),
                 padj = 0.5)
  for (i in seq_len(nrow(z))) {
    if (anyNA(z[i, ])) next
    graphics::lines(1:2, z[i, ], col = colour[i], type = "b", pch = 19)
    graphics::text(0.75, z[i, 1L], rownames(x)[i], cex = 0.7, col = colour[i], adj = 1)
  }
  shown <- levels(verdict) %in% as.character(verdict)
  graphics::legend("top", bty = "n", lwd = 1, pch = 19, col = rep_len(col, length(verdicts))[shown],
                   legend = verdicts[shown], ncol = 2L, cex = 0.8)
  invisible(x)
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
                  col = verdict_colours[verdicts], axes = FALSE, xlab = "", ylab = "", main = main)
  graphics::axis(1, at = seq_len(k), labels = tasks, las = 2, cex.axis = if (k > 8L) 0.6 else 0.8)
  graphics::axis(2, at = seq_len(k), labels = rev(tasks), las = 1,
                 cex.axis = if (k > 8L) 0.6 else 0.8)
  shown <- which(!is.na(pv), arr.ind = TRUE)
  if (nrow(shown)) {
    fill <- verdict_colours[code[shown]]
    graphics::text(shown[, 2L], k + 1 - shown[, 1L], format_p_cell(pv[shown]),
                   cex = if (k > 8L) 0.5 else 0.7, col = ink_on(fill))
  }
  present <- verdicts[verdicts %in% as.character(x$pairs$verdict)]
  graphics::legend("topright", bty = "n", fill = verdict_colours[present], legend = present,
                   cex = 0.7)
}

# Lines of margin for task names written across the axis.
label_margin <- function(tasks) min(12, 1.5 + 0.6 * max(nchar(tasks)))

# Black or white, whichever reads better on each fill: by the fill's
# relative luminance (ITU-R BT.709 weights on the sRGB channels).
ink_on <- function(fill) {
  rgb <- grDevices::col2rgb(fill) / 255
  ifelse(colSums(rgb * c(0.2126, 0.7152, 0.0722)) < 0.45, "white", "black")
}
