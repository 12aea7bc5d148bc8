# The cost of the rejection priors: expected proposals per posterior draw.
#
# Under the calibrated prior a proposal Sigma ~ inverse-Wishart(n - 1, S) is
# kept with probability sqrt(1 - rho^2); under the matching prior a proposal
# from inverse-Wishart(n - 1.5, S) with probability (1 - rho^2)^(1/4). A draw
# takes 1 / E[acceptance] proposals on average, the expectation over the
# proposal. This script estimates it with stats::rWishart for a sample
# correlation r and size n (the answer does not depend on the means or the
# standard deviations), and prints the tables quoted in ?bayes_diff_test.
# About two minutes.
#
#   Rscript data-raw/proposals.R
set.seed(20261222)
rs <- c(0, 0.5, 0.9, 0.99, 0.999, 0.9999, 0.99999)
ns <- c(5, 10, 20, 50, 100, 1000, 10000)
m <- 20000
priors <- list(calibrated = list(df = 1, power = 1 / 2), matching = list(df = 1.5, power = 1 / 4))
for (prior in names(priors)) {
  p <- priors[[prior]]
  expected <- sapply(ns, function(n) sapply(rs, function(r) {
    S <- (n - 1) * matrix(c(1, r, r, 1), 2)
    w <- stats::rWishart(m, n - p$df, solve(S))
    # rho of Sigma = W^-1 is minus the correlation of W
    rho <- -w[1, 2, ] / sqrt(w[1, 1, ] * w[2, 2, ])
    a <- (1 - rho^2)^p$power
    c(mean = 1 / mean(a), se = sd(a) / sqrt(m) / mean(a)^2)
  }))
  tab <- matrix(sprintf("%.3g", expected[c(TRUE, FALSE), ]), length(rs),
                dimnames = list(r = format(rs), n = ns))
  cat(prior, "prior: proposals per draw\n")
  print(noquote(tab))
  cat(sprintf("largest relative standard error: %.2g\n",
              max(expected[c(FALSE, TRUE), ] / expected[c(TRUE, FALSE), ])))
  cat(sprintf("(1 - r^2)^-%g: %s\n\n", p$power,
              paste(sprintf("%.3g", (1 - rs^2)^-p$power), collapse = ", ")))
}
