# ProfileBayes_C, the k-task profile draws, loaded into R: the draws of a
# plain-R transcription of the same variates, bit for bit and with the same
# generator state afterwards, under several generators; and what the draws
# mean, checked against closed forms.

native_profile <- function(k, df, nsim, predictive, score, centre, scale, divisor) {
  size <- max(nsim, 0)
  res <- .C("ProfileBayes_C", as.integer(k), as.double(df), as.integer(nsim),
            as.integer(predictive), as.double(score), as.double(centre), as.double(scale),
            as.double(divisor), prob = double(size), effect = double(size),
            predicted = double(if (predictive) size * k else 1), PACKAGE = "kestrium")
  res[c("prob", "effect", "predicted")]
}

# The transcription. Every sum runs upwards, one term at a time, as the
# native loops do (sum() would accumulate in extended precision).
ref_choleski_lower <- function(S) {
  k <- nrow(S)
  L <- matrix(0, k, k)
  for (j in seq_len(k)) {
    d <- S[j, j]
    for (p in seq_len(j - 1)) d <- d - L[j, p] * L[j, p]
    L[j, j] <- sqrt(d)
    for (i in j + seq_len(k - j)) {
      e <- S[i, j]
      for (p in seq_len(j - 1)) e <- e - L[i, p] * L[j, p]
      L[i, j] <- e / L[j, j]
    }
  }
  L
}

ref_forward_solve <- function(L, b) {
  x <- double(length(b))
  for (i in seq_along(b)) {
    e <- b[i]
    for (p in seq_len(i - 1)) e <- e - L[i, p] * x[p]
    x[i] <- e / L[i, i]
  }
  x
}

# p with A^T p = y, from the last row up.
ref_back_solve_transposed <- function(A, y) {
  k <- length(y)
  p <- double(k)
  for (j in rev(seq_len(k))) {
    e <- y[j]
    for (i in j + seq_len(k - j)) e <- e - A[i, j] * p[i]
    p[j] <- e / A[j, j]
  }
  p
}

# Per draw: A column by column (chi2(df - j + 1) on the diagonal of column
# j, then the normals below it), z_1, ..., z_k, and with predictive draws
# w_1, ..., w_k. delta^2 = |A^T v - z / divisor|^2 with v = C^-1 (x -
# centre), C C^T = S; the new control is centre + C p, A^T p = z / divisor + w.
ref_profile <- function(k, df, nsim, predictive, score, centre, scale, divisor) {
  S <- matrix(scale, k, k)
  C <- ref_choleski_lower(S)
  v <- ref_forward_solve(C, score - centre)
  prob <- effect <- double(nsim)
  predicted <- if (predictive) double(nsim * k) else 0
  for (draw in seq_len(nsim)) {
    A <- matrix(0, k, k)
    for (j in seq_len(k)) {
      A[j, j] <- sqrt(rchisq(1, df - (j - 1)))
      for (i in j + seq_len(k - j)) A[i, j] <- rnorm(1)
    }
    e <- double(k)
    for (j in seq_len(k)) {
      s <- A[j, j] * v[j]
      for (i in j + seq_len(k - j)) s <- s + A[i, j] * v[i]
      e[j] <- s
    }
    y <- double(k)
    for (j in seq_len(k)) {
      shift <- rnorm(1) / divisor
      e[j] <- e[j] - shift
      y[j] <- shift
    }
    if (predictive) for (j in seq_len(k)) y[j] <- y[j] + rnorm(1)
    delta2 <- 0
    for (j in seq_len(k)) delta2 <- delta2 + e[j] * e[j]
    effect[draw] <- delta2
    prob[draw] <- pchisq(delta2, k, lower.tail = FALSE)
    if (predictive) {
      p <- ref_back_solve_transposed(A, y)
      for (i in seq_len(k)) {
        r <- C[i, 1] * p[1]
        for (j in seq_len(i)[-1]) r <- r + C[i, j] * p[j]
        predicted[(draw - 1) * k + i] <- centre[i] + r
      }
    }
  }
  list(prob = prob, effect = effect, predicted = predicted)
}

# A control sample of n on k tasks: its sums of squares and products, means
# and a case.
profile_sample <- function(k, n, seed, shift = 1) {
  set.seed(seed)
  r <- 0.5^abs(outer(seq_len(k), seq_len(k), "-"))
  y <- matrix(rnorm(n * k), n) %*% chol(r)
  y <- sweep(y, 2, seq_len(k), "+")
  list(k = k, n = n, scale = (n - 1) * cov(y), mean = colMeans(y),
       score = colMeans(y) + shift * seq(-1, 1, length.out = k))
}

# Without covariates df = n + k - 2, divisor sqrt(n); covariate-like
# constants: m = 2 fewer degrees of freedom, a centre away from the means,
# the divisor 1 / sqrt(h) of a leverage h.
profile_cases <- list(
  within(profile_sample(1, 12, 1), { df <- n + k - 2; centre <- mean; divisor <- sqrt(n) }),
  within(profile_sample(2, 15, 2), { df <- n + k - 2; centre <- mean; divisor <- sqrt(n) }),
  within(profile_sample(3, 8, 3), { df <- n + k - 2; centre <- mean; divisor <- sqrt(n) }),
  within(profile_sample(5, 20, 4), { df <- n - 2 + k - 2; centre <- mean + 0.3
                                     divisor <- 1 / sqrt(0.12) })
)
profile_kinds <- list(c("Mersenne-Twister", "Inversion"), c("L'Ecuyer-CMRG", "Inversion"),
                      c("Knuth-TAOCP-2002", "Box-Muller"), c("Wichmann-Hill", "Ahrens-Dieter"))

test_that("ProfileBayes_C draws the plain-R stream, under several generators", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  for (kind in profile_kinds) {
    RNGkind(kind[1], kind[2])
    for (f in profile_cases) {
      for (predictive in 0:1) {
        label <- paste(c(kind, f$k, f$df, predictive), collapse = "/")
        args <- list(f$k, f$df, 40, predictive, f$score, f$centre, f$scale, f$divisor)
        set.seed(51)
        native <- do.call(native_profile, args)
        native_state <- .Random.seed
        set.seed(51)
        ref <- do.call(ref_profile, args)
        expect_identical(native$effect, ref$effect, label = label)
        expect_identical(native$prob, ref$prob, label = label)
        if (predictive) expect_identical(native$predicted, ref$predicted, label = label)
        expect_identical(native_state, .Random.seed, label = label)
      }
    }
  }
})

test_that("thirty tasks, the most the entry holds, draw the plain-R stream", {
  f <- profile_sample(30, 40, 5)
  args <- list(30, f$n + 28, 3, 1, f$score, f$mean, f$scale, sqrt(f$n))
  set.seed(52)
  native <- do.call(native_profile, args)
  state <- .Random.seed
  set.seed(52)
  expect_identical(native, do.call(ref_profile, args))
  expect_identical(.Random.seed, state)
})

test_that("without predictive draws the new-control array is left alone", {
  f <- profile_cases[[3]]
  set.seed(53)
  with_new <- native_profile(f$k, f$df, 50, 1, f$score, f$centre, f$scale, f$divisor)
  set.seed(53)
  res <- .C("ProfileBayes_C", 3L, as.double(f$df), 50L, 0L, f$score, f$centre, f$scale,
            f$divisor, prob = double(50), effect = double(50), predicted = -7.5,
            PACKAGE = "kestrium")
  expect_identical(res$predicted, -7.5)
  # The first draw's Sigma and mu take the same variates either way; after
  # it the w of the predictive draws shift the stream.
  expect_identical(res$effect[1], with_new$effect[1])
  expect_false(identical(res$effect[2], with_new$effect[2]))
})

test_that("two tasks advance the stream as the two-task standard entry does", {
  # chi2(df), N(0, 1), chi2(df - 1), then z1, z2 per draw, for df = n + k - 2 = n.
  f <- profile_cases[[2]]
  set.seed(54)
  native_profile(2, f$df, 300, 0, f$score, f$centre, f$scale, f$divisor)
  state <- .Random.seed
  set.seed(54)
  .C("DiffBayesPosterior_C", 0L, as.double(f$df), 300L, 1L, f$score, f$centre, f$scale,
     f$divisor, prob = double(300), effect = double(300), PACKAGE = "kestrium")
  expect_identical(.Random.seed, state)
})

test_that("nsim < 1 draws nothing and leaves the generator alone", {
  f <- profile_cases[[3]]
  set.seed(9)
  before <- .Random.seed
  for (nsim in c(0, -1)) {
    for (predictive in 0:1) {
      out <- native_profile(3, f$df, nsim, predictive, f$score, f$centre, f$scale, f$divisor)
      expect_length(out$prob, 0)
      expect_length(out$effect, 0)
    }
  }
  expect_identical(.Random.seed, before)
  without_random_seed({
    native_profile(3, f$df, 0, 1, f$score, f$centre, f$scale, f$divisor)
    expect_false(exists(".Random.seed", globalenv()))
  })
})

test_that("the mean and distribution of delta^2 are those of its closed form", {
  # With v = C^-1 (x - centre), delta^2 = |A^T v - z / d|^2. Given A, d A^T v
  # - z is normal with mean d A^T v and unit covariance, and |A^T v|^2 = v^T
  # A A^T v ~ |v|^2 chi2(df) (A A^T ~ Wishart(df, I)). So d^2 delta^2 is
  # noncentral chi2(k) with noncentrality d^2 |v|^2 c, c ~ chi2(df):
  #   E[delta^2] = k / d^2 + df |v|^2,
  #   P(delta^2 <= t) = E_c[pchisq(d^2 t, k, ncp = d^2 |v|^2 c)].
  for (f in profile_cases[2:4]) {
    v2 <- drop(t(f$score - f$centre) %*% solve(f$scale, f$score - f$centre))
    d2 <- f$divisor^2
    set.seed(55)
    delta2 <- native_profile(f$k, f$df, 100000, 0, f$score, f$centre, f$scale,
                             f$divisor)$effect
    label <- paste("k =", f$k)
    se <- sd(delta2) / sqrt(length(delta2))
    expect_lt(abs(mean(delta2) - (f$k / d2 + f$df * v2)), 4 * se, label = label)
    for (t in stats::quantile(delta2, c(0.1, 0.5, 0.9), names = FALSE)) {
      want <- stats::integrate(function(c) {
        stats::pchisq(d2 * t, f$k, ncp = d2 * v2 * c) * stats::dchisq(c, f$df)
      }, 0, Inf, rel.tol = 1e-10)$value
      se <- sqrt(want * (1 - want) / length(delta2))
      expect_lt(abs(mean(delta2 <= t) - want), 4 * se, label = label)
    }
  }
})

test_that("prob is the chi-squared(k) upper tail of each draw's delta^2", {
  f <- profile_cases[[4]]
  set.seed(56)
  out <- native_profile(f$k, f$df, 1000, 0, f$score, f$centre, f$scale, f$divisor)
  expect_identical(out$prob, pchisq(out$effect, f$k, lower.tail = FALSE))
})

test_that("a new control's scores follow the posterior predictive", {
  # With df = n + k - 2, y - m is multivariate t with n - 1 degrees of
  # freedom and scale S (1 + 1/n) / (n - 1): each task's (y_j - m_j) /
  # sqrt(S_jj (1 + 1/n) / (n - 1)) is t(n - 1) (Sigma_jj = S_jj / chi2(n -
  # 1), the one-task deficit's posterior), n (n - 1) / ((n + 1) k) (y -
  # m)^T S^-1 (y - m) is F(k, n - 1), and the covariance of y is
  # E[Sigma] (1 + 1/n) = S (1 + 1/n) / (n - 3).
  f <- profile_sample(4, 12, 6)
  n <- f$n
  k <- f$k
  nsim <- 100000
  set.seed(60)
  y <- matrix(native_profile(k, n + k - 2, nsim, 1, f$score, f$mean, f$scale,
                             sqrt(n))$predicted, nsim, k, byrow = TRUE)
  d <- sweep(y, 2, f$mean)
  for (j in seq_len(k)) {
    u <- stats::pt(d[, j] / sqrt(f$scale[j, j] * (1 + 1 / n) / (n - 1)), n - 1)
    expect_gt(suppressWarnings(stats::ks.test(u, "punif")$p.value), 0.001)
  }
  q <- rowSums((d %*% solve(f$scale)) * d) * n * (n - 1) / ((n + 1) * k)
  expect_gt(suppressWarnings(stats::ks.test(q, "pf", k, n - 1)$p.value), 0.001)
  # Covariances, each within four standard errors (the fourth moments of t(11)
  # are finite): the standard error of a mean of products d_i d_j.
  want <- f$scale * (1 + 1 / n) / (n - 3)
  for (i in seq_len(k)) {
    for (j in seq_len(i)) {
      prod <- d[, i] * d[, j]
      expect_lt(abs(mean(prod) - want[i, j]), 4 * sd(prod) / sqrt(nsim),
                label = paste("Sigma", i, j))
    }
  }
})

test_that("for a large sample prob approaches the case's chi-squared tail", {
  # With n large the posterior concentrates on the sample's mean and
  # covariance, and delta^2 on the case's sample Mahalanobis distance.
  n <- 1e6
  k <- 3
  cov <- matrix(c(1.2, 0.5, -0.3, 0.5, 0.9, 0.2, -0.3, 0.2, 1.5), 3)
  m <- c(0.3, -0.1, 0.5)
  x <- c(1.9, -0.4, 2.2)
  dist2 <- drop(t(x - m) %*% solve(cov, x - m))
  set.seed(58)
  out <- native_profile(k, n + k - 2, 2000, 0, x, m, (n - 1) * cov, sqrt(n))
  expect_equal(mean(out$effect), dist2, tolerance = 1e-3)
  expect_equal(mean(out$prob), pchisq(dist2, k, lower.tail = FALSE), tolerance = 1e-2)
})
