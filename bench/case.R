# The benchmark's case: the package's example data, z-score difference.
local({
  ctl <- kestrium::memory_controls
  x <- unname(kestrium::memory_case)
  n <- nrow(ctl)
  s <- apply(ctl, 2, sd)
  r <- cor(ctl)[1, 2]
  z <- (x - colMeans(ctl)) / s
  bench_case <<- list(
    n = n, score = x, mean = unname(colMeans(ctl)),
    scale = (n - 1) * unname(cov(ctl)),
    effect = unname((z[1] - z[2]) / sqrt(2 - 2 * r)),
    # The calibrated prior's acceptance rate for this sample,
    # E[sqrt(1 - rho^2)] over inverse-Wishart(n - 1, S) proposals.
    accept = local({
      set.seed(99)
      w <- stats::rWishart(1e5, n - 1, solve((n - 1) * unname(cov(ctl))))
      mean(sqrt(1 - w[1, 2, ]^2 / (w[1, 1, ] * w[2, 2, ])))
    })
  )
})
