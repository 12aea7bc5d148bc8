# When is the Monte Carlo standard error of the p-value reliable?
#
# The raw-score test under the standard prior has an exact answer, the
# t probability P(t(n - 1) > d / (s_d sqrt((n + 1) / n))), so the error of a
# run's p-value is known. Over runs with cases further and further out in
# the tail, this script measures how often the exact p-value lies within
# two reported standard errors, by the run's effective number of draws,
# (sum p_i)^2 / sum p_i^2 of the tail that makes the p-value. The result is
# quoted in ?bayes_diff_test; the threshold of its warning comes from it.
# About two minutes.
#
#   Rscript data-raw/mc-se.R [RUNS_PER_CELL]
library(kestrium)
runs <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(runs)) runs <- 300L
set.seed(20261222)
n <- 20; m <- c(50, 50); s <- c(10, 10); r <- 0.6
sd_d <- sqrt(sum(s^2) - 2 * r * prod(s))
cells <- expand.grid(d = c(15, 25, 35, 50, 70), nsim = c(1000, 10000))
res <- do.call(rbind, lapply(seq_len(nrow(cells)), function(k) {
  d <- cells$d[k]
  nsim <- cells$nsim[k]
  p_exact <- pt(-d / (sd_d * sqrt((n + 1) / n)), n - 1)
  do.call(rbind, lapply(seq_len(runs), function(i) {
    x <- suppressWarnings(bayes_diff_test(c(50 + d, 50), mean = m, sd = s, r = r, n = n,
                                          standardized = FALSE, prior = "standard",
                                          alternative = "greater", nsim = nsim))
    u <- pnorm(x$effect.draws, lower.tail = FALSE)
    data.frame(z = (x$p.value - p_exact) / x$mc.se, effective = sum(u)^2 / sum(u^2), nsim = nsim)
  }))
}))
res$band <- cut(res$effective, c(0, 30, 100, 300, Inf),
                labels = c("below 30", "30 to 100", "100 to 300", "300 and more"))
coverage <- function(b) {
  cover <- mean(abs(b$z) < 2)
  data.frame(runs = nrow(b), within.2.se = round(cover, 3),
             se = round(sqrt(cover * (1 - cover) / nrow(b)), 3),
             sd.of.z = round(stats::sd(b$z), 2))
}
cat("By effective draws:\n")
print(do.call(rbind, lapply(split(res, res$band), coverage)))
cat("\nBy the package's warning (fewer than 300 effective draws, and under a tenth of the run):\n")
warned <- kestrium:::se_unreliable(res$effective, res$nsim)
print(do.call(rbind, lapply(split(res, ifelse(warned, "warned", "not warned")), coverage)))
