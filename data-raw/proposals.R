# The cost of the calibrated prior: expected proposals per posterior draw.
#
# A proposal Sigma ~ inverse-Wishart(n - 1, S) is kept with probability
# sqrt(1 - rho^2), so a draw takes 1 / E[sqrt(1 - rho^2)] proposals on
# average, the expectation over the proposal. This script estimates it with
# stats::rWishart for a sample correlation r and size n (the answer does not
# depend on the means or the standard deviations), and prints the table
# quoted in ?bayes_diff_test. About a minute.
#
#   Rscript data-raw/proposals.R
set.seed(20261222)
rs <- c(0, 0.5, 0.9, 0.99, 0.999, 0.9999, 0.99999)
ns <- c(5, 10, 20, 50, 100, 1000, 10000)
m <- 20000
expected <- sapply(ns, function(n) sapply(rs, function(r) {
  S <- (n - 1) * matrix(c(1, r, r, 1), 2)
  w <- stats::rWishart(m, n - 1, solve(S))
  # rho of Sigma = W^-1 is minus the correlation of W
  rho <- -w[1, 2, ] / sqrt(w[1, 1, ] * w[2, 2, ])
  a <- sqrt(1 - rho^2)
  c(mean = 1 / mean(a), se = sd(a) / sqrt(m) / mean(a)^2)
}))
tab <- matrix(sprintf("%.3g", expected[c(TRUE, FALSE), ]), length(rs),
              dimnames = list(r = format(rs), n = ns))
print(noquote(tab))
cat(sprintf("largest relative standard error: %.2g\n",
            max(expected[c(FALSE, TRUE), ] / expected[c(TRUE, FALSE), ])))
cat(sprintf("1 / sqrt(1 - r^2): %s\n", paste(sprintf("%.3g", 1 / sqrt(1 - rs^2)), collapse = ", ")))
