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
  app <- function(x) function() ns$app_plot_result(x)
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
    for (size in names(sizes)) {
      faults <- plot_faults(draw, sizes[[size]])
      expect(length(faults) == 0L,
             sprintf("%s at %s (%g x %g px): %s", case[[1L]], size, sizes[[size]][["width"]],
                     sizes[[size]][["height"]], paste(faults, collapse = "; ")))
    }
  }
})
