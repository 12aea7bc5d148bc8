# A plain-R transcription of the native draws: the same variates in the same
# order (chi2(n), N(0,1), chi2(n - 1), then z1, z2; for one task chi2(df),
# then z) and the same arithmetic, operation for operation, so that its
# output can be compared bit for bit.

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
ref_calibrated_sigma <- function(L, n) ref_rejection_sigma(L, n - 1, 1)

# The rejection step in general: proposals with df degrees of freedom, kept
# unless u >= (1 - rho^2)^(1/2^roots), taken as `roots` square roots in turn
# (1: the calibrated prior, 2: the matching prior, with df = n - 1.5).
ref_rejection_sigma <- function(L, df, roots) {
  repeat {
    S <- ref_sigma(L, df)
    u <- runif(1)
    rho <- S[2] / sqrt(S[1] * S[4])
    p <- 1 - rho * rho
    for (j in seq_len(roots)) p <- sqrt(p)
    if (!isTRUE(u >= p)) return(S)
  }
}

# The statistic Q of one draw, given Sigma (the mean's normals drawn here).
ref_q <- function(S, n, standardized, score, mean) {
  ref_q_at(S, sqrt(n), standardized, score, mean)
}

# The same with mu = centre + R z / divisor.
ref_q_at <- function(S, divisor, standardized, score, centre) {
  R <- ref_choleski(S)
  z1 <- rnorm(1)
  z2 <- rnorm(1)
  mu <- c(centre[1] + (R[1] * z1 + R[3] * z2) / divisor,
          centre[2] + (R[2] * z1 + R[4] * z2) / divisor)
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

# The statistics Q of DiffBayesPosterior_C: prior 0 standard, 1 calibrated,
# any other value matching.
ref_posterior_effects <- function(prior, df, nsim, standardized, score, centre, scale,
                                  divisor) {
  L <- ref_choleski(ref_inverse(scale))
  roots <- if (prior == 1) 1 else 2
  vapply(seq_len(nsim), function(i) {
    S <- if (prior == 0) ref_sigma(L, df) else ref_rejection_sigma(L, df, roots)
    ref_q_at(S, divisor, standardized, score, centre)
  }, double(1))
}

# The statistics Q of DeficitBayes_C: c ~ chi2(df), then z ~ N(0, 1);
# sigma = sqrt(scale / c), mu = centre + sigma z / divisor.
ref_deficit_effects <- function(df, nsim, score, centre, scale, divisor) {
  vapply(seq_len(nsim), function(i) {
    c <- rchisq(1, df)
    z <- rnorm(1)
    sigma <- sqrt(scale / c)
    mu <- centre + sigma * z / divisor
    (score - mu) / sigma
  }, double(1))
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

native_posterior <- function(prior, df, nsim, standardized, score, centre, scale, divisor) {
  res <- .C("DiffBayesPosterior_C", as.integer(prior), as.double(df), as.integer(nsim),
            as.integer(standardized), as.double(score), as.double(centre), as.double(scale),
            as.double(divisor), prob = double(max(nsim, 0)), effect = double(max(nsim, 0)),
            PACKAGE = "kestrium")
  res[c("prob", "effect")]
}

native_deficit <- function(df, nsim, score, centre, scale, divisor) {
  res <- .C("DeficitBayes_C", as.double(df), as.integer(nsim), as.double(score),
            as.double(centre), as.double(scale), as.double(divisor),
            prob = double(max(nsim, 0)), effect = double(max(nsim, 0)), PACKAGE = "kestrium")
  res[c("prob", "effect")]
}
