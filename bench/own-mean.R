# The cost of own_mean_test() against its native draws alone: one patient,
# five tasks, 100,000 draws of the deviations (z-scores, on df n + k - 3.5)
# and 100,000 predictive draws for the count of abnormal deviations. The
# draws alone are the two native entries called directly with the same
# arguments in single calls.
# Sourced by bench/bench.R; on its own: Rscript bench/own-mean.R [--reps N].
source("bench/common.R")
case <- battery_patients["P2", 1:5]
ctl <- battery_controls[1:5]
nsim <- 100000L
k <- 5L
x <- as.matrix(ctl)
centre <- colMeans(x)
S <- crossprod(sweep(x, 2L, centre))
n <- nrow(x)
score <- as.double(unlist(case))
draws_alone <- function() {
  .C("ContrastBayes_C", k, as.double(n + k - 3.5), nsim, 1L, rep(1L, k), score, centre, S,
     sqrt(n), rep(1, k), prob = double(nsim * k), stat = double(nsim * k), PACKAGE = "kestrium")
  .C("ProfileBayes_C", k, as.double(n + k - 2), nsim, 1L, score, centre, S, sqrt(n),
     prob = double(nsim), effect = double(nsim), predicted = double(nsim * k),
     PACKAGE = "kestrium")
}
whole <- function() {
  suppressWarnings(own_mean_test(case, ctl, nsim = nsim, progress = FALSE))
}
set.seed(1)
invisible(whole())
times <- t(vapply(seq_len(reps), function(r) c(whole = wall(whole()), draws = wall(draws_alone())),
                  double(2)))
cat(sprintf(paste0("\nown_mean_test(), 5 tasks, 100,000 draws: %.3f s; its draws alone %.3f s: ",
                   "ratio %.2f (medians of %d rounds; goal at most 1.10)\n\n"),
            stats::median(times[, "whole"]), stats::median(times[, "draws"]),
            stats::median(times[, "whole"] / times[, "draws"]), reps))
