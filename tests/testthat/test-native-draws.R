entries <- c("DiffBayes_C", "DiffBayesBatch_C")

draw_with <- function(entry, seed, nsim = 200, standardized = 1, f = fixture) {
  set.seed(seed)
  native_draws(entry, f$n, nsim, standardized, f$score, f$mean, f$scale)
}

test_that("set.seed() reproduces the draws bit for bit", {
  for (entry in entries) {
    expect_identical(draw_with(entry, 11), draw_with(entry, 11))
    expect_false(identical(draw_with(entry, 11), draw_with(entry, 12)))
  }
})

test_that("the draws are those of a plain-R loop over the same variates", {
  f <- fixture
  for (entry in entries) {
    for (standardized in c(0, 1)) {
      set.seed(3)
      native <- native_draws(entry, f$n, 300, standardized, f$score, f$mean, f$scale)
      native_state <- .Random.seed
      set.seed(3)
      ref <- ref_draws(f$n, 300, standardized, f$score, f$mean, f$scale)
      expect_identical(native, ref)
      expect_identical(native_state, .Random.seed)
    }
  }
})

test_that("both entries give the same draws and state under several generators", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  kinds <- list(c("Mersenne-Twister", "Inversion"), c("Mersenne-Twister", "Box-Muller"),
                c("L'Ecuyer-CMRG", "Inversion"), c("Wichmann-Hill", "Kinderman-Ramage"),
                c("Knuth-TAOCP-2002", "Ahrens-Dieter"))
  for (kind in kinds) {
    RNGkind(kind[1], kind[2])
    one <- draw_with("DiffBayes_C", 5)
    one_state <- .Random.seed
    batch <- draw_with("DiffBayesBatch_C", 5)
    expect_identical(batch, one, label = paste(kind, collapse = "/"))
    expect_identical(.Random.seed, one_state, label = paste(kind, collapse = "/"))
  }
})

test_that("nsim < 1 draws nothing and leaves the generator alone", {
  for (entry in entries) {
    set.seed(9)
    before <- .Random.seed
    for (nsim in c(0, -1)) expect_length(native_draws(entry, 20, nsim, 1, 1:2, 0:1, diag(2)), 0)
    expect_identical(.Random.seed, before)
  }
  # Not even created when it did not exist.
  without_random_seed({
    native_draws("DiffBayesBatch_C", 20, 0, 1, 1:2, 0:1, diag(2))
    expect_false(exists(".Random.seed", globalenv()))
  })
})

test_that("the mean of raw-difference draws is the classical t probability", {
  # Given Sigma, the population difference a'Y (a = (1, -1)) is normal with
  # mean a'mu ~ N(a'm, a'Sigma a / n) and variance a'Sigma a, so averaged over
  # mu it is N(a'm, a'Sigma a (1 + 1/n)). For Sigma ~ inverse-Wishart(n, S),
  # a'S a / a'Sigma a ~ chi2(n - 1), which makes
  #   E[prob] = P(t(n - 1) < (d - a'm) / sqrt(a'S a (n + 1) / (n (n - 1)))).
  f <- fixture
  a <- c(1, -1)
  s_aa <- sum(a * (f$scale %*% a))
  t_stat <- (sum(a * f$score) - sum(a * f$mean)) / sqrt(s_aa * (f$n + 1) / (f$n * (f$n - 1)))
  set.seed(21)
  draws <- native_draws("DiffBayesBatch_C", f$n, 200000, 0, f$score, f$mean, f$scale)
  se <- sd(draws) / sqrt(length(draws))
  expect_lt(abs(mean(draws) - pt(t_stat, f$n - 1)), 4 * se)
})

test_that("z-score draws approach Phi of the effect size for a large sample", {
  # With n large the posterior concentrates on the sample's mu and Sigma.
  n <- 1e6
  cov <- matrix(c(1.2, 0.55, 0.55, 0.9), 2)
  f <- list(n = n, score = c(1.9, -0.4), mean = c(0.3, 0.1), scale = (n - 1) * cov)
  z <- (f$score - f$mean) / sqrt(diag(cov))
  effect <- (z[1] - z[2]) / sqrt(2 - 2 * cov2cor(cov)[1, 2])
  set.seed(8)
  draws <- native_draws("DiffBayesBatch_C", n, 2000, 1, f$score, f$mean, f$scale)
  expect_equal(mean(draws), pnorm(effect), tolerance = 1e-3)
})

test_that("a singular scale gives NaN in every draw", {
  set.seed(1)
  expect_true(all(is.nan(native_draws("DiffBayesBatch_C", 10, 5, 0, 1:2, 0:1, rep(1, 4)))))
})

test_that("calibrated draws are those of a plain-R rejection loop, under several generators", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  kinds <- list(c("Mersenne-Twister", "Inversion"), c("L'Ecuyer-CMRG", "Inversion"),
                c("Wichmann-Hill", "Box-Muller"), c("Knuth-TAOCP-2002", "Ahrens-Dieter"))
  for (kind in kinds) {
    RNGkind(kind[1], kind[2])
    for (f in list(fixture, fixture_correlated)) {
      for (standardized in c(0, 1)) {
        label <- paste(c(kind, f$n, standardized), collapse = "/")
        set.seed(13)
        native <- native_draws("DiffBayesCalibrated_C", f$n, 150, standardized, f$score,
                               f$mean, f$scale)
        native_state <- .Random.seed
        set.seed(13)
        ref_q <- ref_effects(f$n, 150, standardized, f$score, f$mean, f$scale, "calibrated")
        expect_identical(native, pnorm(ref_q), label = label)
        expect_identical(native_state, .Random.seed, label = label)
        # The internal entry: the same draws, and Q beside them.
        set.seed(13)
        both <- native_effects(1, f$n, 150, standardized, f$score, f$mean, f$scale)
        expect_identical(both$prob, native, label = label)
        expect_identical(both$effect, ref_q, label = label)
        expect_identical(.Random.seed, native_state, label = label)
      }
    }
  }
})

test_that("the internal entry with the standard prior is DiffBayesBatch_C, with Q beside", {
  f <- fixture
  set.seed(4)
  batch <- native_draws("DiffBayesBatch_C", f$n, 500, 1, f$score, f$mean, f$scale)
  state <- .Random.seed
  set.seed(4)
  both <- native_effects(0, f$n, 500, 1, f$score, f$mean, f$scale)
  expect_identical(both$prob, batch)
  expect_identical(pnorm(both$effect), batch)
  expect_identical(.Random.seed, state)
})

# The general entries' constants: those of a sample without covariates for
# each prior, and covariate-like ones (fewer degrees of freedom, a centre
# away from the means, the divisor 1 / sqrt(h) of a leverage h).
sample_constants <- function(f, prior) {
  list(df = f$n - c(0, 1, 1.5)[prior + 1], centre = f$mean, divisor = sqrt(f$n))
}
covariate_constants <- list(df = 17.5, centre = c(0.45, -0.2), divisor = 1 / sqrt(0.09))
draw_kinds <- list(c("Mersenne-Twister", "Inversion"), c("L'Ecuyer-CMRG", "Inversion"),
                   c("Wichmann-Hill", "Box-Muller"), c("Knuth-TAOCP-2002", "Ahrens-Dieter"))

test_that("DiffBayesPosterior_C draws the plain-R stream of each prior, under several generators", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  for (kind in draw_kinds) {
    RNGkind(kind[1], kind[2])
    for (prior in 0:2) {
      cases <- list(list(f = fixture, k = sample_constants(fixture, prior)),
                    list(f = fixture_correlated, k = sample_constants(fixture_correlated, prior)),
                    list(f = fixture, k = covariate_constants))
      for (case in cases) {
        f <- case$f
        k <- case$k
        for (standardized in c(0, 1)) {
          label <- paste(c(kind, prior, f$n, k$df, standardized), collapse = "/")
          set.seed(31)
          native <- native_posterior(prior, k$df, 60, standardized, f$score, k$centre, f$scale,
                                     k$divisor)
          native_state <- .Random.seed
          set.seed(31)
          ref_q <- ref_posterior_effects(prior, k$df, 60, standardized, f$score, k$centre,
                                         f$scale, k$divisor)
          expect_identical(native$effect, ref_q, label = label)
          expect_identical(native$prob, pnorm(ref_q), label = label)
          expect_identical(native_state, .Random.seed, label = label)
        }
      }
    }
  }
})

test_that("the both-tails entry draws as DiffBayesPosterior_C, its upper tails R's own", {
  for (prior in 0:2) for (f in list(fixture, fixture_correlated)) {
    k <- sample_constants(f, prior)
    for (standardized in c(0, 1)) {
      label <- paste(prior, f$n, standardized)
      set.seed(8)
      want <- native_posterior(prior, k$df, 500, standardized, f$score, k$centre, f$scale,
                               k$divisor)
      state <- .Random.seed
      set.seed(8)
      got <- kestrium:::native_call(c(kestrium:::sampler_for(
        list(k = 2L, n = f$n, m = 0L, centre = k$centre, scale = f$scale, divisor = k$divisor),
        f$score, standardized == 1, c("standard", "calibrated", "matching")[prior + 1L]),
        upper = TRUE), 500L)
      expect_identical(got[c("prob", "effect")], want, label = label)
      expect_identical(got$upper, pnorm(want$effect, lower.tail = FALSE), label = label)
      expect_identical(.Random.seed, state, label = label)
    }
  }
})

test_that("priors other than 0 and 1 are the matching prior", {
  f <- fixture_correlated
  k <- sample_constants(f, 2)
  set.seed(6)
  want <- native_posterior(2, k$df, 100, 1, f$score, k$centre, f$scale, k$divisor)
  state <- .Random.seed
  for (prior in c(3L, -1L, .Machine$integer.max)) {
    set.seed(6)
    expect_identical(native_posterior(prior, k$df, 100, 1, f$score, k$centre, f$scale,
                                      k$divisor), want)
    expect_identical(.Random.seed, state)
  }
})

test_that("DiffBayesPosterior_C with a sample's constants is DiffBayesDraws_C", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  for (kind in draw_kinds[1:3]) {
    RNGkind(kind[1], kind[2])
    for (f in list(fixture, fixture_correlated)) {
      for (prior in 0:1) {
        for (standardized in c(0, 1)) {
          label <- paste(c(kind, f$n, prior, standardized), collapse = "/")
          k <- sample_constants(f, prior)
          set.seed(12)
          want <- native_effects(prior, f$n, 400, standardized, f$score, f$mean, f$scale)
          state <- .Random.seed
          set.seed(12)
          got <- native_posterior(prior, k$df, 400, standardized, f$score, k$centre, f$scale,
                                  k$divisor)
          expect_identical(got, want, label = label)
          expect_identical(.Random.seed, state, label = label)
        }
      }
    }
  }
})

# One task: the first measure of the fixture, without covariates (df n - 1,
# the sum of squares (n - 1) s^2, divisor sqrt(n)) and with covariate-like
# constants.
deficit_cases <- list(
  list(df = fixture$n - 1, score = fixture$score[1], centre = fixture$mean[1],
       scale = fixture$scale[1], divisor = sqrt(fixture$n)),
  list(df = 17.5, score = -1.3, centre = 0.45, scale = 21.7, divisor = 1 / sqrt(0.09)),
  list(df = 3, score = 2.5, centre = 0, scale = 0.4, divisor = sqrt(4))
)

test_that("DeficitBayes_C draws the plain-R stream, under several generators", {
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  for (kind in draw_kinds) {
    RNGkind(kind[1], kind[2])
    for (k in deficit_cases) {
      label <- paste(c(kind, k$df, k$divisor), collapse = "/")
      set.seed(41)
      native <- native_deficit(k$df, 500, k$score, k$centre, k$scale, k$divisor)
      native_state <- .Random.seed
      set.seed(41)
      ref_q <- ref_deficit_effects(k$df, 500, k$score, k$centre, k$scale, k$divisor)
      expect_identical(native$effect, ref_q, label = label)
      expect_identical(native$prob, pnorm(ref_q), label = label)
      expect_identical(native_state, .Random.seed, label = label)
    }
  }
})

test_that("the general entries with nsim < 1 draw nothing and leave the generator alone", {
  k <- deficit_cases[[1]]
  calls <- list(
    function(nsim) native_deficit(k$df, nsim, k$score, k$centre, k$scale, k$divisor),
    function(nsim) native_posterior(0, 20, nsim, 1, 1:2, 0:1, diag(2), sqrt(20)),
    function(nsim) native_posterior(1, 19, nsim, 1, 1:2, 0:1, diag(2), sqrt(20)),
    function(nsim) native_posterior(2, 18.5, nsim, 1, 1:2, 0:1, diag(2), sqrt(20))
  )
  set.seed(9)
  before <- .Random.seed
  for (call in calls) {
    for (nsim in c(0, -1)) {
      out <- call(nsim)
      expect_length(out$prob, 0)
      expect_length(out$effect, 0)
    }
  }
  expect_identical(.Random.seed, before)
  without_random_seed({
    for (call in calls) call(0)
    expect_false(exists(".Random.seed", globalenv()))
  })
})

test_that("matching-prior draws average to that posterior's probability", {
  # An independent estimate: Sigma from inverse-Wishart(n - 1, S) by
  # stats::rWishart, weighted by posterior / proposal. The proposal's
  # density is |Sigma|^(-(n + 2)/2) exp(-tr(Sigma^-1 S) / 2), the likelihood
  # over a flat mu |Sigma|^(-(n - 1)/2) exp(-tr(Sigma^-1 S) / 2), and the
  # prior 1 / (sqrt(s1 s2) (1 - rho^2)) in (s1, s2, rho) is that over
  # 4 s1^2 s2^2 in Sigma's coordinates: the weight is |Sigma|^(3/2) times it.
  # Given Sigma the raw difference's probability averaged over mu is
  # Phi((d - a'm) / sqrt(a'Sigma a (1 + 1/n))), a = (1, -1).
  f <- fixture_correlated
  nsim <- 100000
  set.seed(99)
  w <- stats::rWishart(nsim, f$n - 1, solve(f$scale))
  det_w <- w[1, 1, ] * w[2, 2, ] - w[1, 2, ]^2
  s11 <- w[2, 2, ] / det_w
  s22 <- w[1, 1, ] / det_w
  s21 <- -w[1, 2, ] / det_w
  s1 <- sqrt(s11)
  s2 <- sqrt(s22)
  rho <- s21 / (s1 * s2)
  prior <- 1 / (sqrt(s1 * s2) * (1 - rho^2)) / (4 * s1^2 * s2^2)
  weight <- (s11 * s22 - s21^2)^(3 / 2) * prior
  x <- f$score - f$mean
  p <- pnorm((x[1] - x[2]) / sqrt((s11 + s22 - 2 * s21) * (1 + 1 / f$n)))
  p_is <- sum(weight * p) / sum(weight)
  se_is <- sqrt(sum(weight^2 * (p - p_is)^2)) / sum(weight)

  draws <- lapply(1:2, function(prior) {
    set.seed(100)
    k <- sample_constants(f, prior)
    native_posterior(prior, k$df, nsim, 0, f$score, k$centre, f$scale, k$divisor)$prob
  })
  se <- vapply(draws, function(d) sd(d) / sqrt(nsim), 0)
  expect_lt(abs(mean(draws[[2]]) - p_is), 4 * sqrt(se[2]^2 + se_is^2))
  # and the calibrated prior's answer is measurably different here
  expect_gt(abs(mean(draws[[1]]) - p_is), 4 * sqrt(se[1]^2 + se_is^2))
})
