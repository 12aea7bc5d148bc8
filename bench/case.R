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
    effect = unname((z[1] - z[2]) / sqrt(2 - 2 * r))
  )
})
