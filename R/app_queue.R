# The app's runs, off the sessions' thread. One queue of runs for the
# whole server, at most `workers` of them running at once, each a future
# on a cluster plan of that many workers. A future is launched only when
# a worker is free: launching one on a plan whose workers are all busy
# blocks the server, and every session with it, until one is free. Each
# launched future is watched as a promise (promises' as.promise(), on
# later's event loop, outside any session): its fulfilment or rejection
# ends the run, starts the next queued one and delivers the result or the
# error to its session. A session with a run queued or running polls only
# the run's progress file for its progress bar (invalidateLater()).
# A run writes its progress to a file, and between chunks of draws
# (posterior_draws()'s hook) checks for its stop file and its deadline:
# a running future cannot be cancelled, so Stop and the time limit stop
# the run from within, at the next chunk. A run that reaches no chunk
# boundary (a worker held in one long call) is ended from outside: past its
# time limit and a grace period the server kills its worker, whose process
# id the run wrote to its files, and starts another in its place.

# The queue; no worker is started until the first run. With `workers = 0`
# each run is made at once in the server's own process (the time limit
# still holds, a Stop cannot be pressed).
app_pool <- function(workers, time_limit, grace = app_kill_grace) {
  pool <- new.env(parent = emptyenv())
  pool$workers <- as.integer(workers)
  pool$time_limit <- time_limit
  pool$grace <- grace
  pool$queue <- list()
  pool$running <- list()
  pool$started <- FALSE
  pool$last <- 0L
  pool
}

# Seconds past a run's time limit before its worker is killed: time for
# the chunk under way to end and the run to stop itself.
app_kill_grace <- 10

app_pool_start <- function(pool) {
  if (pool$started) return(invisible(pool))
  pool$dir <- tempfile("kestrium-runs")
  dir.create(pool$dir)
  # The workers are the pool's own cluster, so that one can be replaced;
  # they load the package from this process's library paths. (Its name
  # is what the futures know it by, kept when a worker is replaced.)
  pool$cluster <- parallelly::makeClusterPSOCK(pool$workers, rscript_libs = .libPaths())
  attr(pool$cluster, "name") <- basename(pool$dir)
  pool$plan <- future::plan(future::cluster, workers = pool$cluster)
  pool$started <- TRUE
  invisible(pool)
}

# A new worker in place of the i-th, whose process was killed.
app_replace_worker <- function(pool, i) {
  old <- pool$cluster[[i]]
  pool$cluster[[i]] <- parallelly::makeClusterPSOCK(1L, rscript_libs = .libPaths())[[1L]]
  future::plan(future::cluster, workers = pool$cluster, .init = FALSE, .cleanup = FALSE)
  try(close(old$con), silent = TRUE)
  invisible(pool)
}

# Stops every run and the workers, and restores the plan the app found.
app_pool_stop <- function(pool) {
  if (!pool$started) return(invisible(pool))
  for (job in pool$running) {
    app_stop_file(job)
    if (is.function(job$backstop)) job$backstop()
  }
  pool$queue <- list()
  pool$running <- list()
  future::plan(pool$plan)
  try(parallel::stopCluster(pool$cluster), silent = TRUE)
  unlink(pool$dir, recursive = TRUE)
  pool$started <- FALSE
  invisible(pool)
}

# A run: `task` is app_worker()'s, without its files.
app_job <- function(pool, task) {
  pool$last <- pool$last + 1L
  job <- new.env(parent = emptyenv())
  job$id <- as.character(pool$last)
  job$task <- task
  job$state <- "queued"
  job$result <- NULL
  if (pool$started) {
    job$task$progress <- file.path(pool$dir, paste0(job$id, ".progress"))
    job$task$stop <- file.path(pool$dir, paste0(job$id, ".stop"))
    job$task$pid <- file.path(pool$dir, paste0(job$id, ".pid"))
  }
  job
}

# Queues a run (with no workers, makes it): the job, whose state becomes
# "done" with its result.
app_submit <- function(pool, task) {
  task$kind <- RNGkind()
  if (pool$workers == 0L) {
    job <- app_job(pool, task)
    job$result <- app_worker(job$task)
    job$state <- "done"
    return(job)
  }
  app_pool_start(pool)
  job <- app_job(pool, task)
  pool$queue[[job$id]] <- job
  app_dispatch(pool)
  job
}

app_stop_file <- function(job) {
  if (!is.null(job$task$stop)) writeLines("stop", job$task$stop)
}

# The run is no longer wanted: a queued one leaves the queue, a running
# one is asked to stop at its next chunk (its worker is free once it has).
app_cancel <- function(pool, job, why = "The run was stopped.") {
  if (is.null(job) || identical(job$state, "done")) return(invisible(NULL))
  if (identical(job$state, "queued")) {
    pool$queue[[job$id]] <- NULL
    job$state <- "done"
    job$result <- app_problem(why)
  } else {
    app_stop_file(job)
  }
  invisible(NULL)
}

# Starts queued runs while a worker is free, each watched by app_watch().
app_dispatch <- function(pool) {
  while (pool$started && length(pool$queue) && length(pool$running) < pool$workers) {
    job <- pool$queue[[1L]]
    pool$queue[[1L]] <- NULL
    task <- job$task
    worker <- app_worker
    job$future <- future::future(worker(task), globals = list(worker = worker, task = task),
                                 packages = "kestrium", seed = FALSE, stdout = FALSE,
                                 conditions = character(0))
    job$state <- "running"
    job$launched <- Sys.time()
    pool$running[[job$id]] <- job
    app_watch(pool, job)
  }
  invisible(pool)
}

# The run's end through its future's promise, and its backstop: past its
# time limit and the grace period its worker is killed (tried again each
# second until the run has written its process id). Both are set up on
# later's loop, so that no session's promise domain holds them.
app_watch <- function(pool, job) {
  later::later(function() {
    promises::then(promises::as.promise(job$future),
                   onFulfilled = function(value) app_settle(pool, job, value),
                   onRejected = function(e) app_settle(pool, job, error = e))
  })
  backstop <- function() {
    job$backstop <- NULL
    if (!pool$started || !identical(job$state, "running") || !is.null(job$killed)) return()
    app_kill(pool, job)
    if (is.null(job$killed)) job$backstop <- later::later(backstop, 1)
  }
  # (cancelled once the run has ended: nothing is left on the loop)
  job$backstop <- later::later(backstop, job$task$limit + pool$grace)
  invisible(job)
}

# A run has ended (its future has answered, with an error if its worker
# died): its result, or its time limit's problem if its worker was killed
# (another worker takes that one's place). Then the next queued runs, and
# the session told (job$notify()).
app_settle <- function(pool, job, value = NULL, error = NULL) {
  if (is.function(job$backstop)) job$backstop()
  if (!identical(pool$running[[job$id]], job)) return(invisible(NULL))
  job$result <- if (!is.null(job$killed)) job$killed else if (!is.null(error)) {
    app_problem(paste("The run failed:", conditionMessage(error)))
  } else value
  if (!is.null(job$killed)) app_replace_worker(pool, job$future$node)
  job$future <- NULL
  job$state <- "done"
  pool$running[[job$id]] <- NULL
  unlink(c(job$task$progress, job$task$stop, job$task$pid))
  app_dispatch(pool)
  if (is.function(job$notify)) job$notify()
  invisible(NULL)
}

# Kills the worker of a run past its time limit and grace; the run's
# result is then its time limit's problem, with the draws made so far.
app_kill <- function(pool, job) {
  pid <- if (file.exists(job$task$pid)) {
    suppressWarnings(as.integer(readLines(job$task$pid, warn = FALSE)[1L]))
  }
  # (no process id yet: the worker has not begun the run, which it then
  # stops at its first chunk)
  if (!length(pid) || is.na(pid)) return(invisible(NULL))
  job$killed <- app_time_limit_problem(job$task$limit, app_job_status(pool, job)$made)
  tools::pskill(pid, tools::SIGKILL)
  invisible(NULL)
}

app_time_limit_problem <- function(limit, made) {
  app_problem(sprintf(paste0(
    "%s: the run was stopped at its limit of %s seconds, after %s Monte Carlo draws; ",
    "use fewer draws, or a longer time limit."), app_labels[["time_limit"]],
    format_count(limit), format_count(made)), "time_limit")
}

# Where a run stands: queued (with the runs ahead of it), or running with
# its progress file's figures and the notes written so far.
app_job_status <- function(pool, job) {
  if (identical(job$state, "queued")) {
    return(list(state = "queued", ahead = match(job$id, names(pool$queue)) - 1L))
  }
  lines <- if (!is.null(job$task$progress) && file.exists(job$task$progress)) {
    tryCatch(readLines(job$task$progress, warn = FALSE), error = function(e) character(0))
  }
  figures <- if (length(lines)) suppressWarnings(as.numeric(strsplit(lines[[1L]], " ")[[1L]]))
  if (length(figures) != 4L || anyNA(figures)) figures <- c(0, 0, 0, 0)
  list(state = job$state, made = figures[[1L]], done = figures[[2L]], nsim = figures[[3L]],
       seconds = figures[[4L]], notes = lines[-1L])
}

# A run, in a worker (or with no workers, in the server): set.seed(seed)
# and the test (app_run(), or app_run_series() for a series), its
# warnings written to the progress file as they come (a far-out case is
# warned of before the draws), the draws' progress after each chunk, and
# a stop at the first chunk after a Stop or after `limit` seconds. The
# caller's random stream is left as it was.
app_worker <- function(task) {
  had <- exists(".Random.seed", globalenv(), inherits = FALSE)
  stream <- if (had) get(".Random.seed", globalenv(), inherits = FALSE)
  # The server's kind of generator (the console's there), not the
  # worker's default.
  kind <- RNGkind()
  if (!is.null(task$kind)) RNGkind(task$kind[[1L]], task$kind[[2L]], task$kind[[3L]])
  on.exit({
    RNGkind(kind[[1L]], kind[[2L]], kind[[3L]])
    if (had) assign(".Random.seed", stream, envir = globalenv()) else
      if (exists(".Random.seed", globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
  }, add = TRUE)
  # (the server kills this process if the run outlives its time limit
  # without reaching a chunk; `stall` holds it in one call, for the tests)
  if (!is.null(task$pid)) writeLines(as.character(Sys.getpid()), task$pid)
  if (!is.null(task$stall)) Sys.sleep(task$stall)
  start <- Sys.time()
  made <- 0
  notes <- character(0)
  stopped <- NULL
  elapsed <- function() as.numeric(difftime(Sys.time(), start, units = "secs"))
  write_progress <- function(done, nsim) {
    if (is.null(task$progress)) return()
    tmp <- paste0(task$progress, ".tmp")
    writeLines(c(sprintf("%.0f %.0f %.0f %.1f", made, done, nsim, elapsed()), notes), tmp)
    file.rename(tmp, task$progress)
  }
  last_done <- 0
  hook <- function(done, nsim) {
    if (!is.null(stopped)) stop(stopped)
    made <<- made + if (done >= last_done) done - last_done else done
    last_done <<- if (done >= nsim) 0 else done
    if (!is.null(task$stop) && file.exists(task$stop)) {
      stopped <<- app_problem(sprintf("The run was stopped, after %s Monte Carlo draws.",
                                      format_count(made)))
      stop(stopped)
    }
    if (elapsed() > task$limit) {
      stopped <<- app_time_limit_problem(task$limit, made)
      stop(stopped)
    }
    write_progress(done, nsim)
  }
  old <- options(kestrium.draws_hook = hook)
  on.exit(options(old), add = TRUE)
  note <- function(message) {
    notes <<- c(notes, message)
    write_progress(0, 0)
  }
  res <- if (identical(task$run, "series")) {
    app_run_series(task$s, task$path, task$name, note)
  } else {
    app_run(task$s, note)
  }
  if (!is.null(stopped)) stopped else app_lean(res)
}

# What a session keeps of a result, made in the worker so that only that
# is sent to the server: the kept draws only where the page's plot of the
# result itself draws them (a single test's posterior of the effect, a
# profile test's of its percentage). The tests within a battery, a
# dissociation or a change are printed, shown, reported and written out
# from their summaries; their draws are most of such a result (a battery
# of 8 tasks and 10^5 draws: 13 MB, 0.3 MB without them).
app_lean <- function(res, top = TRUE) {
  if (!is.list(res) || is.data.frame(res)) return(res)
  if (inherits(res, c("kestrium_test", "profile_test"))) {
    if (!top || !inherits(res, "profile_test")) res$draws <- NULL
    if (!top) res$effect.draws <- NULL
  }
  for (i in seq_along(res)) {
    if (is.list(res[[i]]) && !is.data.frame(res[[i]])) res[[i]] <- app_lean(res[[i]], top = FALSE)
  }
  res
}

# A session's runs of one kind (the result, or a series): submit() queues
# a run (stopping the one before it), stop() stops it, and
# deliver(result) is called with its result once it has one (from the
# run's promise, app_settle()). While a run is queued or running the
# session shows its progress in the page's panel `panel`
# (app_run_panel()), read from its progress file.
app_runner <- function(session, pool, panel, deliver) {
  active <- shiny::reactiveVal(NULL)
  current <- NULL
  show <- function(running, fraction = 0, text = "", notes = character(0)) {
    session$sendCustomMessage("kestrium-run", list(id = panel, running = running,
                                                   fraction = fraction, text = text,
                                                   notes = as.list(notes)))
  }
  finish <- function(job) {
    current <<- NULL
    active(NULL)
    show(FALSE)
    deliver(job$result)
    # (once the outputs drawn from the result are sent, their garbage too)
    session$onFlushed(app_release_memory, once = TRUE)
  }
  shiny::observe({
    job <- active()
    if (is.null(job) || identical(job$state, "done")) return()
    shiny::invalidateLater(150)
    st <- app_job_status(pool, job)
    if (st$state == "queued") {
      show(TRUE, 0, sprintf("Waiting for a free worker (%s other run%s queued before it).",
                            format_count(st$ahead), if (st$ahead == 1L) "" else "s"))
    } else {
      show(TRUE, if (st$nsim > 0) st$done / st$nsim else 0,
           sprintf("Running: %s Monte Carlo draws made, %s s.", format_count(st$made),
                   format_count(round(st$seconds))), st$notes)
    }
  })
  session$onSessionEnded(function() {
    app_cancel(pool, current)
    current <<- NULL
  })
  list(
    submit = function(task) {
      app_cancel(pool, current)
      job <- app_submit(pool, task)
      if (identical(job$state, "done")) return(finish(job))
      # (a run stopped for a newer one, or of a closed session, is not shown)
      job$notify <- function() {
        if (identical(current, job)) shiny::withReactiveDomain(session, finish(job))
      }
      current <<- job
      show(TRUE, 0, "Starting.")
      active(job)
    },
    stop = function() app_cancel(pool, current),
    job = function() current,
    cancel = function() {
      app_cancel(pool, current)
      current <<- NULL
      active(NULL)
      show(FALSE)
    }
  )
}

# The panel of a run: its progress bar, what it has done, the notes so
# far and its Stop button; hidden while there is no run.
app_run_panel <- function(id, stop_label = "Stop") {
  shiny::div(id = id, class = "app-run", style = "display: none;",
             shiny::div(class = "progress", style = "margin-bottom: 4px;",
                        shiny::div(class = "progress-bar", role = "progressbar",
                                   `aria-valuemin` = "0", `aria-valuemax` = "100",
                                   `aria-valuenow` = "0", style = "width: 0%;")),
             shiny::span(class = "app-run-text"),
             shiny::actionButton(paste0(id, "_stop"), stop_label, class = "btn-sm app-run-stop"),
             shiny::div(class = "text-warning app-run-notes"))
}

app_run_js <- "
Shiny.addCustomMessageHandler('kestrium-run', function(m) {
  var p = document.getElementById(m.id);
  if (!p) return;
  p.classList.toggle('app-running', !!m.running);
  p.style.display = m.running ? '' : 'none';
  var pct = Math.round(100 * Math.max(0, Math.min(1, m.fraction || 0)));
  var bar = p.querySelector('.progress-bar');
  bar.style.width = pct + '%';
  bar.setAttribute('aria-valuenow', String(pct));
  p.querySelector('.app-run-text').textContent = m.text || '';
  var notes = p.querySelector('.app-run-notes');
  notes.replaceChildren.apply(notes, (m.notes || []).map(function(t) {
    var e = document.createElement('p'); e.textContent = t; return e; }));
});
"
