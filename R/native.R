# The package's one door into the native library.
#
# posterior_draws() returns the `nsim` posterior probabilities that a member
# of the control population shows a smaller difference between the two
# measures than the case does. Arguments are assumed checked: the native code
# checks nothing.
#
# The draws are made in chunks of native calls, so that a long run can be
# interrupted between chunks and can show its progress. The native entry
# keeps no state and R's random stream simply continues from one call to the
# next, so the draws are those of one call with the same seed, bit for bit.

posterior_draws <- function(n, nsim, standardized, score, mean, scale,
                            chunk = 50000L, progress = FALSE) {
  n <- as.integer(n)
  standardized <- as.integer(standardized)
  score <- as.double(score)
  mean <- as.double(mean)
  scale <- as.double(scale)
  nsim <- as.integer(nsim)
  chunk <- as.integer(chunk)

  draws <- double(nsim)
  starts <- seq.int(1L, nsim, by = chunk)
  bar <- if (progress && length(starts) > 1L) {
    utils::txtProgressBar(min = 0, max = nsim, style = 3)
  }
  if (!is.null(bar)) on.exit(close(bar), add = TRUE)

  for (start in starts) {
    size <- min(chunk, nsim - start + 1L)
    draws[start:(start + size - 1L)] <- .C("DiffBayesBatch_C",
      n, size, standardized, score, mean, scale,
      prob = double(size), PACKAGE = "kestrium"
    )$prob
    if (!is.null(bar)) utils::setTxtProgressBar(bar, start + size - 1L)
  }
  draws
}
