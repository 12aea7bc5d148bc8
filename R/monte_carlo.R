# The Monte Carlo run of a Bayesian test: its checked settings, the memory
# its kept draws need, and the warnings that say when the draws are too few.

# conf.level, nsim, keep.draws and progress, checked; too few draws warned of.
check_run <- function(conf.level, nsim, keep.draws, progress) {
  conf.level <- check_conf_level(conf.level)
  keep.draws <- check_flag(keep.draws, "keep.draws")
  nsim <- check_whole(nsim, "nsim", 1, if (keep.draws) max_kept_draws else .Machine$integer.max)
  if (keep.draws) check_memory(nsim)
  progress <- check_flag(progress, "progress")
  warn_few_draws(nsim, conf.level)
  list(conf.level = conf.level, keep.draws = keep.draws, nsim = nsim, progress = progress)
}

# The most draws kept in memory (16 bytes each, about 40 at the peak).
max_kept_draws <- 1e8
peak_bytes_per_kept_draw <- 40

# Kept draws must fit in the memory the machine has free, where it says
# (Linux's MemAvailable); elsewhere only the fixed limit above holds.
check_memory <- function(nsim, available = available_memory()) {
  need <- peak_bytes_per_kept_draw * nsim
  if (is.finite(available) && need > available) {
    stop(sprintf(paste0("Keeping %s draws needs about %s of memory and %s is free: ",
                        "use keep.draws = FALSE to summarise them chunk by chunk, or fewer draws."),
                 format(nsim, big.mark = ",", scientific = FALSE), format_bytes(need),
                 format_bytes(available)), call. = FALSE)
  }
  invisible(nsim)
}

available_memory <- function() {
  info <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character(0))
  line <- grep("^MemAvailable:", info, value = TRUE)
  if (length(line) != 1L) return(NA_real_)
  1024 * as.numeric(sub("^MemAvailable:\\s*([0-9]+) kB.*$", "\\1", line))
}

# A rough cost of one inverse-Wishart proposal and its draw, for deciding
# whether a run is long enough for a progress bar.
seconds_per_proposal <- 4e-7

# Too few draws for a standard error, or for the interval's limits.
# Below 30 draws the p-value rests on fewer than 30 effective draws, where
# its standard error understates its error (see se_unreliable()).
warn_few_draws <- function(nsim, conf.level) {
  if (nsim < 2L) {
    warning("With nsim = 1 the p-value and the intervals rest on one draw and are not reliable: ",
            "there is no Monte Carlo standard error, and each interval is that draw's value. ",
            "Use thousands of draws.", call. = FALSE)
    return(invisible())
  }
  beyond <- nsim * (1 - conf.level) / 2
  if (nsim < 30L) {
    warning(sprintf(paste0("With nsim = %d the p-value and the intervals are not reliable: the ",
                           "p-value rests on at most %d draws, too few for its standard error, and ",
                           "only about %s draws lie beyond each limit of the %s%% interval. Use ",
                           "thousands of draws."),
                    nsim, nsim, format(beyond, digits = 2L), format(100 * conf.level)),
            call. = FALSE)
  } else if (beyond < 10) {
    warning(sprintf(paste0("Only about %s draws lie beyond each limit of the %s%% interval: ",
                           "use nsim of at least %s for stable limits."),
                    format(beyond, digits = 2L), format(100 * conf.level),
                    format_count(ceiling(20 / (1 - conf.level)))),
            call. = FALSE)
  }
}

# The Monte Carlo standard error is unreliable when the p-value rests on
# fewer than 300 effective draws that are also under a tenth of the run (see
# data-raw/mc-se.R).
reliable_effective_draws <- 300
se_unreliable <- function(effective, nsim) {
  nsim >= 2L & effective < reliable_effective_draws & effective < nsim / 10
}

# The effective draws grow in proportion to the run, so a run of
# nsim * 300 / effective draws gives 300 of them: that is the advice, rounded
# up to two significant digits.
draws_for_reliable_se <- function(effective, nsim) {
  need <- nsim * reliable_effective_draws / max(effective, 1e-300)
  if (!is.finite(need) || need > 1e15) return(Inf)
  digits <- 10^max(0, floor(log10(need)) - 1)
  ceiling(need / digits) * digits
}

warn_unreliable_se <- function(pv, nsim) {
  if (!se_unreliable(pv$effective, nsim)) return(invisible())
  need <- draws_for_reliable_se(pv$effective, nsim)
  advice <- if (is.finite(need) && need <= .Machine$integer.max) {
    sprintf("about %s draws (nsim = %s, with keep.draws = FALSE beyond %s) would make it reliable.",
            format_count(need), format_count(need), format_count(max_kept_draws))
  } else {
    "no feasible number of draws makes it reliable: report the p-value as below its upper limit."
  }
  if (is.finite(need) && need <= max_kept_draws) {
    advice <- sprintf("about %s draws (nsim = %s) would make it reliable.", format_count(need),
                      format_count(need))
  }
  warning(sprintf(paste0("The p-value rests on about %s effective draws of %s, far out in a ",
                         "tail: its Monte Carlo standard error understates the real error; %s"),
                  format(max(1, round(pv$effective))), format_count(nsim), advice),
          call. = FALSE)
}
