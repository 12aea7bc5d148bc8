# Summaries of the posterior draws, chunk by chunk.
#
# Draw i gives Q_i, the case's effect size in that draw's population, and
# the probabilities Phi(Q_i) below the case and Phi(-Q_i) above it; the
# upper tail is taken as pnorm(Q, lower.tail = FALSE), never as 1 - Phi(Q),
# so that both tails keep their digits far out. Means and variances are
# combined across chunks by Chan's pairwise update; the quantiles are exact
# when every draw is kept, and otherwise come from a fine histogram of Q
# (see binned_quantiles()).
#
# The native summaries (draw_summaries()) take each chunk's moments, the
# upper tail, the histogram counts and the order statistics with the values
# R's sum(), pnorm() and sort() give, bit for bit, without a vector the
# length of the draws; draws holding NA or NaN are summarised by R itself
# (their native moments come back not a number, and the native entries
# refuse their order statistics).

# Running mean and sum of squared deviations of a quantity.
moments <- function() list(n = 0, mean = 0, m2 = 0)

# A chunk of n_b values with mean sum(x) / n_b and squared deviations
# sum((x - mean_b)^2) added to `acc`.
combine_moments <- function(acc, n_b, mean_b, m2_b) {
  n <- acc$n + n_b
  delta <- mean_b - acc$mean
  list(n = n, mean = acc$mean + delta * n_b / n,
       m2 = acc$m2 + m2_b + delta^2 * acc$n * n_b / n)
}

add_moments <- function(acc, x) {
  n_b <- length(x)
  if (n_b == 0L) return(acc)
  m <- if (is.double(x)) draw_summaries(n_b, prob = x, tails = 1L)$moments[1:2]
  # A mean that is not a number: the draws hold NA or NaN, which R's own
  # sums keep apart.
  if (is.null(m) || is.na(m[1L])) {
    mean_b <- sum(x) / n_b
    return(combine_moments(acc, n_b, mean_b, sum((x - mean_b)^2)))
  }
  combine_moments(acc, n_b, m[1L], m[2L])
}

# The moments of the upper tail pnorm(effect, lower.tail = FALSE) of
# draws, as add_moments(moments(), ...) takes them.
upper_moments <- function(effect) {
  n <- length(effect)
  m <- if (n > 0L && is.double(effect)) draw_summaries(n, effect = effect, tails = 2L)$moments[3:4]
  if (is.null(m) || is.na(m[1L])) {
    return(add_moments(moments(), stats::pnorm(effect, lower.tail = FALSE)))
  }
  combine_moments(moments(), n, m[1L], m[2L])
}

# Moments of both tails. The lower tail's are taken chunk by chunk. The
# upper tail's are taken chunk by chunk only when the draws are not kept
# (`streaming`); otherwise, and only if the p-value needs them, from all the
# kept statistics at the end. With `streaming`, a histogram of Q gives the
# quantiles.
tail_accumulator <- function(streaming = FALSE, bins = 2^16) {
  lower <- moments()
  upper <- moments()
  hist <- NULL
  list(
    # `tails`: the draws' upper tails where the sampler gave them (the same
    # values pnorm(effect, lower.tail = FALSE) gives), else NULL.
    collect = function(prob, effect, tails = NULL) {
      if (!streaming) {
        lower <<- add_moments(lower, prob)
        return(invisible())
      }
      if (is.null(hist)) hist <<- new_histogram(effect, bins)
      n <- length(prob)
      out <- if (n > 0L && native_grid(hist)) {
        draw_summaries(n, prob, effect, tails = if (is.null(tails)) 3L else 1L, hist = hist)
      }
      if (!is.null(out) && !is.null(tails)) {
        out$moments[3:4] <- draw_summaries(n, prob = tails, tails = 1L)$moments[1:2]
      }
      # NA or NaN among the draws shows as moments that are not numbers:
      # R's own sums take the chunk, and the histogram leaves them out.
      if (is.null(out) || anyNA(out$moments)) {
        lower <<- add_moments(lower, prob)
        upper <<- add_moments(upper, stats::pnorm(effect, lower.tail = FALSE))
        hist <<- add_to_histogram(hist, effect)
        return(invisible())
      }
      lower <<- combine_moments(lower, n, out$moments[1L], out$moments[2L])
      upper <<- combine_moments(upper, n, out$moments[3L], out$moments[4L])
      hist$counts <<- out$counts
      hist$below <<- out$outside[1L]
      hist$above <<- out$outside[2L]
    },
    # A chunk's lower-tail moments taken elsewhere (kept_summaries()).
    add = function(n_b, mean_b, m2_b) lower <<- combine_moments(lower, n_b, mean_b, m2_b),
    lower = function() lower,
    # The upper tail's moments: streamed; or from the kept draws' upper-tail
    # probabilities, or the moments upper_moments() took of them.
    upper = function(upper_probs) {
      if (streaming) upper else if (is.list(upper_probs)) upper_probs else
        add_moments(moments(), upper_probs)
    },
    histogram = function() hist
  )
}

# A histogram of Q with `bins` equal bins over twice the spread of the first
# chunk about its median; values beyond fall in the outermost bins, which
# are counted apart so that a quantile landing there can be told. NaN draws
# are left out.
new_histogram <- function(q, bins) {
  finite <- q[is.finite(q)]
  centre <- if (length(finite)) stats::median(finite) else 0
  half <- if (length(finite)) 2 * max(abs(finite - centre)) else 1
  if (!(half > 0)) half <- max(abs(centre), 1) * 1e-6
  list(lo = centre - half, width = 2 * half / bins, counts = double(bins), below = 0, above = 0)
}

# Whether the native code can bin on a histogram's grid.
native_grid <- function(h) is.finite(h$lo) && is.finite(h$width) && h$width > 0

add_to_histogram <- function(h, q) {
  q <- q[!is.nan(q)]
  bins <- length(h$counts)
  k <- floor((q - h$lo) / h$width) + 1
  h$below <- h$below + sum(k < 1)
  h$above <- h$above + sum(k > bins)
  k <- pmin(pmax(k, 1), bins)
  h$counts <- h$counts + tabulate(k, bins)
  h
}

# Quantiles of Q at `probs` from the histogram: the order statistic's bin,
# linearly within it. Each is within one bin width (h$width) of the sample
# quantile, unless it lands among the values beyond the histogram's range
# (then NA, with a warning).
binned_quantiles <- function(h, probs) {
  counts <- h$counts
  total <- sum(counts)
  cum <- cumsum(counts)
  vapply(probs, function(p) {
    rank <- 1 + (total - 1) * p
    if (rank <= h$below || rank > total - h$above) return(NA_real_)
    k <- which(cum >= rank)[1L]
    before <- if (k > 1L) cum[k - 1L] else 0
    h$lo + h$width * (k - 1 + (rank - before - 0.5) / counts[k])
  }, double(1))
}

# The most draws whose upper tails are kept beside their probabilities and
# statistics (80 MB).
kept_upper_draws <- 1e7

# The sampler, asking for both tails of each draw where either may make the
# p-value: a two-sided difference test's draws then come with both, from
# one evaluation each (kept, at most kept_upper_draws of them: beyond, the
# upper tails of the kept statistics are taken at the end, rather than a
# third vector kept).
tails_sampler <- function(sampler, alternative, keep, nsim) {
  if (alternative == "two.sided" && is.null(sampler$entry) && isTRUE(sampler$k == 2L) &&
      (!keep || nsim <= kept_upper_draws)) {
    sampler$upper <- TRUE
  }
  sampler
}

# The sampler, asking the draw entry for the sums of what it stores (sum(prob)
# and, with upper tails, sum(upper), as R's sum() takes them) where it has
# them: the one-task deficit and the two-task difference. A run's kept
# summaries then take each chunk's mean from its sum, and read the draws
# once, for the squared deviations.
summed_sampler <- function(sampler) {
  if (is.null(sampler$entry) && isTRUE(sampler$k %in% 1:2)) sampler$sums <- TRUE
  sampler
}

# The moments of a run's values `x` of one native call (add_moments(moments(),
# x), bit for bit) given `s`, sum(x) as the draw entry took it: with
# `deviations`, the squared deviations from one pass; without, the mean
# alone, sum(x) / n as the moments take it, with m2 0.
summed_moments <- function(x, s, deviations = TRUE) {
  n <- length(x)
  if (!deviations) return(combine_moments(moments(), n, s / n, 0))
  if (n == 0L || is.na(s) || !is.double(x)) return(add_moments(moments(), x))
  m <- .Call("KeptSummaries_Call", n, n, x, 0, integer(), s, PACKAGE = "kestrium")$moments
  combine_moments(moments(), n, m[1L], m[2L])
}

# `nsim` posterior draws of a sampler (sampler_for()), summarised (`acc`, a
# tail accumulator). With `keep`, also every draw (`draws`: prob and
# effect), each draw's probability of a score or difference more extreme
# than the case's for `alternative` (`tail_probs`: below the case the
# draws' own probabilities, above it the moments of their upper tail, which
# is all p_value_summary() takes of them) and the order statistics of the
# effect at `ranks` (`order`; NULL for draws holding NA or NaN). The kept
# draws are summarised once they are all made, chunk by chunk as they came
# (kept_summaries()); otherwise the accumulator streams both tails and a
# histogram of Q as they come.
tail_draws <- function(sampler, nsim, alternative, keep, chunk = 50000L, progress = FALSE,
                       ranks = integer()) {
  sampler <- tails_sampler(sampler, alternative, keep, nsim)
  if (keep) sampler <- summed_sampler(sampler)
  acc <- tail_accumulator(streaming = !keep)
  kept <- if (keep) keep_draws()
  collect <- if (keep) kept$collect else acc$collect
  posterior_draws(sampler, nsim, collect = collect, chunk = chunk, progress = progress)
  if (!keep) return(list(acc = acc))
  d <- kept$draws()
  sums <- kept$sums()
  order <- kept_summaries(acc, d, nsim, chunk, ranks, if (!is.null(sums)) sums[, 1L])
  tail_probs <- if (more_extreme_is_below(acc, alternative)) d$prob else {
    upper <- kept$upper()
    # The upper tails of a run of one call, from their sum; of a longer
    # run, whose chunks' sums are not the whole vector's, as they stand.
    if (is.null(upper)) upper_moments(d$effect) else if (isTRUE(nrow(sums) == 1L)) {
      summed_moments(upper, sums[1L, 2L])
    } else upper
  }
  list(acc = acc, draws = d, tail_probs = tail_probs, order = order)
}

# The lower tail's moments of kept draws made in chunks of `chunk`, added to
# `acc` chunk by chunk as its collect() would have taken them as they came,
# and the effect's order statistics at `ranks`: one native pass for both
# where the draws hold no NA or NaN. `sums`: each chunk's sum(prob) as the
# draw entry took it, or NULL.
kept_summaries <- function(acc, d, nsim, chunk, ranks, sums = NULL) {
  chunk <- max(1L, as.integer(chunk))
  starts <- seq.int(1L, nsim, by = chunk)
  # NA or NaN among the draws: no order (NULL from the entry where ranks are
  # asked for), moments that are not numbers; R's own sums take the chunks.
  s <- if (is.double(d$prob) && is.double(d$effect)) {
    .Call("KeptSummaries_Call", as.integer(nsim), chunk, d$prob, d$effect, as.integer(ranks),
          as.double(sums), PACKAGE = "kestrium")
  }
  if (is.null(s) || anyNA(s$moments)) {
    for (start in starts) acc$collect(d$prob[start:min(nsim, start + chunk - 1L)], NULL)
    return(NULL)
  }
  sizes <- pmin(chunk, nsim - starts + 1L)
  for (j in seq_along(starts)) acc$add(sizes[j], s$moments[2L * j - 1L], s$moments[2L * j])
  s$order
}

# The draw-and-summarise step every Bayesian test shares: the draws, then
# the p-value with its Monte Carlo standard error, the percentage more
# extreme (mean, median and interval) and the interval of the effect size.
#
# With `warn_se = FALSE` the caller judges the Monte Carlo error itself:
# the result then carries the effective number of draws.
posterior_summary <- function(sampler, nsim, alternative, conf.level, keep, chunk = 50000L,
                              progress = FALSE, warn_se = TRUE) {
  probs <- c((1 - conf.level) / 2, (1 + conf.level) / 2)
  run <- tail_draws(sampler, nsim, alternative, keep = keep, chunk = chunk, progress = progress,
                    ranks = if (keep) kept_ranks(nsim, probs)$ranks else integer())
  pv <- p_value_summary(run$acc, alternative, run$tail_probs)
  if (warn_se) warn_unreliable_se(pv, nsim)
  out <- list(p.value = pv$p.value, mc.se = pv$mc.se, below = pv$below,
              mean_percent = 100 * pv$tail.mean)
  if (!warn_se) out$effective <- pv$effective
  if (keep) {
    q <- kept_quantiles(run$draws$effect, probs, pv$below, run$order)
    out$conf.int <- q$conf.int
    out$median_percent <- q$median_percent
    out$effect.int <- q$effect.int
    out$draws <- run$draws
  } else {
    h <- run$acc$histogram()
    q <- binned_quantiles(h, c(probs, 0.5))
    if (anyNA(q)) {
      warning("An interval limit lies beyond the range of the histogram of the draws; ",
              "use keep.draws = TRUE for this run.", call. = FALSE)
    }
    out$effect.int <- q[1:2]
    limits <- percent_more_extreme(q[1:2], pv$below)
    out$conf.int <- if (pv$below) limits else rev(limits)
    out$median_percent <- percent_more_extreme(q[3], pv$below)
    out$quantile.error <- h$width
  }
  attr(out$conf.int, "conf.level") <- conf.level
  attr(out$effect.int, "conf.level") <- conf.level
  out
}

# Whether "more extreme" lies below the case: for "less", not for
# "greater", and for "two.sided" when the lower tail's mean is at most 1/2.
more_extreme_is_below <- function(acc, alternative) {
  switch(alternative, less = TRUE, greater = FALSE, two.sided = acc$lower()$mean <= 0.5)
}

# The p-value and its Monte Carlo standard error for an alternative, from
# the tails' moments; `upper_probs` are the kept draws' upper-tail
# probabilities, or their moments (upper_moments()), when the tail above is
# the one needed and was not streamed.
# The share of the estimate carried by a few draws is measured by the
# effective number of draws (sum p)^2 / sum p^2 of the tail that makes the
# p-value.
p_value_summary <- function(acc, alternative, upper_probs = NULL) {
  below <- more_extreme_is_below(acc, alternative)
  tail_p_value(if (below) acc$lower() else acc$upper(upper_probs), alternative, below)
}

# The same from the moments `t` of the tail that makes it.
tail_p_value <- function(t, alternative, below) {
  factor <- if (alternative == "two.sided") 2 else 1
  se <- if (t$n > 1) factor * sqrt(t$m2 / (t$n - 1) / t$n) else NA_real_
  sum_sq <- t$m2 + t$n * t$mean^2
  list(p.value = min(1, factor * t$mean), mc.se = se, below = below, tail.mean = t$mean,
       effective = if (sum_sq > 0) (t$n * t$mean)^2 / sum_sq else 0)
}

# The interval limits of the kept draws, and the median of the percentage,
# as stats::quantile() (type 7) and stats::median() take them, from one
# partial sort of the effect sizes Q. The percentage more extreme of a draw
# is f(Q) = 100 Phi(Q) below the case (non-decreasing in Q) and 100 Phi(-Q)
# above it (non-increasing), the same doubles as the draws' own, so the
# j-th smallest percentage is f of the j-th smallest Q below the case and
# of the (n + 1 - j)-th smallest above it: the order statistics that the
# quantiles need are found once, among the Q, instead of three sorts of
# two vectors.
kept_quantiles <- function(effect, probs, below, at = NULL) {
  n <- length(effect)
  unsorted <- function() {
    percent <- percent_more_extreme(effect, below)
    list(conf.int = stats::quantile(percent, probs, names = FALSE),
         median_percent = stats::median(percent),
         effect.int = stats::quantile(effect, probs, names = FALSE))
  }
  if (n == 0L) return(unsorted())
  k <- kept_ranks(n, probs)
  if (is.null(at)) at <- order_statistics(effect, k$ranks)
  if (is.null(at)) return(unsorted())
  m <- length(probs)
  b <- 2L * m + k$middle
  # Q at the percentage's own ranks of lo, hi and the middle.
  own <- if (below) at[seq_len(b)] else at[b + seq_len(b)]
  percent <- percent_more_extreme(own, below)
  list(conf.int = type7(percent[seq_len(m)], percent[m + seq_len(m)], k$index, k$lo),
       median_percent = if (k$middle == 1L) percent[2L * m + 1L] else
         mean(percent[2L * m + 1:2]),
       effect.int = type7(at[seq_len(m)], at[m + seq_len(m)], k$index, k$lo))
}

# The ranks kept_quantiles() reads for n draws: type 7's floor and ceiling
# of the index of each of `probs` (`lo`, `hi`) and the middle one or two,
# then the same counted from the top (n + 1 - rank), which are the
# percentage's own ranks when more extreme lies above the case.
kept_ranks <- function(n, probs) {
  index <- 1 + max(n - 1, 0) * probs
  lo <- floor(index)
  hi <- ceiling(index)
  half <- (n + 1L) %/% 2L
  middle <- if (n %% 2L == 1L) half else half + 0:1
  base <- c(lo, hi, middle)
  list(index = index, lo = lo, middle = length(middle), ranks = c(base, n + 1 - base))
}

# The values of ranks `ranks` of x: those of sort(x)[ranks], exactly, by
# the native selection (draw_summaries()), which reads x where it is and
# allocates no vector of its length. NULL when x holds NA or NaN, which have
# no rank.
order_statistics <- function(x, ranks) {
  draw_summaries(length(x), effect = x, ranks = ranks)$order
}

# stats::quantile(x[from + 1:n], probs, names = FALSE) of draws, from their
# order statistics (type 7, as type7() interpolates them); the block of n
# draws from index `from` (0-based) is read where it lies in x.
draw_quantiles <- function(x, probs, from = 0L, n = length(x) - from) {
  index <- 1 + (n - 1) * probs
  lo <- floor(index)
  hi <- ceiling(index)
  # NULL for a block holding NA or NaN: quantile() says what it says of them
  at <- if (n > 0L) draw_summaries(n, effect = x, ranks = c(lo, hi), from = from)$order
  if (is.null(at)) return(stats::quantile(x[from + seq_len(n)], probs, names = FALSE))
  m <- length(probs)
  type7(at[seq_len(m)], at[m + seq_len(m)], index, lo)
}

# stats::quantile()'s type 7 from the order statistics at floor and
# ceiling of the index, as it interpolates them.
type7 <- function(at_lo, at_hi, index, lo) {
  qs <- at_lo
  i <- which(index > lo & at_hi != qs)
  h <- (index - lo)[i]
  qs[i] <- (1 - h) * qs[i] + h * at_hi[i]
  qs
}

# Per draw, the percentage of the control population more extreme than the
# case: below it, or above it.
percent_more_extreme <- function(effect, below) {
  100 * stats::pnorm(effect, lower.tail = below)
}
