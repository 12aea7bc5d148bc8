# The native summaries of the draws (draw_summaries()) give what R's own
# sum(), pnorm(), sort(), quantile() and median() give, bit for bit, on
# awkward samples; draws with NA or NaN get R's own answers.

ns <- asNamespace("kestrium")

# Samples that stress an extended-precision sum and a selection.
awkward <- function() {
  set.seed(21)
  list(
    one = 0.3, two = c(0.75, 0.25), ties = rep(c(0.2, 0.7), 5000),
    denormal_spread = sample(c(0, 5e-324, 1e-323, 2.5e-323), 3001, replace = TRUE),
    long_double_sum = c(1, rep(2^-60, 1024)),
    near_zero_and_one = c(runif(2000) * 1e-300, 1 - runif(2000) * 1e-16),
    uniform = runif(60001),
    signed_zeros = c(rep(c(-0, 0), 500), runif(1000))
  )
}

test_that("the moments are sum(x) / n and sum((x - mean)^2), bit for bit", {
  for (nm in names(awkward())) {
    x <- awkward()[[nm]]
    m <- ns$draw_summaries(length(x), prob = x, tails = 1L)$moments
    expect_identical(m[1], sum(x) / length(x), label = nm)
    expect_identical(m[2], sum((x - sum(x) / length(x))^2), label = nm)
    q <- stats::qnorm(pmin(pmax(x, 1e-300), 1 - 1e-16))
    upper <- stats::pnorm(q, lower.tail = FALSE)
    u <- ns$draw_summaries(length(q), effect = q, tails = 2L)$moments
    expect_identical(u[3:4], c(sum(upper) / length(q),
                               sum((upper - sum(upper) / length(q))^2)), label = nm)
  }
})

test_that("order statistics, quantiles and medians are sort()'s, quantile()'s and median()'s", {
  for (nm in names(awkward())) {
    x <- awkward()[[nm]]
    n <- length(x)
    ranks <- unique(pmax(1L, pmin(n, c(1L, 2L, n %/% 40L + 1L, n %/% 2L + 0:1, n - n %/% 40L, n))))
    expect_identical(ns$order_statistics(x, ranks), sort(x)[ranks], label = nm)
    probs <- c(0.025, 0.975, 0.5, 0.1)
    expect_identical(ns$draw_quantiles(x, probs), stats::quantile(x, probs, names = FALSE),
                     label = nm)
    effect <- stats::qnorm(pmin(pmax(x, 1e-300), 1 - 1e-16))
    for (below in c(TRUE, FALSE)) {
      q <- ns$kept_quantiles(effect, c(0.025, 0.975), below)
      percent <- ns$percent_more_extreme(effect, below)
      expect_identical(q$median_percent, stats::median(percent), label = paste(nm, below))
      expect_identical(q$conf.int, stats::quantile(percent, c(0.025, 0.975), names = FALSE),
                       label = paste(nm, below))
    }
  }
})

test_that("the summaries read the draws where they are: a block from an offset, left untouched", {
  set.seed(4)
  x <- c(runif(40000), rnorm(40000), runif(7))
  before <- x + 0
  block <- 40001:80000
  s <- ns$draw_summaries(40000L, prob = x, effect = x, tails = 3L, ranks = c(1L, 999L, 20000L),
                         from = 40000L)
  y <- x[block]
  expect_identical(s$moments[1:2], c(sum(y) / 40000, sum((y - sum(y) / 40000)^2)))
  expect_identical(s$order, sort(y)[c(1L, 999L, 20000L)])
  # A short block, selected on a copy; the caller's vector is never moved.
  expect_identical(ns$draw_summaries(7L, effect = x, ranks = 1:7, from = 80000L)$order,
                   sort(x[80001:80007]))
  expect_identical(x, before)
  expect_error(ns$draw_summaries(10L, prob = x, tails = 1L, from = 79998L),
               "10 draws from 79998 asked of `prob`, a vector of 80007")
  expect_error(ns$draw_summaries(3L, effect = 1:3, ranks = 1L), "`effect`")
})

test_that("kept draws are summarised chunk by chunk and their order statistics found in one pass", {
  set.seed(5)
  cases <- list(long = list(n = 100000L, chunk = 30000L), one_chunk = list(n = 40000L, chunk = 250000L),
                short = list(n = 5000L, chunk = 1200L), one = list(n = 1L, chunk = 7L),
                misleading = list(n = 50000L, chunk = 50000L))
  for (nm in names(cases)) {
    n <- cases[[nm]]$n
    chunk <- cases[[nm]]$chunk
    q <- c(rnorm(n - n %/% 2L), rep(0.25, n %/% 2L))[sample.int(n)]
    # Every value an evenly spaced sample of the draws would read is the
    # median: the ranks far from it are not where such a sample puts them.
    if (nm == "misleading") q[floor(0:4095 * n / 4096) + 1] <- stats::median(q)
    p <- pnorm(q)
    ranks <- as.integer(ns$kept_ranks(n, c(0.025, 0.975))$ranks)
    s <- .Call("KeptSummaries_Call", n, chunk, p, q, ranks, double(), PACKAGE = "kestrium")
    starts <- seq.int(1L, n, by = chunk)
    want <- unlist(lapply(starts, function(a) {
      y <- p[a:min(n, a + chunk - 1L)]
      c(sum(y) / length(y), sum((y - sum(y) / length(y))^2))
    }))
    expect_identical(s$moments, want, label = nm)
    expect_identical(s$order, sort(q)[ranks], label = nm)
    # given each chunk's sum as the draw entries return it: the same
    sums <- vapply(starts, function(a) sum(p[a:min(n, a + chunk - 1L)]), 0)
    given <- .Call("KeptSummaries_Call", n, chunk, p, q, ranks, sums, PACKAGE = "kestrium")
    expect_identical(given, s, label = paste(nm, "sums given"))
  }
})

test_that("the summed draw entries' sums are R's sums of what they store", {
  two <- list(k = 2L, n = 12L, m = 0L, centre = c(10, 22), scale = 11 * matrix(c(4, 3, 3, 9), 2),
              divisor = sqrt(12))
  one <- list(k = 1L, n = 12L, m = 0L, centre = 10, scale = 11 * 4, divisor = sqrt(12))
  samplers <- list(deficit = ns$sampler_for(one, 7),
                   difference = ns$sampler_for(two, c(7, 26), TRUE, "matching"))
  for (nm in names(samplers)) {
    for (upper in if (nm == "difference") c(FALSE, TRUE) else FALSE) {
      plain <- samplers[[nm]]
      if (upper) plain$upper <- TRUE
      set.seed(5)
      want <- ns$native_call(plain, 3000L)
      after <- .Random.seed
      summed <- ns$summed_sampler(plain)
      set.seed(5)
      got <- ns$native_call(summed, 3000L)
      expect_identical(.Random.seed, after, label = nm)
      expect_identical(got$prob, want$prob, label = nm)
      expect_identical(got$effect, want$effect, label = nm)
      expect_identical(got$sums[1L], sum(want$prob), label = nm)
      if (upper) {
        expect_identical(got$upper, want$upper)
        expect_identical(got$sums[2L], sum(want$upper))
      }
      # the moments a run takes from the sums are those of the values
      expect_identical(ns$summed_moments(got$prob, got$sums[1L]),
                       ns$add_moments(ns$moments(), want$prob), label = nm)
      expect_identical(ns$summed_moments(got$prob, got$sums[1L], deviations = FALSE)$mean,
                       sum(want$prob) / 3000L, label = nm)
    }
  }
})

test_that("a run drawn and summarised in one call has the p-value plain R takes of its draws", {
  two <- list(k = 2L, n = 12L, m = 0L, centre = c(10, 22), scale = 11 * matrix(c(4, 3, 3, 9), 2),
              divisor = sqrt(12))
  one <- list(k = 1L, n = 12L, m = 0L, centre = 10, scale = 11 * 4, divisor = sqrt(12))
  # Cases below and above the controls, so that each tail is the p-value's.
  samplers <- list(deficit_low = ns$sampler_for(one, 7), deficit_high = ns$sampler_for(one, 13),
                   standard = ns$sampler_for(two, c(7, 26), TRUE, "standard"),
                   calibrated = ns$sampler_for(two, c(13, 19), TRUE, "calibrated"),
                   matching_raw = ns$sampler_for(two, c(7, 26), FALSE, "matching"))
  plain_p <- function(d, alternative, upper, error) {
    n <- length(d$prob)
    moments_of <- function(x) {
      m <- sum(x) / n
      list(n = n, mean = 0 + m * n / n, m2 = if (error) sum((x - m)^2) else 0)
    }
    lower <- moments_of(d$prob)
    below <- switch(alternative, less = TRUE, greater = FALSE, two.sided = lower$mean <= 0.5)
    t <- if (below) lower else if (!is.null(upper)) moments_of(upper) else {
      x <- stats::pnorm(d$effect, lower.tail = FALSE)
      m <- sum(x) / n
      list(n = n, mean = 0 + m * n / n, m2 = sum((x - m)^2))
    }
    factor <- if (alternative == "two.sided") 2 else 1
    list(p.value = min(1, factor * t$mean),
         effective = if (!error) NA_real_ else (n * t$mean)^2 / (t$m2 + n * t$mean^2),
         mc.se = if (!error || n < 2) NA_real_ else factor * sqrt(t$m2 / (n - 1) / n))
  }
  for (nm in names(samplers)) {
    for (alternative in c("less", "greater", "two.sided")) {
      for (draws in c(1L, 2L, 4000L)) {
        for (error in c(TRUE, FALSE)) {
          label <- paste(nm, alternative, draws, error)
          set.seed(11)
          got <- ns$posterior_p(samplers[[nm]], draws, alternative, chunk = 5000L, error = error)
          after <- .Random.seed
          plain <- ns$tails_sampler(samplers[[nm]], alternative, TRUE, draws)
          set.seed(11)
          d <- ns$native_call(plain, draws)
          expect_identical(.Random.seed, after, label = label)
          want <- plain_p(d, alternative, if (isTRUE(plain$upper)) d$upper, error)
          expect_identical(got, want, label = label)
        }
      }
    }
  }
  # Draws that are not numbers (here from a scale that is no sum of
  # squares) come back from the one call as the summed entry leaves them,
  # for R's own answers; values that are not finite are refused as the
  # draws alone refuse them.
  for (nm in c("deficit", "difference")) {
    bad <- if (nm == "deficit") ns$sampler_for(one, 7) else
      ns$tails_sampler(ns$sampler_for(two, c(7, 26), TRUE, "standard"), "two.sided", TRUE, 100L)
    bad$scale <- -bad$scale
    bad <- ns$summed_sampler(bad)
    refused <- replace(bad, "score", list(replace(bad$score, 1L, NaN)))
    expect_error(ns$posterior_draws(c(refused, list(tail_p = c(0L, 1L))), 100L, function(...) NULL),
                 "NA/NaN/Inf in foreign function call", label = nm)
    for (alternative in 0:2) {
      set.seed(3)
      want <- ns$native_call(bad, 100L)
      set.seed(3)
      got <- ns$native_call(c(bad, list(tail_p = c(alternative, 1L))), 100L)
      expect_identical(got, want[names(got)], label = paste(nm, alternative))
      expect_named(got, c("prob", "effect", if (nm == "difference") "upper", "sums"))
    }
  }
})

test_that("draws with NA or NaN get R's own answers", {
  for (gap in c(NA, NaN)) {
    x <- replace(runif(100), 50L, gap)
    expect_identical(ns$add_moments(ns$moments(), x)$mean, sum(x) / 100)
    expect_identical(ns$upper_moments(x)$mean, sum(stats::pnorm(x, lower.tail = FALSE)) / 100)
    expect_null(ns$order_statistics(x, 1:3))
    expect_error(ns$draw_quantiles(x, 0.5), "missing values")
    expect_null(.Call("KeptSummaries_Call", 100L, 30L, runif(100), x, 1:2, double(),
                      PACKAGE = "kestrium"))
    expect_null(ns$draw_summaries(100L, effect = x, ranks = 1:2))
    # A long run, its order statistics found by brackets: a gap where the
    # brackets' evenly spaced sample reads (the first draw) and where it
    # does not (the second).
    for (at in 1:2) {
      q <- replace(rnorm(40000), at, gap)
      expect_null(.Call("KeptSummaries_Call", 40000L, 250000L, runif(40000), q, c(1000L, 20000L),
                        double(), PACKAGE = "kestrium"), label = paste(gap, at))
    }
    # a clean block beside one with a gap keeps its own order statistics
    y <- c(x, runif(100))
    expect_identical(ns$draw_quantiles(y, c(0.1, 0.9), from = 100L, n = 100L),
                     stats::quantile(y[101:200], c(0.1, 0.9), names = FALSE))
    # A gap in either draw of kept or streamed chunks: R's chunk sums, and
    # no order for the kept draws.
    clean <- runif(100)
    for (where in c("prob", "effect")) {
      d <- list(prob = if (where == "prob") x else clean, effect = if (where == "effect") x else clean)
      kept <- ns$tail_accumulator(streaming = FALSE)
      expect_null(ns$kept_summaries(kept, d, 100L, 30L, 1:2), label = where)
      streamed <- ns$tail_accumulator(streaming = TRUE)
      for (a in c(1L, 31L, 61L, 91L)) {
        i <- a:min(100L, a + 29L)
        streamed$collect(d$prob[i], d$effect[i])
      }
      want <- Reduce(function(acc, a) {
        y <- d$prob[a:min(100L, a + 29L)]
        ns$combine_moments(acc, length(y), sum(y) / length(y), sum((y - sum(y) / length(y))^2))
      }, c(1L, 31L, 61L, 91L), ns$moments())
      expect_identical(kept$lower(), want, label = where)
      expect_identical(streamed$lower(), want, label = where)
    }
  }
})

# A deficit sampler: 27 degrees of freedom, the case 1 above the centre.
sampler <- list(k = 1L, df = 27, score = 1, centre = 0, scale = 27, divisor = sqrt(28))

# The summaries of draws made in chunks, as plain R takes them: each chunk's
# moments by sum() combined by Chan's update, the upper tail's from all the
# draws at once (kept) or chunk by chunk (streamed), the quantiles by
# quantile() (kept) or from the histogram of the draws (streamed).
reference <- function(draws, chunk, keep, alternative, conf.level = 0.95) {
  add <- function(acc, x) {
    m <- sum(x) / length(x)
    ns$combine_moments(acc, length(x), m, sum((x - m)^2))
  }
  pieces <- split(seq_along(draws$prob), ceiling(seq_along(draws$prob) / chunk))
  lower <- Reduce(function(a, i) add(a, draws$prob[i]), pieces, ns$moments())
  upper_probs <- stats::pnorm(draws$effect, lower.tail = FALSE)
  upper <- if (keep) add(ns$moments(), upper_probs) else
    Reduce(function(a, i) add(a, upper_probs[i]), pieces, ns$moments())
  acc <- list(lower = function() lower, upper = function(...) upper)
  pv <- ns$p_value_summary(acc, alternative)
  probs <- c((1 - conf.level) / 2, (1 + conf.level) / 2)
  if (keep) {
    effect.int <- stats::quantile(draws$effect, probs, names = FALSE)
  } else {
    h <- ns$new_histogram(draws$effect[pieces[[1]]], 2^16)
    for (i in pieces) h <- ns$add_to_histogram(h, draws$effect[i])
    effect.int <- ns$binned_quantiles(h, probs)
  }
  list(p.value = pv$p.value, mc.se = pv$mc.se, effect.int = effect.int)
}

test_that("a run of several chunks is summarised as plain R summarises it", {
  for (alternative in c("less", "greater", "two.sided")) {
    set.seed(4)
    kept <- ns$posterior_summary(sampler, 5000L, alternative, 0.95, keep = TRUE, chunk = 1200L)
    set.seed(4)
    streamed <- ns$posterior_summary(sampler, 5000L, alternative, 0.95, keep = FALSE,
                                     chunk = 1200L)
    for (keep in c(TRUE, FALSE)) {
      got <- if (keep) kept else streamed
      want <- reference(kept$draws, 1200L, keep, alternative)
      label <- paste(alternative, keep)
      expect_identical(got$p.value, want$p.value, label = label)
      expect_identical(got$mc.se, want$mc.se, label = label)
      expect_identical(as.vector(got$effect.int), want$effect.int, label = label)
    }
  }
})

test_that("predictive draws' adjusted counts are p.adjust()'s, by column or by row, linear or ratio", {
  set.seed(4)
  k <- 4L
  p <- matrix(stats::runif(k * 300)^2, k)
  for (adjust in c("none", "holm", "BH")) {
    levels <- kestrium:::adjusted_levels(0.05, adjust, k)
    thresholds <- matrix(rep(levels, each = k), k)
    want <- apply(p, 2L, function(v) sum(stats::p.adjust(v, adjust) < 0.05))
    by_column <- kestrium:::control_counts_of(p, diag(k), double(k), double(k), thresholds,
                                              FALSE, adjust)
    by_row <- kestrium:::control_counts_of(t(p), diag(k), double(k), double(k), thresholds,
                                           FALSE, adjust, rows = TRUE)
    expect_identical(by_column, as.integer(want), label = adjust)
    expect_identical(by_row, by_column, label = adjust)
  }
  # Two-sided linear forms about a centre, and ratios a / sqrt(b^2 + g).
  scores <- matrix(stats::rnorm(3 * 200), 3)
  forms <- matrix(stats::rnorm(6 * 3), 6)
  centre <- c(0.5, -1, 0)
  shift <- stats::rnorm(6)
  a <- forms %*% (scores - centre) - shift
  limit <- c(1, 0.5, 2)
  beyond <- kestrium:::control_counts_of(scores, forms[1:3, ], centre, shift[1:3], limit, TRUE,
                                         "none")
  expect_identical(beyond, as.integer(colSums(abs(a[1:3, ]) > limit)))
  g <- c(1, 2, 0.5)
  ratio <- kestrium:::control_counts_of(scores, forms, centre, shift, limit, FALSE, "none",
                                        g = g)
  expect_identical(ratio, as.integer(colSums(a[1:3, ] / sqrt(a[4:6, ]^2 + g) < limit)))
  expect_identical(kestrium:::control_counts_of(scores[, 0L, drop = FALSE], forms, centre, shift,
                                                limit, FALSE, "none", g = g), integer())
})
