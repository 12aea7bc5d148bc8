# A plain-R transcription of the native draws: the same variates in the same
# order (chi2(n), N(0,1), chi2(n - 1), then z1, z2) and the same arithmetic,
# operation for operation, so that its output can be compared bit for bit.

ref_inverse <- function(m) {
  r <- 1 / (m[1] * m[4] - m[3] * m[2])
  c(m[4] * r, -r * m[2], -r * m[3], r * m[1])
}
ref_transpose <- function(m) m[c(1, 3, 2, 4)]
ref_product <- function(a, b) {
  c(a[1] * b[1] + a[3] * b[2], a[2] * b[1] + a[4] * b[2],
    a[1] * b[3] + a[3] * b[4], a[2] * b[3] + a[4] * b[4])
}
ref_choleski <- function(m) {
  l1 <- sqrt(m[1])
  l2 <- m[2] / l1
  c(l1, l2, 0, sqrt(m[4] - l2 * l2))
}

# One draw of Sigma by Bartlett's construction with df degrees of freedom,
# from the factor L: chi2(df), N(0, 1), chi2(df - 1).
ref_sigma <- function(L, df) {
  c1 <- rchisq(1, df)
  z <- rnorm(1)
  c2 <- rchisq(1, df - 1)
  M <- ref_product(L, c(sqrt(c1), z, 0, sqrt(c2)))
  ref_inverse(ref_product(M, ref_transpose(M)))
}

# Under the calibrated prior: proposals with n - 1 degrees of freedom, each
# followed by a uniform, kept unless u >= sqrt(1 - rho^2).
ref_calibrated_sigma <- function(L, n) {
  repeat {
    S <- ref_sigma(L, n - 1)
    u <- runif(1)
    rho <- S[2] / sqrt(S[1] * S[4])
    if (!isTRUE(u >= sqrt(1 - rho * rho))) return(S)
  }
}

# The statistic Q of one draw, given Sigma (the mean's normals drawn here).
ref_q <- function(S, n, standardized, score, mean) {
  R <- ref_choleski(S)
  z1 <- rnorm(1)
  z2 <- rnorm(1)
  sqrt_n <- sqrt(n)
  mu <- c(mean[1] + (R[1] * z1 + R[3] * z2) / sqrt_n,
          mean[2] + (R[2] * z1 + R[4] * z2) / sqrt_n)
  if (standardized) {
    rho <- S[2] / sqrt(S[1] * S[4])
    ((score[1] - mu[1]) / sqrt(S[1]) - (score[2] - mu[2]) / sqrt(S[4])) / sqrt(2 - 2 * rho)
  } else {
    ((score[1] - mu[1]) - (score[2] - mu[2])) / sqrt(S[1] + S[4] - 2 * S[2])
  }
}

# The statistics Q of nsim draws; pnorm() of them are the probabilities.
ref_effects <- function(n, nsim, standardized, score, mean, scale, prior = "standard") {
  L <- ref_choleski(ref_inverse(scale))
  vapply(seq_len(nsim), function(i) {
    S <- if (prior == "standard") ref_sigma(L, n) else ref_calibrated_sigma(L, n)
    ref_q(S, n, standardized, score, mean)
  }, double(1))
}

ref_draws <- function(n, nsim, standardized, score, mean, scale, prior = "standard") {
  pnorm(ref_effects(n, nsim, standardized, score, mean, scale, prior))
}

native_draws <- function(entry, n, nsim, standardized, score, mean, scale) {
  .C(entry, as.integer(n), as.integer(nsim), as.integer(standardized),
     as.double(score), as.double(mean), as.double(scale),
     prob = double(max(nsim, 0)), PACKAGE = "kestrium")$prob
}

# The internal entry: probabilities and statistics under either prior.
native_effects <- function(prior, n, nsim, standardized, score, mean, scale) {
  res <- .C("DiffBayesDraws_C", as.integer(n), as.integer(nsim), as.integer(standardized),
            as.double(score), as.double(mean), as.double(scale), as.integer(prior),
            prob = double(max(nsim, 0)), effect = double(max(nsim, 0)), PACKAGE = "kestrium")
  res[c("prob", "effect")]
}

# A small control sample's summary: n, means and sums of squares and products.
fixture <- list(n = 20L, score = c(1.9, -0.4), mean = c(0.3, 0.1),
                scale = 19 * matrix(c(1.2, 0.55, 0.55, 0.9), 2))
# A strongly correlated one, where the calibrated prior rejects often.
fixture_correlated <- list(n = 6L, score = c(1.2, -0.3), mean = c(0.1, 0),
                           scale = 5 * matrix(c(1, 0.95, 0.95, 1), 2))
