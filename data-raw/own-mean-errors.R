# Measures the false-positive rate of own_mean_test()'s Bayesian test on
# z-scores for healthy cases, at the inverse-Wishart's degrees of freedom
# n + k - 2 - offset for offset 0 (the battery's), 1.5 (own_mean_df()'s)
# and 2, written to
# inst/extdata/own-mean-errors.csv.
#
# The population: k standard normal tasks with equal correlations r. Each
# data set draws n controls and one healthy case from it; each task's
# deviation from the case's own mean is called a weakness at alpha = 0.05
# (one-sided, deficit "lower") by the posterior mean of Phi(t) over `nsim`
# draws of the native entry own_mean_test() uses. The rate pools the k
# tasks of every data set; its standard error is the SD of the data sets'
# shares over sqrt(reps), which allows for the tasks' dependence. A p-value
# from 1,000 draws has a Monte Carlo SD near 0.007 at 0.05, which blurs the
# threshold but, p being near uniform there, moves the rate by far less
# than its standard error.
#
# Run from the package root against the installed package (about four
# minutes on one core of a shared machine):
#   R_LIBS=build/R-library nice -n 10 Rscript data-raw/own-mean-errors.R
library(kestrium)
set.seed(20261225)
reps <- as.integer(Sys.getenv("OWN_MEAN_REPS", "3000"))
nsim <- 1000L
alpha <- 0.05
offsets <- c(0, 1.5, 2)
cells <- rbind(expand.grid(k = 3L, n = c(5L, 10L, 20L, 50L), r = c(0.3, 0.7)),
               expand.grid(k = c(5L, 8L), n = c(10L, 20L, 50L), r = c(0.3, 0.7)),
               expand.grid(k = 5L, n = c(10L, 20L), r = 0.5))
cells <- cells[cells$n > cells$k, ]
rows <- list()
for (i in seq_len(nrow(cells))) {
  k <- cells$k[i]
  n <- cells$n[i]
  r <- cells$r[i]
  L <- chol(matrix(r, k, k) + diag(1 - r, k))
  shares <- matrix(0, reps, length(offsets))
  for (b in seq_len(reps)) {
    x <- matrix(stats::rnorm(n * k), n) %*% L
    case <- drop(stats::rnorm(k) %*% L)
    centre <- colMeans(x)
    S <- crossprod(sweep(x, 2L, centre))
    for (o in seq_along(offsets)) {
      out <- .C("ContrastBayes_C", k, as.double(n + k - 2 - offsets[o]), nsim, 1L,
                rep(1L, k), as.double(case), as.double(centre), as.double(S), sqrt(n),
                rep(1, k), prob = double(nsim * k), stat = double(nsim * k),
                PACKAGE = "kestrium")
      p <- colMeans(matrix(out$prob, nsim, k))
      shares[b, o] <- mean(p < alpha)
    }
  }
  for (o in seq_along(offsets)) {
    rows[[length(rows) + 1L]] <- data.frame(
      k = k, n = n, r = r, df_offset = offsets[o], rate = mean(shares[, o]),
      se = stats::sd(shares[, o]) / sqrt(reps), reps = reps, nsim = nsim, alpha = alpha)
  }
  message(sprintf("k = %d, n = %d, r = %.1f: %s", k, n, r,
                  paste(sprintf("offset %g: %.4f (%.4f)", offsets, colMeans(shares),
                                apply(shares, 2L, stats::sd) / sqrt(reps)), collapse = "; ")))
}
out <- do.call(rbind, rows)
utils::write.csv(out, file.path("inst", "extdata", "own-mean-errors.csv"), row.names = FALSE)
print(out)
