# The posterior draws of the native entry points written as vectorised
# plain R, from the mathematics: Sigma ~ inverse-Wishart(n, S) by Bartlett's
# construction with the lower factor L of S^-1, mu | Sigma ~ N(m, Sigma / n),
# and prob = Phi(Q). Each variate is drawn for all draws at once, so the
# stream is used in another order than the native loop's: the same
# distribution, not the same numbers.
vectorised_draws <- function(n, nsim, standardized, score, mean, scale) {
  L <- t(chol(solve(matrix(scale, 2))))
  a11 <- sqrt(rchisq(nsim, n))
  a21 <- rnorm(nsim)
  a22 <- sqrt(rchisq(nsim, n - 1))
  # M = L A, W = M M^T, Sigma = W^-1
  m11 <- L[1, 1] * a11
  m21 <- L[2, 1] * a11 + L[2, 2] * a21
  m22 <- L[2, 2] * a22
  w11 <- m11^2
  w21 <- m11 * m21
  w22 <- m21^2 + m22^2
  det <- w11 * w22 - w21^2
  s11 <- w22 / det
  s21 <- -w21 / det
  s22 <- w11 / det
  # mu = m + R z / sqrt(n), R the lower factor of Sigma
  r11 <- sqrt(s11)
  r21 <- s21 / r11
  r22 <- sqrt(s22 - r21^2)
  z1 <- rnorm(nsim)
  z2 <- rnorm(nsim)
  mu1 <- mean[1] + r11 * z1 / sqrt(n)
  mu2 <- mean[2] + (r21 * z1 + r22 * z2) / sqrt(n)
  q <- if (standardized) {
    ((score[1] - mu1) / sqrt(s11) - (score[2] - mu2) / sqrt(s22)) /
      sqrt(2 - 2 * s21 / sqrt(s11 * s22))
  } else {
    ((score[1] - mu1) - (score[2] - mu2)) / sqrt(s11 + s22 - 2 * s21)
  }
  pnorm(q)
}
