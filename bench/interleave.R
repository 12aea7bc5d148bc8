# The R between the native calls of a whole call, three ways: the gaps
# between its native calls (the time from the end of one call to the start
# of the next, and before the first and after the last), summed, for
#
# - the real calls (`after draws`);
# - the calls' recorded outputs handed back at once, so that the same R
#   runs back to back with no native work between (`hot`);
# - the recorded outputs handed back after a busy wait as long as the real
#   call took (its median), which computes in registers and touches no
#   memory (`after a wait`).
#
# Where the R after the real draws and after the wait cost the same, and
# both more than the hot R, what makes the whole call dearer than its draws
# plus its R is the time that passes between two stretches of R, not what
# the draws do: on a machine shared with other work the R's instructions
# and data are no longer in the caches when it runs again.
#
# Sourced by bench/bench.R; on its own:
#   Rscript bench/interleave.R [--reps N] [--cases NAME,NAME]
source("bench/common.R")
if (!exists("whole_cases")) source("bench/whole-calls.R")
local({
  args <- commandArgs(trailingOnly = TRUE)
  wanted <- if ("--cases" %in% args) strsplit(args[match("--cases", args) + 1L], ",")[[1]] else
    c("series 10", "bayes_diff_power", "deficit_power", "dissociation_power")

  so <- load_bench_routines("spin", "the busy wait")
  on.exit(dyn.unload(so))

  ns <- asNamespace("kestrium")
  native_call <- ns$native_call
  now <- function() as.numeric(Sys.time())

  gaps_of <- function(name) {
    calls <- make_case(name)
    on.exit(utils::assignInNamespace("native_call", native_call, "kestrium"))
    # The outputs of the real calls, once, for the replays.
    outs <- list()
    utils::assignInNamespace("native_call", function(sampler, size) {
      out <- native_call(sampler, size)
      outs[[length(outs) + 1L]] <<- out
      out
    }, "kestrium")
    set.seed(1)
    suppressWarnings(calls$whole())
    count <- length(outs)
    took <- double(count)
    # One whole call with native_call() replaced by `stand_in(i, sampler,
    # size)` for the i-th call: the gaps and the time inside the calls.
    run <- function(stand_in) {
      gaps <- double(count + 1L)
      inside <- double(count)
      i <- 0L
      last <- 0
      utils::assignInNamespace("native_call", function(sampler, size) {
        start <- now()
        i <<- i + 1L
        gaps[i] <<- start - last
        out <- stand_in(i, sampler, size)
        last <<- now()
        inside[i] <<- last - start
        out
      }, "kestrium")
      on.exit(utils::assignInNamespace("native_call", native_call, "kestrium"))
      gc(FALSE)
      set.seed(1)
      last <- now()
      suppressWarnings(calls$whole())
      gaps[count + 1L] <- now() - last
      list(gaps = gaps, inside = inside)
    }
    real <- function(i, sampler, size) native_call(sampler, size)
    hot <- function(i, sampler, size) outs[[i]]
    wait <- function(i, sampler, size) {
      .C("spin_for", as.integer(round(1e6 * took[i])), double(1))
      outs[[i]]
    }
    sums <- matrix(NA_real_, reps, 4L,
                   dimnames = list(NULL, c("native", "after draws", "hot", "after a wait")))
    insides <- matrix(NA_real_, reps, count)
    for (r in seq_len(reps)) {
      a <- run(real)
      insides[r, ] <- a$inside
      took <- apply(insides[seq_len(r), , drop = FALSE], 2L, stats::median)
      sums[r, 1:2] <- c(sum(a$inside), sum(a$gaps))
      sums[r, 3L] <- sum(run(hot)$gaps)
      sums[r, 4L] <- sum(run(wait)$gaps)
    }
    c(calls = count, apply(sums, 2L, stats::median))
  }
  out <- t(vapply(wanted, gaps_of, double(5)))
  cat(sprintf(paste0("\nThe R between a whole call's native calls: the gaps summed, ms (medians of %d ",
                     "rounds), with the real draws, with their outputs handed back at once (hot) and ",
                     "after a busy wait as long as each call\n\n"), reps))
  cat(sprintf("%-46s %6s %10s %12s %8s %13s\n", "", "calls", "native", "after draws", "hot",
              "after a wait"))
  for (i in seq_along(wanted)) {
    o <- 1000 * out[i, -1L]
    cat(sprintf("%-46s %6d %10.1f %12.1f %8.1f %13.1f\n", whole_cases[[wanted[i]]]$label,
                as.integer(out[i, 1L]), o[1], o[2], o[3], o[4]))
  }
  cat("\n")
})
