# Summaries of the posterior draws, chunk by chunk.
#
# Draw i gives Q_i, the case's effect size in that draw's population, and
# the probabilities Phi(Q_i) below the case and Phi(-Q_i) above it; the
# upper tail is taken as pnorm(Q, lower.tail = FALSE), never as 1 - Phi(Q),
# so that both tails keep their digits far out. Means and variances are
# combined across chunks by Chan's pairwise update; the quantiles are exact
# when every draw is kept, and otherwise come from a fine histogram of Q
# (see binned_quantiles()).

# Running mean and sum of squared deviations of a quantity.
moments <- function() list(n = 0, mean = 0, m2 = 0)

add_moments <- function(acc, x) {
  n_b <- length(x)
  if (n_b == 0L) return(acc)
  mean_b <- sum(x) / n_b
  m2_b <- sum((x - mean_b)^2)
  n <- acc$n + n_b
  delta <- mean_b - acc$mean
  list(n = n, mean = acc$mean + delta * n_b / n,
       m2 = acc$m2 + m2_b + delta^2 * acc$n * n_b / n)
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
    collect = function(prob, effect) {
      lower <<- add_moments(lower, prob)
      if (streaming) {
        upper <<- add_moments(upper, stats::pnorm(effect, lower.tail = FALSE))
        hist <<- add_to_histogram(hist, effect, bins)
      }
    },
    lower = function() lower,
    upper = function(upper_probs) if (streaming) upper else add_moments(moments(), upper_probs),
    histogram = function() hist
  )
}

# A histogram of Q with `bins` equal bins over twice the spread of the first
# chunk about its median; values beyond fall in the outermost bins, which
# are counted apart so that a quantile landing there can be told. NaN draws
# are left out.
add_to_histogram <- function(h, q, bins) {
  if (is.null(h)) {
    finite <- q[is.finite(q)]
    centre <- if (length(finite)) stats::median(finite) else 0
    half <- if (length(finite)) 2 * max(abs(finite - centre)) else 1
    if (!(half > 0)) half <- max(abs(centre), 1) * 1e-6
    h <- list(lo = centre - half, width = 2 * half / bins,
              counts = double(bins), below = 0, above = 0)
  }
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

# `nsim` posterior draws of a sampler (sampler_for()), summarised as they come (`acc`,
# a tail accumulator). With `keep`, also every draw (`draws`: prob and
# effect) and each draw's probability of a score or difference more extreme
# than the case's for `alternative` (`tail_probs`); otherwise the
# accumulator streams both tails and a histogram of Q.
tail_draws <- function(sampler, nsim, alternative, keep, chunk = 50000L, progress = FALSE) {
  acc <- tail_accumulator(streaming = !keep)
  kept <- if (keep) keep_draws(nsim)
  collect <- if (keep) {
    function(p, q) {
      acc$collect(p, q)
      kept$collect(p, q)
    }
  } else {
    acc$collect
  }
  posterior_draws(sampler, nsim, collect = collect, chunk = chunk, progress = progress)
  if (!keep) return(list(acc = acc))
  d <- kept$draws()
  tail_probs <- if (more_extreme_is_below(acc, alternative)) d$prob else
    stats::pnorm(d$effect, lower.tail = FALSE)
  list(acc = acc, draws = d, tail_probs = tail_probs)
}

# The draw-and-summarise step every Bayesian test shares: the draws, then
# the p-value with its Monte Carlo standard error, the percentage more
# extreme (mean, median and interval) and the interval of the effect size.
#
# With `warn_se = FALSE` the caller judges the Monte Carlo error itself:
# the result then carries the effective number of draws.
posterior_summary <- function(sampler, nsim, alternative, conf.level, keep, chunk = 50000L,
                              progress = FALSE, warn_se = TRUE) {
  run <- tail_draws(sampler, nsim, alternative, keep = keep, chunk = chunk, progress = progress)
  pv <- p_value_summary(run$acc, alternative, run$tail_probs)
  if (warn_se) warn_unreliable_se(pv, nsim)
  probs <- c((1 - conf.level) / 2, (1 + conf.level) / 2)
  out <- list(p.value = pv$p.value, mc.se = pv$mc.se, below = pv$below,
              mean_percent = 100 * pv$tail.mean)
  if (!warn_se) out$effective <- pv$effective
  if (keep) {
    q <- kept_quantiles(run$draws$effect, probs, pv$below)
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
# probabilities when the tail above is the one needed and was not streamed.
# The share of the estimate carried by a few draws is measured by the
# effective number of draws (sum p)^2 / sum p^2 of the tail that makes the
# p-value.
p_value_summary <- function(acc, alternative, upper_probs = NULL) {
  below <- more_extreme_is_below(acc, alternative)
  t <- if (below) acc$lower() else acc$upper(upper_probs)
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
kept_quantiles <- function(effect, probs, below) {
  n <- length(effect)
  unsorted <- function() {
    percent <- percent_more_extreme(effect, below)
    list(conf.int = stats::quantile(percent, probs, names = FALSE),
         median_percent = stats::median(percent),
         effect.int = stats::quantile(effect, probs, names = FALSE))
  }
  if (n == 0L) return(unsorted())
  index <- 1 + max(n - 1, 0) * probs
  lo <- floor(index)
  hi <- ceiling(index)
  half <- (n + 1L) %/% 2L
  middle <- if (n %% 2L == 1L) half else half + 0:1
  rank <- function(j) if (below) j else n + 1 - j
  ranks <- sort(unique(c(lo, hi, rank(c(lo, hi, middle)))))
  at <- order_statistics(effect, ranks)
  if (is.null(at)) return(unsorted())
  q <- function(j) at[match(j, ranks)]
  percent_at <- function(j) percent_more_extreme(q(rank(j)), below)
  list(conf.int = type7(percent_at(lo), percent_at(hi), index, lo),
       median_percent = if (length(middle) == 1L) percent_at(middle) else mean(percent_at(middle)),
       effect.int = type7(q(lo), q(hi), index, lo))
}

# The values of ranks `ranks` of x, without NA: those of sort(x)[ranks],
# exactly. A long x is first cut into equal bins between its least and its
# greatest value. The bin of a value, the truncation of x * scale + shift
# (or of (x - lo) * scale, where x * scale is large against the spread), is
# non-decreasing in x (each operation is correctly rounded, hence
# monotone), so every value of a lower bin is at most every value of a
# higher one: the value of rank r is then the (r - c)-th smallest of its
# bin, c the count of the bins below it, and only the few values of the
# bins that hold a rank are sorted. That is cheaper than the partial sort
# of all of x, which a short x, or one with infinite values, still gets.
# The values of those bins are sorted together, in one sort: by the same
# order of the bins, they come bin after bin, so the value of rank r is at
# r - c' among them, c' the count of the bins below r's that hold no rank.
# Any number of bins gives the same values; 2^14 keeps the per-bin vectors
# small (cheap to allocate) while a bin still holds few values. NULL when x
# holds NA or NaN, which min() then returns: the pass that finds the range
# also tells whether there are missing values.
order_statistics <- function(x, ranks, bins = 16384L) {
  lo <- min(x)
  if (is.na(lo)) return(NULL)
  hi <- max(x)
  if (hi == lo) return(rep(lo, length(ranks)))
  scale <- (bins - 2L) / (hi - lo)
  if (length(x) < 50000L || !is.finite(hi - lo) || !is.finite(scale)) {
    return(sort.int(x, partial = ranks)[ranks])
  }
  bin <- if (max(-lo, hi) * scale < 2^40) {
    # x * scale + shift lies in [1.5, bins - 0.5] but for rounding errors
    # below 2^-11, so that the truncation lands in 1..bins - 1.
    as.integer(x * scale + (1.5 - lo * scale))
  } else {
    as.integer((x - lo) * scale) + 1L
  }
  counts <- tabulate(bin, bins)
  cum <- cumsum(counts)
  at <- findInterval(ranks - 1, cum) + 1L
  wanted <- logical(bins)
  wanted[at] <- TRUE
  inside <- sort.int(x[wanted[bin]])
  skipped <- cum - cumsum(counts * wanted)
  inside[ranks - c(0, skipped)[at]]
}

# stats::quantile(x, probs, names = FALSE) of draws, from their order
# statistics (type 7, as type7() interpolates them).
draw_quantiles <- function(x, probs) {
  if (length(x) == 0L) return(stats::quantile(x, probs, names = FALSE))
  index <- 1 + (length(x) - 1) * probs
  lo <- floor(index)
  hi <- ceiling(index)
  ranks <- sort(unique(c(lo, hi)))
  at <- order_statistics(x, ranks)
  if (is.null(at)) return(stats::quantile(x, probs, names = FALSE))
  type7(at[match(lo, ranks)], at[match(hi, ranks)], index, lo)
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
