# The plots at the sizes they are shown at: every title, axis label, tick
# label and legend within the device (helper-plots.R measures them), the
# report's figure size per plot, the app's plot sizes; the battery profile
# drawn against the criterion its verdicts used.

ns <- asNamespace("kestrium")

# Twelve tasks with long names, 20 controls correlated 0.5, and a patient
# with deficits on four of them, one task scored so that higher is worse.
long_tasks <- c("Rey complex figure, delayed recall", "Boston naming test (60 items)",
                "letter fluency (F, A, S)", "category fluency (animals)",
                "digit span backwards", "logical memory, delayed", "trail making part B",
                "clock drawing", "token test, short form", "matrix reasoning",
                "cancellation of bells", "word list recognition")
long_battery <- local({
  set.seed(11)
  k <- length(long_tasks)
  common <- stats::rnorm(20)
  ctl <- as.data.frame(lapply(seq_len(k), function(j) round(50 + 10 * (common + stats::rnorm(20)) / sqrt(2))))
  names(ctl) <- long_tasks
  case <- stats::setNames(as.list(c(20, 22, 48, 51, 30, 49, 55, 47, 52, 21, 50, 49)), long_tasks)
  list(controls = ctl, case = as.data.frame(case, check.names = FALSE))
})
long_battery_result <- function(k, ...) {
  battery(long_battery$case[seq_len(k)], long_battery$controls[seq_len(k)], nsim = 2000, ...)
}

plot_cases <- local({
  set.seed(1)
  p1 <- recognition_patients["P1", ]
  res <- list(
    dissociation = dissociation(memory_case, memory_controls, nsim = 2000),
    dissociation_covariates = dissociation(p1, recognition_controls, tasks = c("words", "faces"),
                                           covariates = c("age", "education"), nsim = 2000),
    dissociation_higher = dissociation(p1[c("words", "faces")], recognition_controls,
                                       deficit = c("lower", "higher"), nsim = 2000),
    series = dissociation(recognition_patients, recognition_controls, tasks = c("words", "faces"),
                          method = "frequentist"),
    series_covariates = dissociation(recognition_patients, recognition_controls,
                                     tasks = c("words", "faces"),
                                     covariates = c("age", "education"), method = "frequentist"),
    battery_3 = long_battery_result(3),
    battery_8 = long_battery_result(8, adjust = "holm"),
    battery_12 = long_battery_result(12, method = "frequentist", adjust = "BH"),
    difference = bayes_diff_test(memory_case, memory_controls, nsim = 5000),
    deficit = deficit_test(c(words = 22), recognition_controls, nsim = 5000),
    deficit_t = deficit_test(22, mean = 37.8, sd = 5.1, n = 24, method = "t"),
    rsdt = dissociation(p1[c("words", "faces")], recognition_controls,
                        method = "frequentist")$tests[[3]],
    power_t = deficit_power(-2, n = 20),
    power_bayes = deficit_power(-2, n = 20, method = "bayes", nsim = 50, draws = 500),
    power_profile = profile_power(c(-2, 0, 0), r = 0.5, n = 20),
    power_dissociation = dissociation_power(c(-3, 0), r = 0.6, n = 10, method = "frequentist",
                                            nsim = 100),
    power_curve = deficit_power(c(-2, -2.5, -3), n = c(5, 10, 20, 40, 80, 160)),
    power_curve_cases = deficit_power(c(-1, -2, -3, -4), n = 20)
  )
  app <- function(x) function() ns$result_view(x)$panels[[1L]]()
  list(
    list("dissociation", res$dissociation),
    list("dissociation with covariates", res$dissociation_covariates),
    list("dissociation, higher is worse", res$dissociation_higher),
    list("dissociation in the app", res$dissociation, draw = app(res$dissociation)),
    list("series", res$series),
    list("series with covariates", res$series_covariates),
    list("battery k = 3 profile", res$battery_3, "profile"),
    list("battery k = 3 pairs", res$battery_3, "pairs"),
    list("battery k = 3 both", res$battery_3, c("profile", "pairs")),
    list("battery k = 8 profile", res$battery_8, "profile"),
    list("battery k = 8 pairs", res$battery_8, "pairs"),
    list("battery k = 8 both", res$battery_8, c("profile", "pairs")),
    list("battery k = 12 profile", res$battery_12, "profile"),
    list("battery k = 12 pairs", res$battery_12, "pairs"),
    list("battery k = 12 both", res$battery_12, c("profile", "pairs")),
    list("difference posterior, percent", res$difference, "percent"),
    list("difference posterior, effect", res$difference, "effect"),
    list("difference posterior in the app", res$difference, draw = app(res$difference)),
    list("deficit posterior, percent", res$deficit, "percent"),
    list("deficit posterior, effect", res$deficit, "effect"),
    list("deficit posterior in the app", res$deficit, draw = app(res$deficit)),
    list("modified t-test", res$deficit_t),
    list("revised standardized difference test", res$rsdt),
    list("power, closed form", res$power_t),
    list("power, simulated", res$power_bayes),
    list("power of the profile test", res$power_profile),
    list("power of a dissociation", res$power_dissociation),
    list("power curve over n", res$power_curve),
    list("power curve over true scores", res$power_curve_cases)
  )
})

test_that("every plot's text lies within the device at the report's and the app's sizes", {
  for (case in plot_cases) {
    x <- case[[2L]]
    which <- if (length(case) > 2L && !is.function(case[[3L]])) case[[3L]]
    draw <- if (is.function(case$draw)) case$draw else if (is.null(which)) function() plot(x) else
      function() plot(x, which = which)
    sizes <- shown_sizes(x, if (length(which) == 1L) which)
    # Two panels side by side need a wide device: the app draws them one each.
    if (length(which) == 2L) sizes$app_narrow <- NULL
    for (size in names(sizes)) {
      faults <- plot_faults(draw, sizes[[size]])
      expect(length(faults) == 0L,
             sprintf("%s at %s (%g x %g px): %s", case[[1L]], size, sizes[[size]][["width"]],
                     sizes[[size]][["height"]], paste(faults, collapse = "; ")))
    }
  }
})

test_that("a battery's profile marks each task by the p-value its verdict used", {
  # Holm's adjustment: P4's eight p-values lie between 0.02 and 0.053, so
  # that its z-scores fall outside the unadjusted band with no deficit.
  cases <- list(
    list(adjust = "holm", why = "no deficit after Holm's adjustment"),
    list(adjust = "BH", why = "no deficit after Benjamini and Hochberg's adjustment"),
    list(adjust = "none", why = "no deficit (p >= 0.05)")
  )
  tasks <- names(battery_controls)[1:8]
  for (case in cases) {
    set.seed(5)
    x <- battery(battery_patients["P4", tasks], battery_controls[tasks], adjust = case$adjust,
                 nsim = 2000)
    calls <- drawn_calls(function() plot(x, which = "profile"))
    pts <- Filter(function(cl) cl$.fun == "points", calls)[[1L]]
    key <- Filter(function(cl) cl$.fun == "legend", calls)[[1L]]
    crit <- stats::qt(x$alpha, x$criterion$df) * sqrt(1 + x$criterion$h)
    outside <- x$z < crit
    flagged <- x$p.adjusted < x$alpha
    plain <- key$pch[key$legend == "no deficit"]
    # a point outside the band is never drawn as a plain "no deficit"
    expect_false(any(pts$pch[outside] == plain), label = case$adjust)
    expect_true(all(pts$pch[flagged] == key$pch[key$legend == "deficit"]), label = case$adjust)
    if (any(outside & !flagged)) {
      why <- grep("outside the band", key$legend, value = TRUE)
      expect_match(why, case$why, fixed = TRUE)
      expect_match(key$legend[length(key$legend)],
                   if (case$adjust == "none") "band: within the criterion" else
                     "band: within the unadjusted criterion", fixed = TRUE)
    }
  }
  # the Holm case is one with such points
  set.seed(5)
  holm <- battery(battery_patients["P4", tasks], battery_controls[tasks], adjust = "holm", nsim = 2000)
  expect_true(any(holm$z < stats::qt(0.05, holm$criterion$df) * sqrt(1 + holm$criterion$h) &
                    holm$p.adjusted >= 0.05))
})

test_that("the report gives each plot the size it asks for", {
  cases <- list(
    list(x = plot_cases[[1L]][[2L]], height = 4.5),
    list(x = plot_cases[[7L]][[2L]], height = 4.2),
    list(x = plot_cases[[10L]][[2L]], height = 5.6),
    list(x = plot_cases[[13L]][[2L]], height = 6.6),
    list(x = plot_cases[[16L]][[2L]], height = 4.2)
  )
  for (case in cases) {
    size <- ns$report_figure_size(ns$result_view(case$x))
    expect_equal(size[["height"]], case$height)
    expect_equal(size[["width"]], 7)
  }
  # In the Word file, each figure at that size: its extent in EMU (914400 an inch).
  x <- plot_cases[[13L]][[2L]]
  docx <- report(x, tempfile(fileext = ".docx"))
  dir <- tempfile()
  utils::unzip(docx, "word/document.xml", exdir = dir)
  xml <- paste(readLines(file.path(dir, "word", "document.xml"), warn = FALSE), collapse = "")
  ext <- regmatches(xml, gregexpr("<wp:extent cx=\"[0-9]+\" cy=\"[0-9]+\"", xml))[[1L]]
  emu <- matrix(as.numeric(unlist(regmatches(ext, gregexpr("[0-9]+", ext)))), ncol = 2L, byrow = TRUE)
  expect_identical(nrow(emu), 2L)
  expect_equal(emu[, 2L] / emu[, 1L], rep(6.6 / 7, 2L), tolerance = 0.01)
})

test_that("the app's plots take the panel's width, and the pair map a height to match", {
  cases <- data.frame(width = c(404, 900, 1400, NA), plot = c(404, 900, 1400, 560),
                      pairs = c(404, 640, 640, 560))
  for (i in seq_len(nrow(cases))) {
    w <- if (is.na(cases$width[i])) NULL else cases$width[i]
    expect_equal(ns$app_plot_width(w), cases$plot[i])
    expect_equal(ns$pairs_plot_height(w), cases$pairs[i])
  }
})
