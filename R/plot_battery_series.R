# The plot of a series of batteries.

#' Plot a series of batteries
#'
#' One profile line per patient over the `k` tasks: the patients'
#' z-scores when the series has them (columns `z_<task>`), else the tasks'
#' (adjusted) p-values on a log scale, with the line of `alpha`; each line
#' coloured by the patient's number of deficits.
#'
#' @param x A series: the result of [battery()] for a data frame of
#'   patients.
#' @param main,ylab Title and axis label.
#' @param ... Further graphical arguments for [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' series <- battery(battery_patients[1:4, 1:5], battery_controls[1:5], nsim = 1000)
#' plot(series)
#' @export
plot.battery_series <- function(x, main = "Profiles of the series", ylab = NULL, ...) {
  p_cols <- setdiff(grep("^p_", names(x), value = TRUE), "p_profile")
  tasks <- sub("^p_", "", p_cols)
  k <- length(tasks)
  z_cols <- paste0("z_", tasks)
  use_z <- all(z_cols %in% names(x))
  values <- as.matrix(as.data.frame(unclass(x))[if (use_z) z_cols else p_cols])
  alpha <- attr(x, "alpha")
  adjusted <- !identical(attr(x, "adjust"), "none")
  if (use_z) {
    y <- values
    ylim <- range(c(y, -2.5, 2.5), finite = TRUE)
    if (is.null(ylab)) ylab <- "z-score against the controls"
  } else {
    # -log10 p: up is more unusual; the axis is labelled in p.
    y <- -log10(pmax(values, .Machine$double.xmin))
    ylim <- c(0, max(c(y, -log10(alpha) + 1), na.rm = TRUE))
    if (is.null(ylab)) ylab <- sprintf("p-value%s of the deficit test (log scale)",
                                       if (adjusted) ", adjusted," else "")
  }
  ylim <- ylim + c(0, 0.25) * diff(ylim)
  counts <- sort(unique(x$deficits))
  palette <- grDevices::hcl.colors(max(counts) + 2L, "Viridis", rev = TRUE)[-1L]
  colour <- palette[x$deficits + 1L]
  old <- graphics::par(mar = c(label_margin(tasks), 4.1, 4.1, 1.1))
  on.exit(graphics::par(old), add = TRUE)
  graphics::plot(seq_len(k), rep(0, k), type = "n", xlim = c(0.5, k + 0.3), ylim = ylim,
                 xaxt = "n", yaxt = if (use_z) "s" else "n", xlab = "", ylab = ylab, main = main,
                 ...)
  graphics::axis(1, at = seq_len(k), labels = tasks, las = if (k > 4L) 2 else 1,
                 cex.axis = if (k > 8L) 0.7 else 0.9)
  if (use_z) {
    graphics::abline(h = 0, col = "grey50")
  } else {
    ticks <- pretty(ylim)
    graphics::axis(2, at = ticks, labels = format_number(10^-ticks, 2L), las = 1)
    graphics::abline(h = -log10(alpha), col = "grey50", lty = 2)
  }
  for (i in seq_len(nrow(y))) {
    graphics::lines(seq_len(k), y[i, ], col = colour[i], type = "b", pch = 19)
    graphics::text(0.75, y[i, 1L], rownames(x)[i], cex = 0.7, col = colour[i], adj = 1)
  }
  graphics::legend("top", bty = "n", lwd = 1, pch = 19, col = palette[counts + 1L],
                   legend = sprintf("%d deficit%s", counts, ifelse(counts == 1L, "", "s")),
                   ncol = min(4L, length(counts)), cex = 0.8,
                   title = if (use_z) NULL else sprintf("alpha = %s dashed", format(alpha)))
  invisible(x)
}

# Lines of margin for task names written across the axis.
label_margin <- function(tasks) min(12, 1.5 + 0.6 * max(nchar(tasks)))
