# One call of a native function for callgrind to count:
#   R -d "valgrind --tool=callgrind --toggle-collect=FN ..." -f bench/callgrind.R --args FN NSIM FLOOR_SO
args <- commandArgs(trailingOnly = TRUE)
fn <- args[1]
nsim <- as.integer(args[2])
library(kestrium)
source("bench/case.R")
set.seed(1)
if (fn == "floor_draws") {
  dyn.load(args[3])
  invisible(.C("floor_draws", bench_case$n, nsim, bench_case$effect, prob = double(nsim)))
} else if (fn == "floor_calibrated_draws") {
  dyn.load(args[3])
  invisible(.C(fn, bench_case$n, nsim, bench_case$effect, bench_case$accept, prob = double(nsim)))
} else {
  invisible(.C(fn, bench_case$n, nsim, 1L, bench_case$score, bench_case$mean,
               bench_case$scale, prob = double(nsim), PACKAGE = "kestrium"))
}
