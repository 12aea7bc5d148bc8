# The cost of battery() on the shipped 8-task example, 10^5 draws per test,
# against the sum of its native draws alone: the same native calls, in the
# same chunks, without the R around them (the samplers' setup, the
# summaries, the predictive judging of each chunk). Goal: at most 1.10.
# Sourced by bench/bench.R; on its own: Rscript bench/battery.R [--reps N].
source("bench/common.R")
ns <- asNamespace("kestrium")

nsim <- 100000L
tasks <- names(battery_controls)[1:8]
case <- battery_patients["P2", tasks]
controls <- battery_controls[tasks]
prior <- "matching"

# The native calls battery() makes: each task's deficit draws, each pair's
# difference draws (matching prior) and the profile's draws with a new
# control's scores, each in battery()'s chunks.
setup <- ns$profile_setup(case, controls, NULL, NULL, NULL, NULL, NULL, FALSE)
k <- setup$k
pairs <- ns$task_pairs(k)
calls <- c(
  lapply(seq_len(k), function(j) {
    task <- ns$task_setup(setup, j)
    list(sampler = ns$sampler_for(task$model, task$case), chunk = 50000L)
  }),
  lapply(seq_len(ncol(pairs)), function(i) {
    pair <- list(model = ns$pair_model(setup, pairs[, i]), case = setup$case[pairs[, i]])
    list(sampler = ns$sampler_for(pair$model, pair$case, TRUE, prior),
         chunk = as.integer(ns$draws_per_chunk(pair$model$r, prior)))
  }),
  list(list(sampler = ns$profile_sampler(setup$model, setup$case, predictive = TRUE),
            chunk = ns$profile_chunk(k)))
)
native_alone <- function() {
  for (call in calls) {
    for (start in seq.int(1L, nsim, by = call$chunk)) {
      ns$native_call(call$sampler, as.integer(min(call$chunk, nsim - start + 1L)))
    }
  }
}
full <- function() battery(case, controls, prior = prior, nsim = nsim, progress = FALSE)

set.seed(1)
invisible(full())
times <- t(vapply(seq_len(reps), function(r) {
  c(full = wall(full()), native = wall(native_alone()))
}, double(2)))
ratio <- times[, "full"] / times[, "native"]
cat(sprintf(paste0("\nbattery(), 8 tasks, %s draws per test (%d deficit tests, %d pairs, the profile), ",
                   "medians of %d rounds:\n"), format(nsim, big.mark = ","), k, ncol(pairs), reps))
cat(sprintf("  battery() %.2f s, its native draws alone %.2f s: ratio %.3f (best %.3f; goal <= 1.10)\n\n",
            stats::median(times[, "full"]), stats::median(times[, "native"]),
            stats::median(ratio), min(ratio)))
