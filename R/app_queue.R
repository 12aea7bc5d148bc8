# The app's runs, off the sessions' thread. One queue of runs for the
# whole server, at most `workers` of them running at once, each a future
# on a multisession plan of that many workers. A future is launched only
# when a worker is free: launching one on a plan whose workers are all
# busy blocks the server, and every session with it, until one is free.
# The sessions whose runs are queued or running poll the queue (Shiny's
# invalidateLater()), which starts the next runs as workers free up.
# A run writes its progress to a file, and between chunks of draws
# (posterior_draws()'s hook) checks for its stop file and its deadline:
# a running future cannot be cancelled, so Stop and the time limit stop
# the run from within, at the next chunk.

# The queue; no worker is started until the first run. With `workers = 0`
# each run is made at once in the server's own process (the time limit
# still holds, a Stop cannot be pressed).
app_pool <- function(workers, time_limit) {
  pool <- new.env(parent = emptyenv())
  pool$workers <- as.integer(workers)
  pool$time_limit <- time_limit
  pool$queue <- list()
  pool$running <- list()
  pool$started <- FALSE
  pool$last <- 0L
  pool
}

app_pool_start <- function(pool) {
  if (pool$started) return(invisible(pool))
  pool$dir <- tempfile("kestrium-runs")
  dir.create(pool$dir)
  # (the workers load the package from this process's library paths;
  # multisession would make a single worker's runs in this process)
  pool$plan <- if (pool$workers >= 2L) {
    future::plan(future::multisession, workers = pool$workers)
  } else {
    future::plan(future::cluster, workers = pool$workers)
  }
  pool$started <- TRUE
  invisible(pool)
}

# Stops every run and the workers, and restores the plan the app found.
app_pool_stop <- function(pool) {
  if (!pool$started) return(invisible(pool))
  for (job in pool$running) app_stop_file(job)
  pool$queue <- list()
  pool$running <- list()
  future::plan(pool$plan)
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

# Collects the runs that have ended, then starts queued runs while a
# worker is free.
app_dispatch <- function(pool) {
  for (id in names(pool$running)) {
    job <- pool$running[[id]]
    # (a worker that died answers with an error: the run has failed)
    ended <- tryCatch(future::resolved(job$future), error = function(e) e)
    if (isFALSE(ended)) next
    job$result <- tryCatch(if (inherits(ended, "error")) stop(ended) else future::value(job$future),
                           error = function(e) app_problem(paste("The run failed:",
                                                                 conditionMessage(e))))
    job$future <- NULL
    job$state <- "done"
    pool$running[[id]] <- NULL
    unlink(c(job$task$progress, job$task$stop))
  }
  while (length(pool$queue) && length(pool$running) < pool$workers) {
    job <- pool$queue[[1L]]
    pool$queue[[1L]] <- NULL
    task <- job$task
    worker <- app_worker
    job$future <- future::future(worker(task), globals = list(worker = worker, task = task),
                                 packages = "kestrium", seed = FALSE, stdout = FALSE,
                                 conditions = character(0))
    job$state <- "running"
    pool$running[[job$id]] <- job
  }
  invisible(pool)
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
      stopped <<- app_problem(sprintf(paste0(
        "%s: the run was stopped at its limit of %s seconds, after %s Monte Carlo draws; ",
        "use fewer draws, or a longer time limit."), app_labels[["time_limit"]],
        format_count(task$limit), format_count(made)), "time_limit")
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
# deliver(result) is called with its result once it has one. While a run
# is queued or running the session polls, and shows its progress in the
# page's panel `panel` (app_run_panel()).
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
  }
  shiny::observe({
    job <- active()
    if (is.null(job)) return()
    app_dispatch(pool)
    if (identical(job$state, "done")) return(finish(job))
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
  session$onSessionEnded(function() app_cancel(pool, current))
  list(
    submit = function(task) {
      app_cancel(pool, current)
      job <- app_submit(pool, task)
      if (identical(job$state, "done")) return(finish(job))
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
