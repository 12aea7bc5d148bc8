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
#' point outside the band is a deficit. A point outside the band whose
#' p-value is still at or above `alpha` (a Bayesian p-value near the
#' criterion) is marked apart and the legend says so. Tasks with a deficit
#' are marked, tasks on which a higher score is the impaired one are
#' labelled so, and with covariates the axis says that the z-scores are
#' conditional on them. Titles, labels and the legend are fitted to the
#' device: wrapped, or set in more rows, where they would not fit.
#'
#' @param x A result of [dissociation()] for one patient.
#' @param main,ylab Title and axis label.
#' @param ... Further graphical arguments for [graphics::plot.window()].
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
  beyond <- ifelse(higher, x$z > criterion, x$z < criterion)
  ylim <- range(c(int, x$z, criterion, -2.5, 2.5), finite = TRUE)
  ylim <- ylim + c(-0.05, 0.05) * diff(ylim)
  if (is.null(main)) main <- paste0("Profile: ", x$verdict)
  if (is.null(ylab)) ylab <- zscore_label(x$case$covariates)
  marks <- deficit_marks(deficits, beyond, sprintf("(p >= %s)", format(x$alpha)))
  band <- sprintf("not a deficit at alpha = %s", format(x$alpha))
  labels <- ifelse(higher, paste0(tasks, " (higher is worse)"), tasks)
  old <- graphics::par(no.readonly = TRUE)[c("mar")]
  on.exit(graphics::par(old), add = TRUE)
  ticks <- task_axis(labels, 2L, 1)
  fitted <- open_plot(c(0.5, 2.5), ylim, main, NULL, ylab, axes = c(x = FALSE, y = TRUE),
                      legend = marks_legend(marks, band, 1.4), ...)
  usr <- graphics::par("usr")
  # The bands end below the legend's headroom.
  for (j in 1:2) {
    lo <- if (higher[j]) usr[3L] else criterion[j]
    hi <- if (higher[j]) criterion[j] else ylim[2L]
    graphics::rect(j - 0.4, lo, j + 0.4, hi, col = band_colour, border = NA)
  }
  graphics::abline(h = 0, col = "grey50")
  draw_task_axis(ticks, 1:2)
  graphics::lines(1:2, x$z, col = "grey40", lty = 3)
  graphics::arrows(1:2, int[1, ], 1:2, int[2, ], angle = 90, code = 3, length = 0.06,
                   col = marks$col)
  graphics::points(1:2, x$z, pch = marks$pch, cex = 1.6, col = marks$col)
  graphics::box()
  draw_legend(fitted)
  invisible(x)
}

# The axis title of z-scores, with the covariates they are conditional on.
zscore_label <- function(covariates) {
  if (is.null(covariates)) return("z-score against the controls")
  sprintf("z-score against the controls, conditional on %s", paste(covariates, collapse = " and "))
}

band_colour <- "grey88"
deficit_colour <- "firebrick"

# How each task's point is drawn: a deficit filled; a point outside the
# band that is no deficit (its p-value, adjusted or Bayesian, at or above
# alpha) open in the deficit's colour, with `why` in the legend; the
# others open in grey. With the legend's entries for those present.
deficit_marks <- function(deficit, beyond, why) {
  kind <- ifelse(deficit, "deficit", ifelse(beyond, "beyond", "none"))
  style <- list(deficit = list(pch = 19, col = deficit_colour, label = "deficit"),
                beyond = list(pch = 2, col = deficit_colour,
                              label = sprintf("outside the band: no deficit %s", why)),
                none = list(pch = 1, col = "grey20", label = "no deficit"))
  present <- intersect(c("deficit", "beyond", "none"), kind)
  list(pch = vapply(kind, function(k) style[[k]]$pch, double(1), USE.NAMES = FALSE),
       col = vapply(kind, function(k) style[[k]]$col, "", USE.NAMES = FALSE),
       legend = list(pch = vapply(present, function(k) style[[k]]$pch, double(1), USE.NAMES = FALSE),
                     col = vapply(present, function(k) style[[k]]$col, "", USE.NAMES = FALSE),
                     label = vapply(present, function(k) style[[k]]$label, "", USE.NAMES = FALSE)))
}

marks_legend <- function(marks, band, pt_cex, cex = 0.85) {
  l <- marks$legend
  list(pch = c(l$pch, 15), col = c(l$col, band_colour), pt.cex = c(rep(pt_cex, length(l$pch)), 2.2),
       legend = c(l$label, paste("band:", band)), cex = cex, bty = "n")
}

# Task names as tick labels under the plot: fitted to their slots and to
# at most a third of the figure's height, with the bottom margin set to
# hold them.
task_axis <- function(labels, k, cex = 0.9) {
  fin <- graphics::par("fin")
  mai <- graphics::par("mai")
  # k slots over the plot region, less the 4% either side that xaxs = "r" adds
  slot <- (fin[1L] - mai[2L] - mai[4L]) / (1.08 * k)
  ticks <- fit_tick_labels(labels, 1, slot, fin[2L] / 3, cex)
  mar <- graphics::par("mar")
  mar[1L] <- tick_margin(ticks$depth)
  graphics::par(mar = mar)
  ticks
}

# Tick labels under the plot: across the axis by axis(); along it by
# text(), top-aligned half a line below the box, so that a label of
# several lines runs down into the margin.
draw_task_axis <- function(ticks, at) {
  graphics::axis(1, at = at, labels = FALSE, tcl = -0.3)
  if (ticks$las == 1) {
    below <- graphics::grconvertY(graphics::grconvertY(0, "npc", "inches") - 0.5 * margin_line(),
                                  "inches", "user")
    graphics::text(at, below, ticks$labels, adj = c(0.5, 1), cex = ticks$cex, xpd = TRUE)
  } else {
    graphics::axis(1, at = at, labels = ticks$labels, las = ticks$las, cex.axis = ticks$cex,
                   tick = FALSE, padj = 0.5, mgp = c(3, 0.6, 0))
  }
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
#' @param ... Further graphical arguments for [graphics::plot.window()].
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
  if (is.null(ylab)) ylab <- zscore_label(attr(x, "covariates"))
  verdict <- factor(x$verdict, levels = verdicts)
  col <- rep_len(col, length(verdicts))
  colour <- col[as.integer(verdict)]
  ylim <- range(c(z, -2.5, 2.5), finite = TRUE)
  ylim <- ylim + c(-0.05, 0.05) * diff(ylim)
  higher <- identical(attr(x, "deficit")[[1L]], "higher") & c(TRUE, FALSE) |
    identical(attr(x, "deficit")[[2L]], "higher") & c(FALSE, TRUE)
  labels <- ifelse(higher, paste0(tasks, " (higher is worse)"), tasks)
  shown <- levels(verdict) %in% as.character(verdict)
  old <- graphics::par(no.readonly = TRUE)[c("mar")]
  on.exit(graphics::par(old), add = TRUE)
  ticks <- task_axis(labels, 2L, 1)
  # Room left of the first task for the patients' names.
  ids <- rownames(x)
  id_cex <- 0.75
  id_room <- max(text_width(ids, id_cex)) + 0.15
  fitted <- open_plot(c(0.9, 2.1), ylim, main, NULL, ylab, axes = c(x = FALSE, y = TRUE),
                      legend = list(lwd = 1, pch = 19, col = col[shown], legend = verdicts[shown],
                                    cex = 0.8, bty = "n"), ...)
  usr <- graphics::par("usr")
  # The x range widened to the left so that the names fit between the
  # box and the first task.
  per_inch <- diff(usr[1:2]) / graphics::par("pin")[1L]
  xlim <- c(1 - max(0.1, id_room * per_inch * 1.2), 2.1)
  graphics::plot.window(xlim, usr[3:4], xaxs = "i", yaxs = "i")
  graphics::abline(h = 0, col = "grey50")
  draw_task_axis(ticks, 1:2)
  drawn <- stats::complete.cases(z)
  for (i in which(drawn)) graphics::lines(1:2, z[i, ], col = colour[i], type = "b", pch = 19)
  if (any(drawn)) {
    # The names beside the first task's points, moved apart where they meet.
    gap <- 1.1 * line_height(id_cex) * diff(usr[3:4]) / graphics::par("pin")[2L]
    top <- usr[4L] - fitted$size[2L] * diff(usr[3:4]) / graphics::par("pin")[2L]
    at <- spread_labels(z[drawn, 1L], gap, c(usr[3L] + gap / 2, top - gap / 2))
    graphics::text(0.97, at, ids[drawn], cex = id_cex, col = colour[drawn], adj = c(1, 0.5))
  }
  draw_legend(fitted)
  invisible(x)
}

#' Plot a battery: the profile across the tasks and the map of pairs
#'
#' The profile shows the case's z-scores on the `k` tasks with the deficit
#' tests' intervals, against the band of the deficit criterion (the
#' z-scores a control can have without a deficit by the modified t-test at
#' `alpha`, unadjusted, in the direction of each task's deficit). A task
#' is marked a deficit by its adjusted p-value, as the verdict counts it:
#' under Holm's or Benjamini and Hochberg's adjustment a point can lie
#' outside the unadjusted band and be no deficit, and is then marked apart,
#' the legend saying why. The map of pairs has a cell for each pair, in the
#' colour of its verdict, with its difference test's (adjusted) p-value
#' where the cells are large enough to print it legibly.
#'
#' Both panels fit their labels to the device: long task names are wrapped,
#' turned or set smaller (to 7 points at the least). Side by side they need
#' a wide device; `which = "profile"` and `which = "pairs"` draw one each,
#' as the report and the app do.
#'
#' @param x A result of [battery()] for one patient.
#' @param which `"profile"`, `"pairs"` or both (default).
#' @param main Titles, one per panel.
#' @param ... Further graphical arguments for the profile's
#'   [graphics::plot.window()].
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
  old <- graphics::par(no.readonly = TRUE)[c("mar")]
  on.exit(graphics::par(old), add = TRUE)
  int <- vapply(x$tests, function(t) c(t$effect.int), double(2))
  flagged <- x$p.adjusted < x$alpha
  # The criterion in z-scores: t < qt(alpha, df) is z < qt(alpha, df) sqrt(1 + h).
  crit <- stats::qt(x$alpha, x$criterion$df) * sqrt(1 + x$criterion$h)
  lower <- x$deficit == "lower"
  beyond <- ifelse(lower, x$z < crit, x$z > -crit)
  adjusted <- !identical(x$adjust, "none")
  why <- if (adjusted) sprintf("after %s", adjust_text[[x$adjust]]) else
    sprintf("(p >= %s)", format(x$alpha))
  marks <- deficit_marks(flagged, beyond, why)
  band <- sprintf("within the %scriterion, alpha = %s", if (adjusted) "unadjusted " else "",
                  format(x$alpha))
  ylim <- range(c(int, x$z, crit, -crit, -3, 3), finite = TRUE)
  ylim <- ylim + c(-0.05, 0.05) * diff(ylim)
  ticks <- task_axis(tasks, k, if (k > 8L) 0.8 else 0.9)
  fitted <- open_plot(c(0.5, k + 0.5), ylim, main, NULL, "z-score against the controls",
                      axes = c(x = FALSE, y = TRUE), legend = marks_legend(marks, band, 1.2, 0.8),
                      ...)
  usr <- graphics::par("usr")
  for (j in seq_len(k)) {
    graphics::rect(j - 0.45, if (lower[j]) crit else usr[3L], j + 0.45,
                   if (lower[j]) ylim[2L] else -crit, col = band_colour, border = NA)
  }
  graphics::abline(h = 0, col = "grey50")
  draw_task_axis(ticks, seq_len(k))
  graphics::lines(seq_len(k), x$z, col = "grey40", lty = 3)
  graphics::arrows(seq_len(k), int[1, ], seq_len(k), int[2, ], angle = 90, code = 3,
                   length = 0.04, col = marks$col)
  graphics::points(seq_len(k), x$z, pch = marks$pch, cex = 1.4, col = marks$col)
  graphics::box()
  draw_legend(fitted)
}

# The map of pairs: task 1 to k - 1 across, task 2 to k down, the pair of
# tasks a < b in column a, row b - 1, so that the cells fill the lower
# triangle and the legend goes in the empty upper one.
plot_battery_pairs <- function(x, main) {
  tasks <- names(x$tests)
  k <- length(tasks)
  m <- k - 1L
  old <- graphics::par(no.readonly = TRUE)[c("mar")]
  on.exit(graphics::par(old), add = TRUE)
  fin <- graphics::par("fin")
  mar <- graphics::par("mar")
  line <- margin_line()
  # Two passes: the margins set the cells' size, which sets the labels'.
  cex <- if (k > 8L) 0.8 else 0.9
  left <- bottom <- NULL
  for (pass in 1:2) {
    cell_w <- (fin[1L] - (mar[2L] + mar[4L]) * line) / m
    cell_h <- (fin[2L] - (mar[1L] + mar[3L]) * line) / m
    bottom <- fit_tick_labels(tasks[-k], 1, cell_w, fin[2L] / 4, cex)
    left <- fit_tick_labels(tasks[-1L], 2, cell_h, fin[1L] / 4, cex)
    mar[1L] <- tick_margin(bottom$depth)
    mar[2L] <- tick_margin(left$depth)
    mar[4L] <- 1.1
  }
  graphics::par(mar = mar)
  code <- matrix(NA_integer_, m, m)
  pv <- matrix(NA_real_, m, m)
  a <- match(x$pairs$task1, tasks)
  b <- match(x$pairs$task2, tasks)
  lo <- pmin(a, b)
  hi <- pmax(a, b)
  # column lo, and the row of task hi counted from the top
  at <- cbind(lo, k + 1L - hi)
  code[at] <- as.integer(factor(x$pairs$verdict, levels = verdicts))
  pv[at] <- x$pairs$p.adjusted
  graphics::plot.new()
  graphics::plot.window(c(0.5, m + 0.5), c(0.5, m + 0.5), xaxs = "i", yaxs = "i")
  graphics::image(seq_len(m), seq_len(m), code, zlim = c(1, length(verdicts)),
                  col = verdict_colours[verdicts], add = TRUE)
  draw_task_axis(bottom, seq_len(m))
  graphics::axis(2, at = seq_len(m), labels = rev(left$labels), las = 1, cex.axis = left$cex,
                 mgp = c(3, 0.6, 0), tcl = -0.3)
  draw_title(main)
  pin <- graphics::par("pin")
  shown <- which(!is.na(pv), arr.ind = TRUE)
  # The p-values in cells large enough to hold "<.001" at 7 points or more.
  p_cex <- min(0.8, 0.85 * pin[1L] / m / text_width("<.001"), 0.7 * pin[2L] / m / line_height(1))
  if (nrow(shown) && p_cex >= min_cex) {
    fill <- verdict_colours[code[shown]]
    graphics::text(shown[, 1L], shown[, 2L], format_p_cell(pv[shown]), cex = p_cex,
                   col = ink_on(fill))
  }
  present <- verdicts[verdicts %in% as.character(x$pairs$verdict)]
  pairs_legend(present, m)
}

# The legend of the verdicts in the upper triangle of the map, which has
# no cells: at the top right, as large as fits there without covering a
# cell (a cell column c, row r from the bottom is drawn where c + r <= m + 1).
pairs_legend <- function(present, m) {
  for (cex in seq(0.8, min_cex, by = -0.05)) {
    r <- graphics::legend("topright", fill = verdict_colours[present], legend = present, cex = cex,
                          bty = "n", plot = FALSE)$rect
    corner <- c(r$left, r$top - r$h)
    clear <- round(corner[1L]) + round(corner[2L]) > m + 1L || m == 1L && cex <= min_cex
    if (clear) break
  }
  graphics::legend("topright", fill = verdict_colours[present], legend = present, cex = cex,
                   bty = "n")
}

# The figure size, in inches, that suits a plot of `x` (and `which` of
# its panels): 7 in wide as the report's text, and tall enough that a
# battery's tasks and pairs keep their room.
figure_size <- function(x, which = NULL) {
  size <- c(width = 7, height = 4.2)
  if (inherits(x, "dissociation")) size[["height"]] <- 4.5
  if (inherits(x, "battery")) {
    k <- length(x$tests)
    size[["height"]] <- if (k <= 4L) 4.2 else if (k <= 8L) 5.6 else 6.6
    if (!is.null(which) && length(which) == 2L) size[["width"]] <- 10
  }
  size
}

# The figure size for a report's plot: the report draws a battery's
# profile and its pairs, one figure each, at the one size of its chunk.
report_figure_size <- function(parts) {
  x <- if (is.function(parts$plot)) environment(parts$plot)$x
  figure_size(x, if (inherits(x, "battery")) "profile")
}

# The app's pair map: as high as it is wide, within 360 to 640 px.
pairs_plot_height <- function(width) {
  w <- if (is.null(width) || !is.finite(width)) 560 else width
  round(min(640, max(360, w)))
}

# The app's plot width: the panel's, at least 300 px.
app_plot_width <- function(width) if (is.null(width) || !is.finite(width)) 560 else max(300, width)

# Black or white, whichever reads better on each fill: by the fill's
# relative luminance (ITU-R BT.709 weights on the sRGB channels).
ink_on <- function(fill) {
  rgb <- grDevices::col2rgb(fill) / 255
  ifelse(colSums(rgb * c(0.2126, 0.7152, 0.0722)) < 0.45, "white", "black")
}
# ---- Layout: text fitted to the device it is drawn on -------------------
#
# Sizes are measured in inches on the open device (strwidth()), so that a
# plot reads the same at the report's 7 x 4.2 in and in the app's 404 to
# 900 px wide panel: a title or an axis label too long for its room is
# wrapped onto more lines, tick labels are wrapped, turned or made smaller,
# and a legend gets the columns and the headroom it needs.

# The smallest text drawn, as a factor of the point size (7 pt at 12 pt).
min_cex <- 7 / 12

# The height of a line of text at `cex`, in inches.
line_height <- function(cex = 1) cex * graphics::par("cin")[2L] * graphics::par("cex")

# The width of the margin lines, in inches.
margin_line <- function() graphics::par("mai")[1L] / graphics::par("mar")[1L]

text_width <- function(s, cex = 1, font = 1) {
  vapply(s, function(v) {
    max(graphics::strwidth(strsplit(v, "\n", fixed = TRUE)[[1L]], "inches", cex = cex, font = font))
  }, double(1), USE.NAMES = FALSE)
}

# `s` broken at spaces into lines no wider than `width` inches (a word
# wider than that stays whole, on a line of its own).
wrap_to <- function(s, width, cex = 1, font = 1) {
  vapply(s, function(v) {
    words <- strsplit(v, " ", fixed = TRUE)[[1L]]
    if (length(words) < 2L) return(v)
    lines <- words[1L]
    for (w in words[-1L]) {
      joined <- paste(lines[length(lines)], w)
      if (text_width(joined, cex, font) <= width) lines[length(lines)] <- joined else
        lines <- c(lines, w)
    }
    paste(lines, collapse = "\n")
  }, "", USE.NAMES = FALSE)
}

n_lines <- function(s) lengths(strsplit(s, "\n", fixed = TRUE))

# `s` cut with an ellipsis to at most `width` inches.
truncate_to <- function(s, width, cex = 1) {
  vapply(s, function(v) {
    if (text_width(v, cex) <= width) return(v)
    chars <- strsplit(gsub("\n", " ", v), "")[[1L]]
    n <- length(chars)
    while (n > 1L && text_width(paste0(paste(chars[seq_len(n)], collapse = ""), "..."), cex) > width) {
      n <- n - 1L
    }
    paste0(trimws(paste(chars[seq_len(n)], collapse = "")), "...")
  }, "", USE.NAMES = FALSE)
}

# The title, centred over the plot region, wrapped to the width the
# figure region leaves either side of that centre, in the top margin.
draw_title <- function(main, cex = graphics::par("cex.main"), font = graphics::par("font.main")) {
  if (is.null(main) || !nzchar(main)) return(invisible())
  fig <- graphics::grconvertX(0:1, "nfc", "inches")
  centre <- graphics::grconvertX(0.5, "npc", "inches")
  room <- 2 * min(centre - fig[1L], fig[2L] - centre) - 0.1
  top <- graphics::par("mar")[3L]
  repeat {
    lines <- strsplit(wrap_to(main, room, cex, font), "\n", fixed = TRUE)[[1L]]
    fits <- max(text_width(lines, cex, font)) <= room &&
      length(lines) * cex * 1.05 <= top - 0.2
    if (fits || cex <= 0.8) break
    cex <- cex - 0.05
  }
  n <- length(lines)
  step <- cex * 1.05
  base <- max(0.2, (top - n * step) / 2)
  for (i in seq_len(n)) {
    graphics::mtext(lines[i], side = 3, line = base + (n - i) * step, cex = cex, font = font)
  }
}

# An axis title on side 1 or 2, wrapped to the plot region's length, its
# lines stacked outward from `line`.
draw_axis_title <- function(label, side, line = graphics::par("mgp")[1L],
                            cex = graphics::par("cex.lab")) {
  if (is.null(label) || !nzchar(label)) return(invisible())
  room <- graphics::par("pin")[if (side %in% c(1, 3)) 1L else 2L]
  lines <- strsplit(wrap_to(label, room, cex), "\n", fixed = TRUE)[[1L]]
  if (max(text_width(lines, cex)) > room) lines <- truncate_to(paste(lines, collapse = " "), room, cex)
  n <- length(lines)
  # Two lines share the margin the one would have had: the first moves in.
  first <- max(line - (n - 1L) * cex, 1.6 * cex)
  # The first line outermost: side 1 reads down the lines, side 2 (turned) from the left.
  for (i in seq_len(n)) {
    graphics::mtext(lines[i], side = side, line = first + (if (side == 2) n - i else i - 1L) * cex,
                    cex = cex)
  }
}

# Tick labels for `k` slots along side 1 (each `slot` inches wide) or side 2
# (each `slot` inches high), no deeper than `room` inches into the margin:
# parallel to the axis and wrapped where they fit so, else turned across
# it, wrapped onto two lines where the slot holds two, made smaller down to
# min_cex, and cut only as the last resort. Returns the labels, their las,
# cex and depth in inches.
fit_tick_labels <- function(labels, side, slot, room, cex = 0.9) {
  sizes <- seq(cex, min_cex, by = -0.05)
  along <- side %in% c(1, 3)
  # Side 1 reads along the axis; side 2 labels are written across it (las = 1).
  if (along) {
    for (ce in sizes) {
      # axis() keeps an m's width between labels parallel to it
      width <- slot - 1.2 * text_width("m", ce)
      wrapped <- wrap_to(labels, width, ce)
      depth <- max(n_lines(wrapped)) * line_height(ce)
      if (all(text_width(wrapped, ce) <= width) && max(n_lines(wrapped)) <= 3L && depth <= room) {
        return(list(labels = wrapped, las = 1, cex = ce, depth = depth))
      }
    }
  }
  for (ce in sizes) {
    per_slot <- max(1L, min(2L, floor(0.9 * slot / line_height(ce))))
    wrapped <- if (per_slot > 1L) wrap_to(labels, room, ce) else labels
    if (all(n_lines(wrapped) <= per_slot) && all(text_width(wrapped, ce) <= room) &&
        all(n_lines(wrapped) * line_height(ce) <= 0.9 * slot)) {
      return(list(labels = wrapped, las = if (along) 2 else 1, cex = ce,
                  depth = max(text_width(wrapped, ce))))
    }
  }
  ce <- sizes[length(sizes)]
  cut <- truncate_to(labels, room, ce)
  list(labels = cut, las = if (along) 2 else 1, cex = ce, depth = max(text_width(cut, ce)))
}

# The margin lines that tick labels `depth` inches deep need below the
# axis (mgp's label line, the labels, a line's gap).
tick_margin <- function(depth) graphics::par("mgp")[2L] + depth / margin_line() + 0.6

# A legend's arguments, laid out for a region `width` inches wide: in one
# row if it fits, else in fewer columns, smaller down to min_cex; with its
# size in inches. Needs an open plot.
fit_legend <- function(args, width) {
  n <- length(args$legend)
  cex0 <- if (is.null(args$cex)) 1 else args$cex
  usr <- graphics::par("usr")
  pin <- graphics::par("pin")
  measure <- function(a) {
    r <- do.call(graphics::legend, c(list(x = "top", plot = FALSE), a))$rect
    c(r$w * pin[1L] / diff(usr[1:2]), r$h * pin[2L] / diff(usr[3:4]))
  }
  for (ce in seq(cex0, min(cex0, 0.75), by = -0.05)) {
    for (ncol in unique(c(n, rev(seq_len(n - 1L))))) {
      a <- utils::modifyList(args, list(cex = ce, ncol = ncol, horiz = FALSE))
      size <- measure(a)
      if (size[1L] <= width) return(list(args = a, size = size))
    }
  }
  a <- utils::modifyList(args, list(cex = max(min_cex, 0.75 * cex0), ncol = 1L, horiz = FALSE))
  text <- a$legend
  for (w in seq(width, 0.5, by = -0.1)) {
    a$legend <- wrap_to(text, w, a$cex)
    size <- measure(a)
    if (size[1L] <= width) break
  }
  list(args = a, size = size)
}

# The upper y limit that leaves `height` inches free above `ylim`'s data.
headroom <- function(ylim, height) {
  pin <- graphics::par("pin")[2L]
  share <- min(height / pin, 0.5)
  ylim[2L] + diff(ylim) * share / (1 - share)
}

# A new plot in the current figure: margins for its text, the y range
# extended above the data for a legend along the top, the box, the axes
# wanted, the title and the axis titles fitted to the device. Returns the
# fitted legend's arguments (draw them with draw_legend() after the data).
open_plot <- function(xlim, ylim, main = NULL, xlab = NULL, ylab = NULL, legend = NULL,
                      log = "", axes = c(x = TRUE, y = TRUE), ...) {
  graphics::plot.new()
  graphics::plot.window(xlim, ylim, log = log, ...)
  fitted <- NULL
  if (!is.null(legend)) {
    fitted <- fit_legend(legend, 0.98 * graphics::par("pin")[1L])
    ylim[2L] <- headroom(ylim, fitted$size[2L] + 0.05)
    graphics::plot.window(xlim, ylim, log = log, ...)
  }
  graphics::box()
  if (axes[["x"]]) graphics::axis(1, at = fitted_ticks(1))
  if (axes[["y"]]) graphics::axis(2, at = fitted_ticks(2))
  draw_title(main)
  draw_axis_title(xlab, 1)
  draw_axis_title(ylab, 2)
  invisible(fitted)
}

# Tick positions on side 1 or 2 for labels about an inch (x) or half an
# inch (y) apart, so that axis() need drop none.
fitted_ticks <- function(side) {
  usr <- graphics::par("usr")
  lim <- if (side == 1) usr[1:2] else usr[3:4]
  if (graphics::par(if (side == 1) "xlog" else "ylog")) return(graphics::axTicks(side))
  n <- max(2L, floor(graphics::par("pin")[side] / if (side == 1) 0.9 else 0.5))
  at <- pretty(lim, n = n)
  at[at >= lim[1L] & at <= lim[2L]]
}

draw_legend <- function(fitted, x = "top", ...) {
  if (is.null(fitted)) return(invisible())
  do.call(graphics::legend, c(list(x = x, ...), fitted$args))
}

# Labels at `y`, moved apart where they would overlap (at least `gap`
# between neighbours), kept within `lim`: a label's final position.
spread_labels <- function(y, gap, lim) {
  o <- order(y)
  v <- y[o]
  n <- length(v)
  if (n > 1L) for (i in 2:n) v[i] <- max(v[i], v[i - 1L] + gap)
  # then down from the top limit, and back up from the bottom
  if (n && v[n] > lim[2L]) {
    v[n] <- lim[2L]
    if (n > 1L) for (i in (n - 1L):1) v[i] <- min(v[i], v[i + 1L] - gap)
  }
  if (n && v[1L] < lim[1L]) {
    v[1L] <- lim[1L]
    if (n > 1L) for (i in 2:n) v[i] <- max(v[i], v[i - 1L] + gap)
  }
  out <- y
  out[o] <- v
  out
}
