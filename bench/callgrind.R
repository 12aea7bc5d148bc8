# One call of a native function for callgrind to count:
#   R -d "valgrind --tool=callgrind --toggle-collect=FN ..." -f bench/callgrind.R --args FN NSIM FLOOR_SO [VARIANT]
# VARIANT picks DiffBayesPosterior_C's constants: "standard", "matching" or
# "covariates" (standard prior, covariate-like constants); for the profile
# entry and its floor, "kK" the number of tasks K.
args <- commandArgs(trailingOnly = TRUE)
fn <- args[1]
nsim <- as.integer(args[2])
variant <- if (length(args) >= 4) args[4] else ""
library(kestrium)
source("bench/case.R")
k <- bench_case
set.seed(1)
if (fn == "floor_draws") {
  dyn.load(args[3])
  invisible(.C("floor_draws", k$n, nsim, k$effect, prob = double(nsim)))
} else if (fn == "floor_calibrated_draws") {
  dyn.load(args[3])
  invisible(.C(fn, k$n, nsim, k$effect, k$accept, prob = double(nsim)))
} else if (fn == "floor_matching_draws") {
  dyn.load(args[3])
  invisible(.C(fn, k$n, nsim, k$effect, k$accept_matching, prob = double(nsim)))
} else if (fn == "floor_deficit_draws") {
  dyn.load(args[3])
  invisible(.C(fn, bench_deficit$n, nsim, bench_deficit$effect, prob = double(nsim)))
} else if (fn %in% c("ProfileBayes_C", "floor_profile_draws")) {
  p <- bench_profile(as.integer(sub("^k", "", variant)))
  set.seed(1)
  if (fn == "ProfileBayes_C") {
    invisible(.C(fn, p$k, as.double(p$df), nsim, 0L, p$score, p$mean, p$scale, p$divisor,
                 prob = double(nsim), effect = double(nsim), predicted = 0, PACKAGE = "kestrium"))
  } else {
    dyn.load(args[3])
    invisible(.C(fn, p$k, as.double(p$df), nsim, 0L, p$q0, prob = double(nsim)))
  }
} else if (fn == "DeficitBayes_C") {
  d <- bench_deficit
  invisible(.C(fn, d$n - 1, nsim, d$score, d$mean, d$scale, sqrt(d$n),
               prob = double(nsim), effect = double(nsim), PACKAGE = "kestrium"))
} else if (fn == "DiffBayesPosterior_C") {
  const <- switch(variant,
    standard = list(prior = 0L, df = k$n, centre = k$mean, divisor = sqrt(k$n)),
    matching = list(prior = 2L, df = k$n - 1.5, centre = k$mean, divisor = sqrt(k$n)),
    covariates = c(list(prior = 0L), bench_covariates)
  )
  invisible(.C(fn, const$prior, as.double(const$df), nsim, 1L, k$score, const$centre, k$scale,
               const$divisor, prob = double(nsim), effect = double(nsim), PACKAGE = "kestrium"))
} else {
  invisible(.C(fn, k$n, nsim, 1L, k$score, k$mean, k$scale, prob = double(nsim),
               PACKAGE = "kestrium"))
}
