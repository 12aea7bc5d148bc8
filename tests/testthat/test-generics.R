# Every generic on every class of result: each works, or says in one line
# why it does not apply, naming the class and what to use instead.
skip_if_not_installed("generics")

fixtures <- local({
  future::plan(future::sequential)
  set.seed(7)
  ctl <- c(52, 47, 61, 39, 55, 44, 50, 58)
  two <- recognition_controls[c("words", "faces")]
  quiet <- function(expr) suppressWarnings(expr)
  list(
    deficit_test = deficit_test(31, ctl, nsim = 500, progress = FALSE),
    deficit_t = deficit_test(31, ctl, method = "t"),
    bayes_diff_test = bayes_diff_test(memory_case, memory_controls, nsim = 500, progress = FALSE),
    rsdt_test = dissociation(memory_case, memory_controls, method = "frequentist")$tests$difference,
    profile_test = profile_test(battery_patients["P3", 1:4], battery_controls[1:4], nsim = 500,
                                progress = FALSE),
    dissociation = quiet(dissociation(memory_case, memory_controls, nsim = 500, progress = FALSE)),
    dissociation_series = dissociation(recognition_patients[1:3, c("words", "faces")], two,
                                       method = "frequentist", progress = FALSE),
    battery = quiet(battery(battery_patients["P2", 1:4], battery_controls[1:4], nsim = 500,
                            progress = FALSE)),
    battery_series = quiet(battery(battery_patients[1:3, 1:4], battery_controls[1:4], nsim = 300,
                                   progress = FALSE)),
    change_test = quiet(change_test(retest_patients["R2", ], retest_controls, nsim = 500,
                                    progress = FALSE)),
    change_series = quiet(change_test(retest_patients, retest_controls, method = "t", nsim = 300,
                                      progress = FALSE)),
    case_comparison = quiet(case_comparison(c(words = 22, faces = 37), c(words = 38, faces = 23),
                                            two, nsim = 500, progress = FALSE)),
    case_comparison_series = case_comparison(
      rbind(recognition_patients[1:2, c("words", "faces")], Q1 = c(38, 22)), controls = two,
      standardized = FALSE, method = "frequentist", progress = FALSE),
    own_mean_test = quiet(own_mean_test(battery_patients["P2", 1:4], battery_controls[1:4],
                                        nsim = 500, progress = FALSE)),
    own_mean_series = quiet(own_mean_test(battery_patients[1:3, 1:4], battery_controls[1:4],
                                          standardized = FALSE, method = "frequentist",
                                          nsim = 300, progress = FALSE)),
    change_power = change_power(-2, n = 20),
    deficit_power = deficit_power(-2, n = 20),
    bayes_diff_power = bayes_diff_power(c(0, 2), n = 10, nsim = 10, draws = 100, progress = FALSE),
    dissociation_power = dissociation_power(c(-3, 0), r = 0.5, n = 10, method = "frequentist",
                                            nsim = 20, progress = FALSE),
    profile_power = profile_power(c(-2, -2, 1), r = 0.5, n = 20),
    power_curve = deficit_power(c(-2, -3), n = c(5, 10))
  )
})

# The generics that do not apply to a class, each with the words of what to
# use instead.
not_applying <- list(
  confint = c(dissociation_series = "run dissociation() on one patient's row",
              battery_series = "run battery() on one patient's row",
              change_series = "run change_test() on one patient's row",
              case_comparison_series = "run case_comparison() on two patients' rows",
              own_mean_series = "run own_mean_test() on one patient's row",
              change_power = "exact (closed form)",
              deficit_power = "exact (closed form)", profile_power = "exact (closed form)",
              power_curve = "exact (closed form)")
)

series <- c("dissociation_series", "battery_series", "change_series", "own_mean_series")
broom <- c("estimate", "conf.low", "conf.high", "statistic", "parameter", "p.value", "method",
           "alternative")

generics <- list(
  print = function(x, nm) {
    out <- capture.output(back <- print(x))
    expect_gt(length(out), 2L, label = nm)
    expect_identical(back, x, label = nm)
  },
  plot = function(x, nm) expect_identical(plot(x), x, label = nm),
  confint = function(x, nm) {
    ci <- confint(x)
    expect_true(is.matrix(ci) && ncol(ci) == 2L && nrow(ci) >= 1L, label = nm)
    expect_true(all(is.na(ci[, 1L]) | ci[, 1L] <= ci[, 2L]), label = nm)
  },
  as.data.frame = function(x, nm) {
    df <- as.data.frame(x)
    expect_s3_class(df, "data.frame")
    expect_gte(nrow(df), 1L)
    if (nm %in% series) {
      expect_identical(names(df)[1L], "patient", label = nm)
      expect_setequal(unique(df$patient), rownames(x))
    }
  },
  tidy = function(x, nm) {
    td <- generics::tidy(x)
    expect_true(all(broom %in% names(td)), label = paste(nm, setdiff(broom, names(td))))
    if (nm %in% series) expect_identical(names(td)[1L], "patient", label = nm)
  },
  glance = function(x, nm) {
    gl <- generics::glance(x)
    expect_s3_class(gl, "data.frame")
    expect_identical(nrow(gl), if (nm %in% series) nrow(x) else 1L, label = nm)
  },
  reporting_sentence = function(x, nm) {
    s <- reporting_sentence(x)
    expect_type(s, "character")
    expect_length(s, if (nm %in% series) nrow(x) else 1L)
    expect_true(all(nchar(s) > 40L), label = nm)
  },
  report = function(x, nm) {
    skip_if_not_installed("rmarkdown")
    skip_if_not(rmarkdown::pandoc_available())
    page <- paste(readLines(report(x, tempfile(fileext = ".html")), warn = FALSE), collapse = "\n")
    expect_match(page, "How it was tested", fixed = TRUE, label = nm)
    expect_match(page, "<img src=\"data:image/png", fixed = TRUE, label = nm)
  }
)

test_that("every generic serves every class of result, or says why it does not apply", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off(), add = TRUE)
  reported <- c("deficit_test", "profile_test", "dissociation_series", "battery_series",
                "change_test", "change_series", "case_comparison", "change_power", "own_mean_test",
                "dissociation_power", "power_curve")
  for (g in names(generics)) {
    for (nm in names(fixtures)) {
      x <- fixtures[[nm]]
      # Rendering is slow: report() on a few classes stands for the view it reads.
      if (g == "report" && !nm %in% reported) next
      instead <- not_applying[[g]][nm]
      if (!is.null(instead) && !is.na(instead)) {
        msg <- tryCatch({
          do.call(g, list(x))
          "no error"
        }, error = conditionMessage)
        expect_match(msg, sprintf("does not apply to a result of class \"%s\"", class(x)[1L]),
                     fixed = TRUE, label = paste(g, nm))
        expect_match(msg, instead, fixed = TRUE, label = paste(g, nm))
        expect_false(grepl("\n", msg), label = paste(g, nm))
      } else {
        generics[[g]](x, nm)
      }
    }
  }
})

test_that("a result of another kind is refused by name, by every generic the package defines", {
  for (f in list(reporting_sentence, function(x) report(x, tempfile(fileext = ".html")))) {
    expect_error(f(list(a = 1)), "`x` must be a result of", fixed = TRUE)
  }
})

test_that("confint of a composite result gives its tests' intervals, at any level", {
  d <- fixtures$dissociation
  ci <- confint(d)
  expect_identical(rownames(ci)[1:2], c("verbal: % more extreme", "verbal: effect size"))
  expect_equal(ci["difference: effect size", ], c(d$tests$difference$effect.int),
               ignore_attr = TRUE)
  p <- fixtures$profile_test
  expect_equal(confint(p)[1, ], c(p$conf.int), ignore_attr = TRUE)
  # At another level the noncentral-F limits are found again from the
  # result's own figures: at the test's level they are the test's.
  again <- confint(p, "confidence", level = 0.95 + 1e-9)
  expect_equal(again[1, ], c(p$conf.int), tolerance = 1e-6, ignore_attr = TRUE)
  wide <- confint(p, level = 0.99)
  expect_lte(wide[1, 1], p$conf.int[1])
  expect_gte(wide[1, 2], p$conf.int[2])
  b <- fixtures$battery
  expect_identical(nrow(confint(b)), 2L * length(b$tests) + 2L)
  sim <- confint(fixtures$bayes_diff_power)
  expect_true(sim[1, 1] <= fixtures$bayes_diff_power$power && fixtures$bayes_diff_power$power <= sim[1, 2])
})

test_that("every table has the package's columns, and a series stacks its patients", {
  d <- fixtures$dissociation_series
  long <- as.data.frame(d)
  expect_identical(nrow(long), 3L * nrow(d))
  expect_identical(long$p.value[long$test == "difference"], d$p_difference)
  one <- as.data.frame(fixtures$deficit_t)
  expect_identical(names(long)[-1L][seq_along(names(one))], names(one))
  expect_identical(one$statistic, as.double(fixtures$deficit_t$statistic))
  expect_identical(one$parameter, as.double(fixtures$deficit_t$parameter))
  b <- fixtures$battery_series
  blong <- as.data.frame(b)
  k <- sum(startsWith(names(b), "p_")) - 1L
  expect_identical(nrow(blong), (k + 1L) * nrow(b))
  expect_identical(blong$p.adjusted[blong$kind == "profile"], b$p_profile)
  expect_identical(blong$statistic[blong$kind == "profile"], b$F_profile)
})
