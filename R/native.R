# The package's one door into the native library.
#
# posterior_draws() makes `nsim` posterior draws and hands each chunk of
# them, the probabilities Phi(Q) and the statistics Q, to `collect(prob,
# effect)`. Arguments are assumed checked: the native code checks nothing.
#
# The draws are made in chunks of native calls, so that a long run can be
# interrupted between chunks and can show its progress. The native entry
# keeps no state and R's random stream simply continues from one call to the
# next, so the draws are those of one call with the same seed, bit for bit.

priors <- c(standard = 0L, calibrated = 1L)

posterior_draws <- function(n, nsim, standardized, score, mean, scale,
                            prior = "standard", collect, chunk = 50000L,
                            progress = FALSE) {
  n <- as.integer(n)
  standardized <- as.integer(standardized)
  score <- as.double(score)
  mean <- as.double(mean)
  scale <- as.double(scale)
  prior <- priors[[prior]]
  nsim <- as.integer(nsim)
  chunk <- max(1L, as.integer(chunk))

  starts <- seq.int(1L, nsim, by = chunk)
  bar <- if (progress && length(starts) > 1L) {
    utils::txtProgressBar(min = 0, max = nsim, style = 3, file = stderr())
  }
  if (!is.null(bar)) on.exit(close(bar), add = TRUE)

  for (start in starts) {
    size <- min(chunk, nsim - start + 1L)
    out <- .C("DiffBayesDraws_C", n, size, standardized, score, mean, scale, prior,
              prob = double(size), effect = double(size), PACKAGE = "kestrium")
    collect(out$prob, out$effect)
    if (!is.null(bar)) utils::setTxtProgressBar(bar, start + size - 1L)
  }
  invisible(NULL)
}

# A collector that keeps every draw.
keep_draws <- function(nsim) {
  prob <- double(nsim)
  effect <- double(nsim)
  filled <- 0L
  list(
    collect = function(p, q) {
      i <- filled + seq_along(p)
      prob[i] <<- p
      effect[i] <<- q
      filled <<- filled + length(p)
    },
    draws = function() list(prob = prob, effect = effect)
  )
}
