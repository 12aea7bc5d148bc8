# The app's runs: the queue of futures, Stop, the time limit and the limits
# of the draws and time fields.
skip_if_not_installed("shiny")
skip_if_not_installed("future")

form <- list(mode = "difference", case1 = 36, case2 = 53, source = "summary", mean1 = 47.29,
             mean2 = 48.71, sd1 = 10.59, sd2 = 8.51, r = 0.642, n = 28, standardized = TRUE,
             prior = "calibrated", alternative = "two.sided", alpha = 0.05, conf_level = 0.95,
             nsim = 5000, seed = 3, time_limit = 60)

printed <- function(res) paste(capture.output(print(res)), collapse = "\n")
console <- function(seed, nsim) {
  set.seed(seed)
  printed(bayes_diff_test(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642,
                          n = 28, prior = "calibrated", nsim = nsim, progress = FALSE))
}

# The settings of the difference test of `form` with this seed and draws.
difference_task <- function(seed, nsim, limit = 60) {
  s <- list(mode = "difference", fun = "bayes_diff_test", seed = seed, notes = NULL,
            labels = kestrium:::app_argument_labels("difference", "summary"),
            args = list(case = c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51),
                        r = 0.642, n = 28, prior = "calibrated", nsim = nsim, progress = FALSE),
            controls = NULL, file = NULL, conf_level = 0.95, alpha = 0.05)
  list(run = "single", s = s, limit = limit)
}

# Calls `poll()` (later's loop, where the runs' promises end them) until
# `done()` holds, and once more then: a promise that ends a run within a
# poll may do so after that poll's flush, so the outputs are drawn by the
# next.
wait_until <- function(done, poll = function() NULL) {
  for (i in seq_len(2400)) {
    poll()
    if (done()) {
      poll()
      return(invisible(TRUE))
    }
    Sys.sleep(0.05)
  }
  stop("the runs did not end")
}

test_that("a run waits in the queue until a worker is free; a queued run can be cancelled", {
  pool <- kestrium:::app_pool(1L, 60)
  on.exit(kestrium:::app_pool_stop(pool))
  jobs <- lapply(c(1, 2, 4), function(seed) {
    kestrium:::app_submit(pool, difference_task(seed, if (seed == 1) 2e6 else 20000))
  })
  # one worker: the first runs, the others wait without a future (a future
  # launched on a busy plan would have blocked until the first had ended)
  expect_identical(vapply(jobs, function(j) j$state, ""), c("running", "queued", "queued"))
  expect_identical(kestrium:::app_job_status(pool, jobs[[3]])$ahead, 1L)
  kestrium:::app_cancel(pool, jobs[[3]])
  expect_identical(jobs[[3]]$state, "done")
  expect_s3_class(jobs[[3]]$result, "app_problem")
  expect_identical(names(pool$queue), jobs[[2]]$id)
  wait_until(function() jobs[[2]]$state == "done", later::run_now)
  # each the console's for its seed, set in the worker; this process's
  # stream untouched
  set.seed(99)
  before <- .Random.seed
  expect_identical(printed(jobs[[1]]$result), console(1, 2e6))
  expect_identical(printed(jobs[[2]]$result), console(2, 20000))
  set.seed(99)
  expect_identical(.Random.seed, before)
})

test_that("Stop ends the session's run at its next chunk; the next input runs again", {
  shiny::testServer(diff_test_app(workers = 1L), {
    do.call(session$setInputs, modifyList(form, list(nsim = 1e7)))
    session$elapse(500)
    wait_until(function() {
      st <- kestrium:::app_job_status(pool, runner$job())
      st$state == "running" && st$made > 0
    }, function() session$elapse(250))
    expect_null(result())
    session$setInputs(run_stop = 1)
    wait_until(function() !is.null(result()), function() session$elapse(250))
    expect_match(result()$message, "^The run was stopped, after [0-9,]+ Monte Carlo draws\\.$")
    expect_identical(output$message, result()$message)
    session$setInputs(nsim = 5000)
    session$elapse(500)
    wait_until(function() !is.null(result()), function() session$elapse(250))
    expect_identical(output$result, console(3, 5000))
  })
})

test_that("each limited field at its limits runs, and past them is refused at the field, run nothing", {
  shiny::testServer(diff_test_app(workers = 0L, time_limit = 30), {
    do.call(session$setInputs, modifyList(form, list(time_limit = 20)))
    session$elapse(500)
    runs <- function() pool$last
    # the value, and the message past a limit (NA at a limit: it runs)
    cases <- list(
      list(list(nsim = 1000), NA),
      list(list(nsim = 999), "Monte Carlo draws must be from 1,000 to 10,000,000, not 999."),
      list(list(nsim = 1e7 + 1), "Monte Carlo draws must be from 1,000 to 10,000,000, not 10,000,001."),
      list(list(nsim = NULL), "Monte Carlo draws must be a number."),
      list(list(time_limit = 1), NA),
      list(list(time_limit = 30), NA),
      list(list(time_limit = 0.5), "Time limit of a run must be from 1 to 30, not 0.5."),
      list(list(time_limit = 31), "Time limit of a run must be from 1 to 30, not 31."),
      list(list(time_limit = NULL), "Time limit of a run must be a number."),
      list(list(alpha = 0.001), NA),
      list(list(alpha = 0.5), NA),
      list(list(alpha = 0.0009), "Significance level (alpha) must be from 0.001 to 0.5, not 0.0009."),
      list(list(alpha = 0.51), "Significance level (alpha) must be from 0.001 to 0.5, not 0.51."),
      list(list(conf_level = 0.5), NA),
      list(list(conf_level = 0.999), NA),
      list(list(conf_level = 0.49), "Interval level must be from 0.5 to 0.999, not 0.49."),
      list(list(conf_level = 0.9991), "Interval level must be from 0.5 to 0.999, not 0.9991.")
    )
    for (k in cases) {
      before <- runs()
      do.call(session$setInputs, k[[1]])
      session$elapse(500)
      if (is.na(k[[2]])) {
        expect_false(is_problem(result()))
        expect_identical(runs(), before + 1L)
      } else {
        expect_identical(result()$field, names(k[[1]]))
        expect_identical(output$message, k[[2]])
        expect_identical(runs(), before)
      }
      session$setInputs(nsim = 5000, time_limit = 20, alpha = 0.05, conf_level = 0.95)
      session$elapse(500)
    }
    expect_identical(output$result, console(3, 5000))
    # the most draws run too, and are stopped at the time limit with its message
    session$setInputs(nsim = 1e7, time_limit = 1)
    session$elapse(500)
    expect_identical(result()$field, "time_limit")
    expect_match(output$message, paste0("^Time limit of a run: the run was stopped at its limit of 1 ",
                                        "seconds, after [0-9,]+ Monte Carlo draws; use fewer draws, ",
                                        "or a longer time limit\\.$"))
  })
})

test_that("a far-out case is warned of before its draws: the warning is in the progress file", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  task <- difference_task(5, 20000)
  task$s$args$case <- c(200, 53)
  task$progress <- file.path(dir, "progress")
  # (a Stop pressed already: the run stops at its first chunk, before a draw)
  task$stop <- file.path(dir, "stop")
  writeLines("stop", task$stop)
  res <- kestrium:::app_worker(task)
  expect_identical(res$message, "The run was stopped, after 0 Monte Carlo draws.")
  expect_identical(readLines(task$progress)[-1L],
                   paste("The case's score on task 1 (200) lies 14.4 control SDs from the",
                         "controls' mean: are the case and the controls in the same units?"))
})

test_that("a run in a worker uses the server's kind of generator, as the console would", {
  kind <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(kind[[1]], kind[[2]], kind[[3]]))
  pool <- kestrium:::app_pool(1L, 60)
  on.exit(kestrium:::app_pool_stop(pool), add = TRUE)
  job <- kestrium:::app_submit(pool, difference_task(6, 20000))
  wait_until(function() job$state == "done", later::run_now)
  expect_identical(printed(job$result), console(6, 20000))
})

test_that("a run held in one call past its time limit has its worker killed and replaced", {
  pool <- kestrium:::app_pool(1L, 60, grace = 0.5)
  on.exit(kestrium:::app_pool_stop(pool))
  task <- difference_task(7, 20000, limit = 1)
  task$stall <- 600
  job <- kestrium:::app_submit(pool, task)
  wait_until(function() file.exists(job$task$pid))
  pid <- as.integer(readLines(job$task$pid))
  wait_until(function() job$state == "done", later::run_now)
  expect_identical(job$result$field, "time_limit")
  expect_identical(conditionMessage(job$result),
                   paste("Time limit of a run: the run was stopped at its limit of 1 seconds,",
                         "after 0 Monte Carlo draws; use fewer draws, or a longer time limit."))
  # the stalled process is gone; the next run has a worker, and is the console's
  wait_until(function() !tools::pskill(pid, 0L))
  again <- kestrium:::app_submit(pool, difference_task(8, 20000))
  wait_until(function() again$state == "done", later::run_now)
  expect_identical(printed(again$result), console(8, 20000))
})

test_that("before the app listens, a session on its pool shows a difference test and a battery", {
  # (a form its inputs no longer fit would show neither, and preload nothing)
  for (workers in c(0L, 1L)) {
    pool <- kestrium:::app_pool(workers, 60)
    on.exit(kestrium:::app_pool_stop(pool), add = TRUE)
    expect_true(kestrium:::app_preload(kestrium:::app_limits, pool))
    expect_length(pool$running, 0L)
    expect_length(pool$queue, 0L)
  }
})
