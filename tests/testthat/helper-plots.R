# The layout of a plot as drawn: graphics' title(), mtext(), axis(),
# text() and legend() are wrapped while `draw` runs on a PNG device of the
# given size, and the extent of every piece of text they draw is computed
# in device inches from the arguments and par() at the call. A piece of
# text is at fault when it leaves the region that clips it (the device,
# the figure region, or the plot region for legend() and text() with xpd =
# FALSE), when axis labels come closer than axis() allows (it drops the
# later one), when labels of one text() call overlap, when text is smaller
# than `min_pt` points, or when the plot region is squashed below `min_share`
# of the figure region in either direction.

plot_sizes <- list(
  # inches and resolution as knitr and renderPlot() open the device
  app_narrow = c(width = 404, height = 380, res = 72),
  app_wide = c(width = 900, height = 380, res = 72)
)

# The sizes a plot is shown at: the report's (the figure size it asks for)
# and the app's narrowest and widest, in pixels at their resolution.
shown_sizes <- function(x, which = NULL, app_height = 380) {
  ns <- asNamespace("kestrium")
  fig <- ns$figure_size(x, which)
  narrow <- plot_sizes$app_narrow
  wide <- plot_sizes$app_wide
  if (identical(which, "pairs")) {
    narrow[["height"]] <- ns$pairs_plot_height(narrow[["width"]])
    wide[["height"]] <- ns$pairs_plot_height(wide[["width"]])
  }
  list(report = c(width = 96 * fig[["width"]], height = 96 * fig[["height"]], res = 96),
       app_narrow = narrow, app_wide = wide)
}

plot_faults <- function(draw, size, min_pt = 7, min_share = 0.4) {
  faults <- character()
  fault <- function(...) faults <<- c(faults, sprintf(...))
  tol <- 0.02
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = size[["width"]], height = size[["height"]], res = size[["res"]])
  on.exit({
    grDevices::dev.off()
    unlink(file)
  }, add = TRUE)

  inch_x <- function(x, from = "user") graphics::grconvertX(x, from, "inches")
  inch_y <- function(y, from = "user") graphics::grconvertY(y, from, "inches")
  line_in <- function() diff(graphics::grconvertY(0:1, "lines", "inches"))
  text_line <- function(cex) cex * graphics::par("cin")[2]
  regions <- function() list(
    device = c(0, graphics::par("din")[1], 0, graphics::par("din")[2]),
    figure = c(inch_x(0:1, "nfc"), inch_y(0:1, "nfc")),
    plot = c(inch_x(0:1, "npc"), inch_y(0:1, "npc")))
  clip_of <- function(xpd) {
    r <- regions()
    if (is.na(xpd)) r$device else if (isTRUE(xpd)) r$figure else r$plot
  }
  inside <- function(box, region) {
    box[1] >= region[1] - tol && box[2] <= region[2] + tol &&
      box[3] >= region[3] - tol && box[4] <= region[4] + tol
  }
  n_lines <- function(s) max(lengths(strsplit(as.character(s), "\n", fixed = TRUE)), 1L)
  readable <- function(what, cex) {
    pt <- graphics::par("ps") * cex
    if (pt < min_pt - 1e-9) fault("%s: %.1f pt, below %g pt", what, pt, min_pt)
  }
  show <- function(s) encodeString(paste(s, collapse = " | "), quote = "\"")

  # Text on a side of the plot region, `line` margin lines out, occupying
  # its lines of text outward from there, centred at `along` (inches).
  margin_box <- function(side, line, lines_h, along, half) {
    p <- regions()$plot
    out <- line * line_in()
    switch(side,
           c(along - half, along + half, p[3] - out - lines_h, p[3] - out),
           c(p[1] - out - lines_h, p[1] - out, along - half, along + half),
           c(along - half, along + half, p[4] + out, p[4] + out + lines_h),
           c(p[2] + out, p[2] + out + lines_h, along - half, along + half))
  }
  margin_text <- function(what, s, side, line, cex, font, at_npc = 0.5) {
    if (is.null(s) || !is.character(s) || !length(s) || all(!nzchar(s))) return()
    s <- paste(s, collapse = "\n")
    readable(what, cex * graphics::par("cex"))
    w <- max(graphics::strwidth(strsplit(s, "\n", fixed = TRUE)[[1]], "inches", cex = cex,
                                font = font))
    h <- n_lines(s) * text_line(cex * graphics::par("cex")) * 0.85
    along <- if (side %in% c(1, 3)) inch_x(at_npc, "npc") else inch_y(at_npc, "npc")
    box <- margin_box(side, line, h, along, w / 2)
    if (!inside(box, regions()$figure)) fault("%s %s leaves the figure region", what, show(s))
    if (side %in% c(1, 3) && w > diff(regions()$plot[1:2]) + 2 * graphics::par("mai")[2] + tol) {
      fault("%s %s is wider than the plot and its margins", what, show(s))
    }
  }
  region_size <- function() {
    pin <- graphics::par("pin")
    fin <- graphics::par("fin")
    if (any(pin < min_share * fin)) {
      fault("plot region %.2f x %.2f in of a %.2f x %.2f in figure", pin[1], pin[2], fin[1], fin[2])
    }
  }

  wrap <- list(
    title = function(orig) function(main = NULL, sub = NULL, xlab = NULL, ylab = NULL, line = NA,
                                    outer = FALSE, ...) {
      d <- list(...)
      get <- function(name) if (!is.null(d[[name]])) d[[name]] else graphics::par(name)
      region_size()
      mar <- graphics::par("mar")
      mgp <- if (!is.null(d$mgp)) d$mgp else graphics::par("mgp")
      margin_text("title", main, 3, if (is.finite(line)) line else 0.5 * mar[3],
                  get("cex.main"), get("font.main"))
      margin_text("x label", xlab, 1, if (is.finite(line)) line else mgp[1], get("cex.lab"),
                  get("font.lab"))
      margin_text("y label", ylab, 2, if (is.finite(line)) line else mgp[1], get("cex.lab"),
                  get("font.lab"))
      orig(main = main, sub = sub, xlab = xlab, ylab = ylab, line = line, outer = outer, ...)
    },
    mtext = function(orig) function(text, side = 3, line = 0, outer = FALSE, at = NA, ...) {
      d <- list(...)
      cex <- if (!is.null(d$cex) && !is.na(d$cex)) d$cex else 1
      font <- if (!is.null(d$font) && !is.na(d$font)) d$font else graphics::par("font")
      adj <- if (!is.null(d$adj) && !is.na(d$adj)) d$adj else 0.5
      for (i in seq_along(text)) {
        at_i <- rep_len(at, length(text))[i]
        npc <- if (is.na(at_i)) adj else if (side %in% c(1, 3)) {
          graphics::grconvertX(at_i, "user", "npc")
        } else graphics::grconvertY(at_i, "user", "npc")
        w <- graphics::strwidth(text[i], "inches", cex = cex, font = font)
        # adj = 0 starts the text at `npc`, 1 ends it there
        shift <- (0.5 - adj) * w / if (side %in% c(1, 3)) diff(regions()$plot[1:2]) else
          diff(regions()$plot[3:4])
        margin_text("margin text", text[i], side, line, cex, font, npc + shift)
      }
      orig(text, side = side, line = line, outer = outer, at = at, ...)
    },
    axis = function(orig) function(side, at = NULL, labels = TRUE, ...) {
      d <- list(...)
      get <- function(name) if (!is.null(d[[name]])) d[[name]] else graphics::par(name)
      ticks <- if (is.null(at)) graphics::axTicks(side) else at
      labs <- if (isTRUE(labels)) format(ticks, trim = TRUE) else if (isFALSE(labels)) NULL else
        as.character(labels)
      if (length(labs)) {
        usr <- graphics::par("usr")
        log <- if (side %in% c(1, 3)) graphics::par("xlog") else graphics::par("ylog")
        lim <- if (side %in% c(1, 3)) usr[1:2] else usr[3:4]
        if (log) lim <- 10^lim
        keep <- ticks >= min(lim) - 1e-9 * diff(range(lim)) & ticks <= max(lim) + 1e-9 * diff(range(lim))
        labs <- rep_len(labs, length(ticks))[keep]
        ticks <- ticks[keep]
      }
      if (length(labs)) {
        cex <- get("cex.axis")
        readable("axis labels", cex * graphics::par("cex"))
        las <- get("las")
        mgp <- get("mgp")
        line <- if (!is.null(d$line) && !is.na(d$line)) d$line else 0
        perpendicular <- (side %in% c(1, 3) && las %in% c(2, 3)) ||
          (side %in% c(2, 4) && las %in% c(1, 2))
        w <- graphics::strwidth(labs, "inches", cex = cex)
        h <- vapply(labs, n_lines, 1L) * text_line(cex * graphics::par("cex")) * 0.85
        pos <- if (side %in% c(1, 3)) inch_x(ticks) else inch_y(ticks)
        along <- if (perpendicular) h else w
        out <- if (perpendicular) w else h
        m <- graphics::strwidth("m", "inches", cex = cex)
        gap <- m * if (perpendicular) 0.25 else 1
        o <- order(pos)
        lo <- (pos - along / 2)[o]
        hi <- (pos + along / 2)[o]
        close <- which(lo[-1] - hi[-length(hi)] < gap - tol)
        if (length(close)) {
          fault("axis labels %s too close to their neighbours (axis() drops them)",
                show(labs[o][close + 1]))
        }
        fig <- regions()$figure
        for (i in seq_along(labs)) {
          box <- margin_box(side, line + mgp[2], out[i], pos[i], along[i] / 2)
          if (!inside(box, fig)) fault("axis label %s leaves the figure region", show(labs[i]))
        }
      }
      orig(side, at = at, labels = labels, ...)
    },
    text = function(orig) function(x, y = NULL, labels = seq_along(x$x), ...) {
      d <- list(...)
      xy <- grDevices::xy.coords(x, y, recycle = TRUE, setLab = FALSE)
      labs <- rep_len(as.character(labels), length(xy$x))
      cex <- rep_len(if (!is.null(d$cex)) d$cex else 1, length(labs)) * graphics::par("cex")
      adj <- if (!is.null(d$adj)) rep_len(d$adj, 2L) else c(0.5, 0.5)
      if (is.na(adj[2])) adj[2] <- 0.5
      srt <- if (!is.null(d$srt)) d$srt else graphics::par("srt")
      xpd <- if (!is.null(d$xpd)) d$xpd else graphics::par("xpd")
      readable("text", min(cex))
      w <- graphics::strwidth(labs, "inches", cex = cex / graphics::par("cex"))
      h <- vapply(labs, n_lines, 1L) * text_line(cex) * 0.75
      px <- inch_x(xy$x)
      py <- inch_y(xy$y)
      a <- srt * pi / 180
      boxes <- t(vapply(seq_along(labs), function(i) {
        # the text's corners relative to its anchor, then rotated
        cx <- c(-adj[1], 1 - adj[1], 1 - adj[1], -adj[1]) * w[i]
        cy <- c(-adj[2], -adj[2], 1 - adj[2], 1 - adj[2]) * h[i]
        rx <- px[i] + cx * cos(a) - cy * sin(a)
        ry <- py[i] + cx * sin(a) + cy * cos(a)
        c(range(rx), range(ry))
      }, double(4)))
      clip <- clip_of(xpd)
      p <- regions()$plot
      for (i in seq_along(labs)) {
        b <- boxes[i, ]
        if (anyNA(b)) next
        if (!inside(b, clip)) fault("text %s leaves its clipping region", show(labs[i]))
        # text in a margin that reaches into the plot region, or the reverse
        within <- inside(b, p)
        apart <- b[2] <= p[1] + tol || b[1] >= p[2] - tol || b[4] <= p[3] + tol || b[3] >= p[4] - tol
        if (!within && !apart) fault("text %s straddles the plot region's edge", show(labs[i]))
      }
      if (length(labs) > 1L) {
        for (i in seq_len(length(labs) - 1L)) for (j in (i + 1L):length(labs)) {
          b1 <- boxes[i, ]
          b2 <- boxes[j, ]
          if (anyNA(c(b1, b2))) next
          if (b1[1] < b2[2] - tol && b2[1] < b1[2] - tol && b1[3] < b2[4] - tol && b2[3] < b1[4] - tol) {
            fault("text %s overlaps %s", show(labs[i]), show(labs[j]))
          }
        }
      }
      orig(x, y, labels = labels, ...)
    },
    legend = function(orig) function(...) {
      d <- list(...)
      xpd <- if (!is.null(d$xpd)) d$xpd else graphics::par("xpd")
      r <- orig(...)
      if (!isFALSE(d$plot)) {
        readable("legend", (if (!is.null(d$cex)) d$cex else 1) * graphics::par("cex"))
        xs <- c(r$rect$left, r$rect$left + r$rect$w)
        ys <- c(r$rect$top - r$rect$h, r$rect$top)
        if (graphics::par("xlog")) xs <- 10^xs
        if (graphics::par("ylog")) ys <- 10^ys
        box <- c(inch_x(xs), inch_y(ys))
        if (!inside(box, clip_of(xpd))) fault("legend %s is cut by its clipping region", show(d$legend))
      }
      invisible(r)
    }
  )

  ns <- asNamespace("graphics")
  orig <- mget(names(wrap), envir = ns)
  for (name in names(wrap)) {
    unlockBinding(name, ns)
    wrapped <- wrap[[name]](orig[[name]])
    environment(wrapped)$orig  # evaluated now, while `name` is this one
    assign(name, wrapped, envir = ns)
  }
  on.exit(for (name in names(wrap)) {
    assign(name, orig[[name]], envir = ns)
    lockBinding(name, ns)
  }, add = TRUE, after = FALSE)
  tryCatch(draw(), error = function(e) fault("error: %s", conditionMessage(e)))
  unique(faults)
}

# The arguments of every call to the graphics functions `names` while
# `draw` runs on a null device: a list per call, with its function's name.
drawn_calls <- function(draw, names = c("points", "legend")) {
  calls <- list()
  grDevices::pdf(NULL, width = 7, height = 5)
  on.exit(grDevices::dev.off(), add = TRUE)
  ns <- asNamespace("graphics")
  orig <- mget(names, envir = ns)
  for (name in names) {
    local({
      f <- orig[[name]]
      n <- name
      unlockBinding(n, ns)
      assign(n, function(...) {
        calls[[length(calls) + 1L]] <<- c(list(.fun = n), list(...))
        f(...)
      }, envir = ns)
    })
  }
  on.exit(for (name in names) {
    assign(name, orig[[name]], envir = ns)
    lockBinding(name, ns)
  }, add = TRUE, after = FALSE)
  draw()
  calls
}
