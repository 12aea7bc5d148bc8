# Builds data/memory_controls.rda and data/memory_case.rda.
#
# A simulated control sample: 28 adults on two memory tests scored like
# T-scores, drawn from a bivariate normal distribution with means 50 and 50,
# standard deviations 10 and 9, and correlation 0.7, rounded to whole points.
# The case scores well below the mean on the verbal test and a little above
# it on the visual test.
#
# Run from the package root: Rscript data-raw/memory.R
set.seed(20261222)
n <- 28
sigma <- matrix(c(10^2, 0.7 * 10 * 9, 0.7 * 10 * 9, 9^2), 2)
z <- matrix(rnorm(2 * n), n) %*% chol(sigma)
memory_controls <- data.frame(
  verbal = round(50 + z[, 1]),
  visual = round(50 + z[, 2])
)
memory_case <- c(verbal = 36, visual = 53)
save(memory_controls, file = "data/memory_controls.rda", compress = "xz", version = 2)
save(memory_case, file = "data/memory_case.rda", compress = "xz", version = 2)
