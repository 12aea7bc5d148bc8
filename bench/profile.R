# Cost per draw of the k-task profile entry, ProfileBayes_C, against its
# floor (floor_profile_draws in bench/floor.c: the same host calls, no
# arithmetic) at k = 2, 5, 10 and 20, with and without a new control per
# draw; and how the cost grows with k. Sourced by bench/bench.R, which
# builds and loads the floor routines first; or on its own:
#
#   Rscript bench/profile.R [--reps N]
if (!exists("floor_so")) {
  source("bench/common.R")
  source("bench/case.R")
  floor_so <- load_bench_routines("floor", "the floor routine")
}

profile_tasks <- c(2L, 5L, 10L, 20L)
# Draws per round: about a second of host calls at each k.
profile_nsim <- c("2" = 100000L, "5" = 50000L, "10" = 20000L, "20" = 5000L)

profile_methods <- function(p) {
  entry <- function(predictive) {
    function(nsim) {
      .C("ProfileBayes_C", p$k, as.double(p$df), nsim, predictive, p$score, p$mean, p$scale,
         p$divisor, prob = double(nsim), effect = double(nsim),
         predicted = double(if (predictive) nsim * p$k else 1L), PACKAGE = "kestrium")$prob
    }
  }
  floor <- function(predictive) {
    function(nsim) {
      .C("floor_profile_draws", p$k, as.double(p$df), nsim, predictive, p$q0,
         prob = double(nsim))$prob
    }
  }
  list(entry = entry(0L), floor = floor(0L), "entry, new control" = entry(1L),
       "floor, new control" = floor(1L))
}

profile_seconds <- function(f, nsim) {
  gc(FALSE)
  start <- Sys.time()
  f(nsim)
  as.numeric(Sys.time() - start, units = "secs") / nsim
}

set.seed(2)
profile_rounds <- lapply(profile_tasks, function(k) {
  p <- bench_profile(k)
  methods <- profile_methods(p)
  for (f in methods) f(1000L) # warm up
  nsim <- profile_nsim[[as.character(k)]]
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  for (r in seq_len(reps)) for (m in names(methods)) times[r, m] <- profile_seconds(methods[[m]], nsim)
  times
})
names(profile_rounds) <- profile_tasks

variates <- function(k) k * (k + 1) / 2 + k
cat(sprintf("\nProfile of k tasks, ProfileBayes_C: cost per draw, ns (best / median of %d rounds;\n", reps))
cat("n = 30 controls, df = n + k - 2; variates per draw k(k + 1)/2 + k, k more for a new control)\n\n")
cat(sprintf("%4s %9s %21s %21s %15s %21s %21s %15s\n", "k", "variates", "entry", "floor",
            "entry / floor", "entry, new control", "its floor", "entry / floor"))
for (k in profile_tasks) {
  t <- profile_rounds[[as.character(k)]]
  cell <- function(m) sprintf("%9.1f / %9.1f", 1e9 * min(t[, m]), 1e9 * stats::median(t[, m]))
  ratio <- function(a, b) sprintf("%6.2f / %6.2f", min(t[, a]) / min(t[, b]),
                                  stats::median(t[, a]) / stats::median(t[, b]))
  cat(sprintf("%4d %9d %21s %21s %15s %21s %21s %15s\n", k, as.integer(variates(k)),
              cell("entry"), cell("floor"), ratio("entry", "floor"),
              cell("entry, new control"), cell("floor, new control"),
              ratio("entry, new control", "floor, new control")))
}
cat("\nGrowth with k: median cost per draw relative to k = 2, and per variate (ns)\n\n")
cat(sprintf("%4s %12s %12s %14s %14s\n", "k", "entry", "floor", "entry/variate", "floor/variate"))
base <- vapply(c("entry", "floor"), function(m) stats::median(profile_rounds[["2"]][, m]), 0)
for (k in profile_tasks) {
  t <- profile_rounds[[as.character(k)]]
  med <- vapply(c("entry", "floor"), function(m) stats::median(t[, m]), 0)
  cat(sprintf("%4d %12.2f %12.2f %14.1f %14.1f\n", k, med[1] / base[1], med[2] / base[2],
              1e9 * med[1] / variates(k), 1e9 * med[2] / variates(k)))
}

if (exists("use_callgrind") && use_callgrind && exists("count")) {
  cat("\nInstructions per draw (callgrind, collected inside each function)\n\n")
  cat(sprintf("%-28s %12s %12s %12s\n", "", "total", "host calls", "own"))
  for (k in profile_tasks) {
    nsim <- as.integer(200000 / variates(k))
    for (fn in c("ProfileBayes_C", "floor_profile_draws")) {
      ir <- count(fn, paste0("k", k), nsim)
      cat(sprintf("%-28s %12.1f %12.1f %12.1f\n", paste0(fn, ", k = ", k), ir["total"],
                  ir["host"], ir["own"]))
    }
  }
}
cat("\n")

# The exact parts of the profile test: its noncentral-F interval and estimate.
source("bench/profile-interval.R")
