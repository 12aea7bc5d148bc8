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
  had <- exists(".Random.seed", globalenv())
  if (had) saved <- get(".Random.seed", globalenv())
  on.exit(if (had) assign(".Random.seed", saved, globalenv()), add = TRUE)
  if (had) rm(".Random.seed", envir = globalenv())
  native_draws("DiffBayesBatch_C", 20, 0, 1, 1:2, 0:1, diag(2))
  expect_false(exists(".Random.seed", globalenv()))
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
