# The cost of a patient series on the one series runner against the same
# patients' single calls: 300 patients' dissociations and 60 patients'
# batteries (8 tasks), 2,000 draws per test, run sequentially. A series
# reads its controls once and draws without the intervals a verdict does
# not need; each patient draws from its own L'Ecuyer-CMRG stream, which
# costs more per variate than the default generator of the single calls.
# Goal for the dissociations: at most 1.0. Sourced by bench/bench.R; on its
# own: Rscript bench/series.R [--reps N].
source("bench/common.R")
future::plan(future::sequential)

series_bench <- function(patients, single, series) {
  single_all <- function() for (i in seq_len(nrow(patients))) single(patients[i, , drop = FALSE])
  set.seed(1)
  invisible(series(patients))
  times <- t(vapply(seq_len(reps), function(r) {
    c(series = wall(series(patients)), single = wall(single_all()))
  }, double(2)))
  ratio <- times[, "series"] / times[, "single"]
  c(series = stats::median(times[, "series"]), single = stats::median(times[, "single"]),
    ratio = stats::median(ratio))
}

set.seed(2)
pick <- sample(nrow(recognition_patients), 300L, replace = TRUE)
two <- recognition_patients[pick, c("words", "faces", "age", "education")]
rownames(two) <- sprintf("P%03d", seq_len(300L))
d <- series_bench(two,
                  function(p) dissociation(unlist(p), recognition_controls,
                                           covariates = c("age", "education"), nsim = 2000L,
                                           progress = FALSE),
                  function(p) dissociation(p, recognition_controls,
                                           covariates = c("age", "education"), nsim = 2000L,
                                           progress = FALSE))
pick <- sample(nrow(battery_patients), 60L, replace = TRUE)
many <- battery_patients[pick, ]
rownames(many) <- sprintf("P%03d", seq_len(60L))
b <- series_bench(many,
                  function(p) suppressWarnings(battery(p, battery_controls,
                                                       covariates = c("age", "education"),
                                                       nsim = 2000L, progress = FALSE)),
                  function(p) suppressWarnings(battery(p, battery_controls,
                                                       covariates = c("age", "education"),
                                                       nsim = 2000L, progress = FALSE)))
cat(sprintf("\nA patient series against its single calls, 2,000 draws per test, medians of %d rounds:\n",
            reps))
cat(sprintf("  dissociation(), 300 patients: series %.2f s, single calls %.2f s: ratio %.3f (goal <= 1.0)\n",
            d[["series"]], d[["single"]], d[["ratio"]]))
cat(sprintf("  battery(), 60 patients: series %.2f s, single calls %.2f s: ratio %.3f\n\n",
            b[["series"]], b[["single"]], b[["ratio"]]))
