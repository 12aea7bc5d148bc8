# The whole calls of the benchmarks and their native draws alone: each case
# is a whole() call of the package and a native() function that makes the
# same native draws in the same chunks (for the power calculators and the
# series, the native calls of a whole call replayed on their own streams),
# without the R around them.
#
# whole_cases is the table of cases: a family (what grows), a size, a label
# and a constructor; make_case(name) builds one, so that a child process
# (memory kept, callgrind) can build the same case by its name.
ns <- asNamespace("kestrium")

# The native calls of `nsim` draws of each sampler in `calls` (a list of
# sampler and chunk), each in its chunks.
#
# A two-sided test's difference draws come with their upper tails, and a
# kept run's with the sums of what they store, as the whole call makes them
# (tails_sampler(), summed_sampler()).
native_draws_of <- function(calls, nsim) {
  function() {
    for (call in calls) {
      left <- nsim
      while (left > 0L) {
        size <- as.integer(min(call$chunk, left))
        ns$native_call(call$sampler, size)
        left <- left - size
      }
    }
  }
}

dissociation_case <- function(nsim) {
  case <- memory_case
  controls <- memory_controls
  settings <- ns$dissociation_settings("bayes", "lower", 0.05, NULL, 0.95, nsim, FALSE)
  setup <- ns$dissociation_setup(case, controls, NULL, NULL, NULL, NULL, NULL, settings)
  plan <- ns$dissociation_plan(setup, settings)
  calls <- lapply(plan$tests, function(t) {
    sampler <- ns$sampler_for(t$model, t$score, t$standardized,
                              if (is.null(t$prior)) "standard" else t$prior)
    list(sampler = ns$summed_sampler(ns$tails_sampler(sampler, t$alternative, TRUE, nsim)),
         chunk = as.integer(ns$test_chunk(t)))
  })
  list(whole = function() dissociation(case, controls, nsim = nsim, progress = FALSE),
       native = native_draws_of(calls, nsim))
}

# battery() of the first k tasks of the shipped example, matching prior:
# each task's deficit draws, each pair's difference draws, the profile's
# draws with a new control's scores and, for three tasks or more, the
# deviations from the own mean.
battery_case <- function(k, nsim = 100000L, prior = "matching") {
  tasks <- names(battery_controls)[seq_len(k)]
  case <- battery_patients["P2", tasks]
  controls <- battery_controls[tasks]
  setup <- ns$profile_setup(case, controls, NULL, NULL, NULL, NULL, NULL, FALSE)
  pairs <- ns$task_pairs(setup$k)
  calls <- c(
    lapply(seq_len(setup$k), function(j) {
      list(sampler = ns$summed_sampler(ns$sampler_for(ns$task_model(setup$model, j),
                                                      setup$case[j])),
           chunk = ns$proposals_per_chunk)
    }),
    lapply(seq_len(ncol(pairs)), function(i) {
      model <- ns$pair_model(setup, pairs[, i])
      sampler <- ns$sampler_for(model, setup$case[pairs[, i]], TRUE, prior)
      list(sampler = ns$summed_sampler(ns$tails_sampler(sampler, "two.sided", TRUE, nsim)),
           chunk = as.integer(ns$draws_per_chunk(model$r, prior)))
    }),
    list(list(sampler = ns$profile_sampler(setup$model, setup$case, predictive = TRUE),
              chunk = ns$profile_chunk(setup$k))),
    if (setup$k >= 3L) {
      list(list(sampler = ns$contrast_sampler(setup$model, setup$case, TRUE,
                                              rep("lower", setup$k)),
                chunk = ns$contrast_chunk(setup$k)))
    }
  )
  list(whole = function() battery(case, controls, prior = prior, nsim = nsim, progress = FALSE),
       native = native_draws_of(calls, nsim))
}

# The power calculators' and the series' native draws: the native calls a
# whole call makes (for set.seed(1)), recorded once with the random-number
# state before each, and replayed: the same samplers (each simulated data
# set's or patient's own), the same chunks and the same streams, so that
# the replay makes the very draws the whole call made, without the R around
# them (simulating the data sets, reading them, summarising the draws).
power_draws <- 10000L
recorded_native_calls <- function(whole) {
  calls <- list()
  native_call <- ns$native_call
  recorder <- function(sampler, size) {
    seed <- get(".Random.seed", globalenv())
    out <- native_call(sampler, size)
    # (a run summarised where it is drawn is replayed as its draws alone)
    sampler$tail_p <- NULL
    calls[[length(calls) + 1L]] <<- list(sampler = sampler, size = size, seed = seed)
    out
  }
  utils::assignInNamespace("native_call", recorder, "kestrium")
  on.exit(utils::assignInNamespace("native_call", native_call, "kestrium"))
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()), add = TRUE)
  set.seed(1)
  suppressWarnings(whole())
  calls
}
replay <- function(calls) {
  force(calls)
  function() {
    old <- get(".Random.seed", globalenv())
    on.exit(assign(".Random.seed", old, globalenv()))
    for (call in calls) {
      assign(".Random.seed", call$seed, globalenv())
      ns$native_call(call$sampler, call$size)
    }
  }
}
power_case <- function(which, sets) {
  # The calls run on the sequential plan, set here once: switching plans
  # around each call would time future's own bookkeeping (some half a
  # millisecond a call) as the package's; a series' table of patients is
  # taken once, as a user's table is there before the call.
  future::plan(future::sequential)
  whole <- switch(which,
    bayes_diff_power = function() {
      bayes_diff_power(case = c(0, 2), r = 0.5, n = 20L, nsim = sets, draws = power_draws,
                       progress = FALSE)
    },
    deficit_power = function() {
      deficit_power(-2, n = 20L, method = "bayes", nsim = sets, draws = power_draws,
                    progress = FALSE)
    },
    dissociation_power = function() {
      dissociation_power(c(-3, 0), r = 0.5, n = 20L, nsim = sets, draws = power_draws,
                         progress = FALSE)
    },
    series = local({
      patients <- series_patients_data[seq_len(sets), ]
      function() {
        dissociation(patients, mean = c(a = 0, b = 0), sd = c(1, 1), r = 0.5, n = 20,
                     nsim = power_draws, progress = FALSE)
      }
    }))
  list(whole = whole, native = replay(recorded_native_calls(whole)))
}
series_patients_data <- local({
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  set.seed(3)
  d <- data.frame(a = rnorm(1500, -2), b = rnorm(1500, -1))
  if (!is.null(old)) assign(".Random.seed", old, globalenv())
  d
})

# The newer analyses on their examples against their draws alone (100,000
# draws per test): own_mean_test() of five tasks (the deviations' draws and
# the predictive draws for its counts, each in one native call);
# case_comparison() of two patients (the seven tests' native calls, chunk by
# chunk as the tests make them); change_test() of three tasks with age (each
# task's deficit test of the second score given the first and age, whole,
# with keep.draws = FALSE, and the predictive draws of new controls).
analysis_case <- function(which, nsim = 100000L) {
  switch(which,
    own_mean = {
      case <- battery_patients["P2", 1:5]
      ctl <- battery_controls[1:5]
      k <- 5L
      x <- as.matrix(ctl)
      centre <- colMeans(x)
      S <- crossprod(sweep(x, 2L, centre))
      n <- nrow(x)
      score <- as.double(unlist(case))
      list(whole = function() suppressWarnings(own_mean_test(case, ctl, nsim = nsim, progress = FALSE)),
           native = function() {
             .C("ContrastBayes_C", k, as.double(ns$own_mean_df(n, k)), nsim, 1L, rep(1L, k), score,
                centre, S, sqrt(n), rep(1, k), prob = double(nsim * k), stat = double(nsim * k),
                PACKAGE = "kestrium")
             .C("ProfileBayes_C", k, as.double(n + k - 2), nsim, 1L, score, centre, S, sqrt(n),
                prob = double(nsim), effect = double(nsim), predicted = double(nsim * k),
                PACKAGE = "kestrium")
           })
    },
    case_comparison = {
      two <- recognition_controls[c("words", "faces")]
      case_a <- c(words = 22, faces = 37)
      case_b <- c(words = 38, faces = 23)
      settings <- ns$comparison_settings("bayes", 0.05, nsim, FALSE, NULL, TRUE, list())
      pair <- ns$comparison_setups(case_a, case_b, two, NULL, NULL, NULL, NULL, settings)
      tests <- c(ns$dissociation_plan(pair$a, settings)$tests, ns$dissociation_plan(pair$b, settings)$tests,
                 list(ns$between_description(pair, settings)))
      calls <- lapply(tests, function(t) {
        sampler <- ns$sampler_for(t$model, t$score, TRUE,
                                  if (is.null(t$prior)) "standard" else t$prior)
        list(sampler = ns$tails_sampler(sampler, t$alternative, TRUE, nsim),
             chunk = as.integer(ns$test_chunk(t)))
      })
      list(whole = function() case_comparison(case_a, case_b, two, nsim = nsim, progress = FALSE),
           native = native_draws_of(calls, nsim))
    },
    change = {
      case <- retest_patients["R2", ]
      ctl <- retest_controls
      tasks <- c("naming", "story_recall", "copy")
      settings <- ns$change_settings("bayes", "lower", 0.05, "none", 0.95, nsim, FALSE, "age",
                                     c("_1", "_2"))
      plan <- ns$change_plan(unlist(case), tasks, ctl, NULL, NULL, NULL, NULL, settings)
      list(whole = function() {
             suppressWarnings(change_test(case, ctl, covariates = "age", nsim = nsim,
                                          keep.draws = FALSE, progress = FALSE))
           },
           native = function() {
             for (t in tasks) {
               cols <- c(paste0(t, c("_2", "_1")), "age")
               deficit_test(unlist(case[cols]), ctl[cols], covariates = cols[2:3], nsim = nsim,
                            keep.draws = FALSE, progress = FALSE)
             }
             ns$predictive_draws(ns$predictive_changes(plan$joint, unlist(case)["age"]), nsim)
           })
    })
}

# family, size (what grows), label, whether callgrind counts it, and the
# constructor.
whole_cases <- list(
  "dissociation 5e4" = list(family = "dissociation(), draws per test", size = 50000,
                            label = "dissociation(), 5 x 10^4 draws per test", count = FALSE,
                            make = function() dissociation_case(50000L)),
  "dissociation 2e5" = list(family = "dissociation(), draws per test", size = 200000,
                            label = "dissociation(), 2 x 10^5 draws per test", count = TRUE,
                            make = function() dissociation_case(200000L)),
  "dissociation 8e5" = list(family = "dissociation(), draws per test", size = 800000,
                            label = "dissociation(), 8 x 10^5 draws per test", count = FALSE,
                            make = function() dissociation_case(800000L)),
  "battery 4" = list(family = "battery(), tasks", size = 4,
                     label = "battery(), 4 tasks, 10^5 draws per test", count = FALSE,
                     make = function() battery_case(4L)),
  "battery 8" = list(family = "battery(), tasks", size = 8,
                     label = "battery(), 8 tasks, 10^5 draws per test", count = TRUE,
                     make = function() battery_case(8L)),
  "bayes_diff_power" = list(family = "bayes_diff_power(), data sets", size = 100,
                            label = "bayes_diff_power(), 100 data sets", count = TRUE,
                            make = function() power_case("bayes_diff_power", 100L)),
  "bayes_diff_power 400" = list(family = "bayes_diff_power(), data sets", size = 400,
                                label = "bayes_diff_power(), 400 data sets", count = FALSE,
                                make = function() power_case("bayes_diff_power", 400L)),
  "deficit_power" = list(family = "deficit_power(), data sets", size = 150,
                         label = "deficit_power(method = \"bayes\"), 150 data sets",
                         count = TRUE, make = function() power_case("deficit_power", 150L)),
  "dissociation_power" = list(family = "dissociation_power(), data sets", size = 50,
                              label = "dissociation_power(), 50 data sets", count = TRUE,
                              make = function() power_case("dissociation_power", 50L)),
  "series 10" = list(family = "series, patients", size = 10,
                     label = "dissociation() series, 10 patients", count = TRUE,
                     make = function() power_case("series", 10L)),
  "series 100" = list(family = "series, patients", size = 100,
                      label = "dissociation() series, 100 patients", count = FALSE,
                      make = function() power_case("series", 100L)),
  "own_mean" = list(family = "own_mean_test()", size = 5,
                    label = "own_mean_test(), 5 tasks, 10^5 draws", count = TRUE,
                    make = function() analysis_case("own_mean")),
  "case_comparison" = list(family = "case_comparison()", size = 2,
                           label = "case_comparison(), 2 patients, 10^5 draws", count = TRUE,
                           make = function() analysis_case("case_comparison")),
  "change" = list(family = "change_test()", size = 3,
                  label = "change_test(), 3 tasks, 10^5 draws", count = TRUE,
                  make = function() analysis_case("change"))
)

make_case <- function(name) whole_cases[[name]]$make()
