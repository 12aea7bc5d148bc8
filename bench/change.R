# The cost of change_test() against its draws alone: one patient, three
# tasks with age as a covariate, 100,000 draws per Bayesian test and for
# the count of unusual changes. The draws alone are each task's Bayesian
# deficit test of the second score given the first and age (deficit_test()
# with keep.draws = FALSE) and the predictive draws of new controls.
# Sourced by bench/bench.R; on its own: Rscript bench/change.R [--reps N].
source("bench/common.R")
case <- retest_patients["R2", ]
ctl <- retest_controls
nsim <- 100000L
tasks <- c("naming", "story_recall", "copy")
draws_alone <- function() {
  for (t in tasks) {
    cols <- c(paste0(t, c("_2", "_1")), "age")
    deficit_test(unlist(case[cols]), ctl[cols], covariates = cols[2:3], nsim = nsim,
                 keep.draws = FALSE, progress = FALSE)
  }
  settings <- kestrium:::change_settings("bayes", "lower", 0.05, "none", 0.95, nsim, FALSE, "age",
                                         c("_1", "_2"))
  plan <- kestrium:::change_plan(unlist(case), tasks, ctl, NULL, NULL, NULL, NULL, settings)
  kestrium:::predictive_draws(kestrium:::predictive_changes(plan$joint, unlist(case)["age"]), nsim)
}
whole <- function() {
  suppressWarnings(change_test(case, ctl, covariates = "age", nsim = nsim, keep.draws = FALSE,
                               progress = FALSE))
}
set.seed(1)
invisible(whole())
times <- t(vapply(seq_len(reps), function(r) c(whole = wall(whole()), draws = wall(draws_alone())),
                  double(2)))
cat(sprintf(paste0("\nchange_test(), 3 tasks, 100,000 draws: %.3f s; its draws alone %.3f s: ",
                   "ratio %.2f (medians of %d rounds)\n\n"),
            stats::median(times[, "whole"]), stats::median(times[, "draws"]),
            stats::median(times[, "whole"] / times[, "draws"]), reps))
