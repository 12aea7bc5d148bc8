# The cost of case_comparison() against its native draws alone: two
# patients on two tasks, 100,000 draws per Bayesian test (each patient's
# two deficit tests and difference test, and the between-patient test).
# The draws alone are the seven tests' native calls, chunk by chunk as the
# tests make them, each chunk dropped as it comes.
# Sourced by bench/bench.R; on its own: Rscript bench/case-comparison.R [--reps N].
source("bench/common.R")
two <- recognition_controls[c("words", "faces")]
case_a <- c(words = 22, faces = 37)
case_b <- c(words = 38, faces = 23)
nsim <- 100000L
settings <- kestrium:::comparison_settings("bayes", 0.05, nsim, FALSE, NULL, TRUE, list())
pair <- kestrium:::comparison_setups(case_a, case_b, two, NULL, NULL, NULL, NULL, settings)
tests <- c(kestrium:::dissociation_plan(pair$a, settings)$tests,
           kestrium:::dissociation_plan(pair$b, settings)$tests,
           list(kestrium:::between_description(pair, settings)))
samplers <- lapply(tests, function(t) {
  list(sampler = kestrium:::sampler_for(t$model, t$score, TRUE, if (is.null(t$prior)) "standard" else t$prior),
       chunk = kestrium:::test_chunk(t))
})
draws_alone <- function() {
  for (s in samplers) kestrium:::posterior_draws(s$sampler, nsim, function(p, q) NULL, s$chunk)
}
whole <- function() {
  case_comparison(case_a, case_b, two, nsim = nsim, progress = FALSE)
}
set.seed(1)
invisible(whole())
times <- t(vapply(seq_len(reps), function(r) c(whole = wall(whole()), draws = wall(draws_alone())),
                  double(2)))
cat(sprintf(paste0("\ncase_comparison(), two patients, 100,000 draws per test: %.3f s; its native ",
                   "draws alone %.3f s: ratio %.2f (medians of %d rounds; goal at most 1.10)\n\n"),
            stats::median(times[, "whole"]), stats::median(times[, "draws"]),
            stats::median(times[, "whole"] / times[, "draws"]), reps))
