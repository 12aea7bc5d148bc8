# The package's one door into the native library.
#
# posterior_draws() makes `nsim` posterior draws of a sampler (sampler_for()) and
# hands each chunk of them, the probabilities Phi(Q) and the statistics Q,
# to `collect(prob, effect)` (for a profile's predictive draws also the new
# controls' scores, one column per draw: `collect(prob, effect, predicted)`;
# for a difference sampler with `upper`, the upper tails:
# `collect(prob, effect, upper)`; for a sampler with `sums`
# (summed_sampler()), also what the chunk's draws add up to:
# `collect(prob, effect, upper or NULL, sums)`, sums[1] = sum(prob) and,
# with upper tails, sums[2] = sum(upper), bit for bit; for a sampler with
# `tail_p`, drawn and summarised in one call, the moments of its p-value's
# tail: `collect(tail = c(n, mean, m2, below))`, unless the draws hold NaN
# and come as a summed sampler's). Arguments are assumed checked: the
# native code checks nothing.
#
# The draws are made in chunks of native calls, so that a long run can be
# interrupted between chunks and can show its progress. The native entry
# keeps no state and R's random stream simply continues from one call to the
# next, so the draws are those of one call with the same seed, bit for bit.

# The degrees of freedom of a draw's variance: for one task chi2(n - m - 1)
# (the standard prior, under which the Bayesian test reproduces the
# modified t-test); for two tasks the inverse-Wishart's, n - m under the
# standard prior and the proposals' n - m - 1 (calibrated) or n - m - 1.5
# (matching), with m covariates.
draw_df <- function(model, prior) {
  if (model$k == 1L) return(model$n - model$m - 1)
  model$n - model$m - prior_field(prior, "df_offset")
}

# Everything a native call needs for the case's scores `score` (in the
# frame) against the control model: see control_model().
sampler_for <- function(model, score, standardized = TRUE, prior = "standard") {
  list(k = model$k, prior = prior_code(prior), df = as.double(draw_df(model, prior)),
       standardized = as.integer(standardized), score = as.double(score),
       centre = as.double(model$centre), scale = as.double(model$scale),
       divisor = as.double(model$divisor))
}

# The sampler of a profile of k tasks: per draw Sigma from the
# inverse-Wishart(n - m + k - 2, S_res), whose degrees of freedom give
# each task's variance the one-task test's chi2(n - m - 1), and mu from
# N(centre, Sigma / divisor^2); the draw's statistic is the case's squared
# Mahalanobis distance from that population and its probability the
# share of the population farther out, 1 - pchisq(delta^2, k). With
# `predictive`, each draw also gives a new control's k scores from
# N(mu, Sigma), at the case's covariate values.
profile_sampler <- function(model, score, predictive = FALSE) {
  list(entry = "profile", k = model$k, df = as.double(model$n - model$m + model$k - 2),
       predictive = as.integer(predictive), score = as.double(score),
       centre = as.double(model$centre), scale = as.double(model$scale),
       divisor = as.double(model$divisor))
}

# One native call of `size` draws: the deficit entry for one task, the
# difference entry for two (with `upper`, the entry that also gives each
# draw's upper tail pnorm(Q, lower.tail = FALSE), from the same evaluation
# as Phi(Q)), the profile entry for a profile, the contrast entry for the
# deviations from the own mean. A sampler with `tail_p` (posterior_p())
# has the same draws made and summarised in the one call: the value is
# the moments of the p-value's tail, c(n, mean, m2, below), or where the
# draws hold NaN the draws themselves, as the summed entries give them.
native_call <- function(sampler, size) {
  # Values that are not finite go to the entries below, whose .C() refuses
  # them (or, for an infinite divisor, lets them through) as it does for
  # the draws alone.
  if (!is.null(sampler$tail_p) && all(is.finite(c(sampler$df, sampler$score, sampler$centre,
                                                   sampler$scale, sampler$divisor)))) {
    two <- sampler$k == 2L
    return(.Call("PosteriorP_Call", sampler$k, if (two) sampler$prior else 0L, sampler$df, size,
                 if (two) sampler$standardized else 0L, sampler$score, sampler$centre,
                 sampler$scale, sampler$divisor, as.integer(isTRUE(sampler$upper)),
                 sampler$tail_p, PACKAGE = "kestrium"))
  }
  if (identical(sampler$entry, "contrast")) {
    .C("ContrastBayes_C", as.integer(sampler$k), sampler$df, size, sampler$standardized,
       sampler$lower, sampler$score, sampler$centre, sampler$scale, sampler$divisor,
       sampler$unit, prob = double(size * sampler$k), effect = double(size * sampler$k),
       PACKAGE = "kestrium")
  } else if (identical(sampler$entry, "profile")) {
    .C("ProfileBayes_C", as.integer(sampler$k), sampler$df, size, sampler$predictive,
       sampler$score, sampler$centre, sampler$scale, sampler$divisor, prob = double(size),
       effect = double(size),
       predicted = double(if (sampler$predictive == 1L) size * sampler$k else 1L),
       PACKAGE = "kestrium")
  } else if (sampler$k == 1L) {
    if (isTRUE(sampler$sums)) {
      return(.C("DeficitBayesSums_C", sampler$df, size, sampler$score, sampler$centre,
                sampler$scale, sampler$divisor, prob = double(size), effect = double(size),
                sums = double(1), PACKAGE = "kestrium"))
    }
    .C("DeficitBayes_C", sampler$df, size, sampler$score, sampler$centre, sampler$scale, sampler$divisor,
       prob = double(size), effect = double(size), PACKAGE = "kestrium")
  } else {
    # An infinite divisor (a known mean, as in a contrast of two cases)
    # gives mu = centre exactly; .C lets it through only with NAOK.
    if (isTRUE(sampler$sums)) {
      both <- isTRUE(sampler$upper)
      .C("DiffBayesPosteriorSums_C", sampler$prior, sampler$df, size, sampler$standardized,
         sampler$score, sampler$centre, sampler$scale, sampler$divisor, as.integer(both),
         prob = double(size), upper = double(if (both) size else 1L), effect = double(size),
         sums = double(2), NAOK = is.infinite(sampler$divisor), PACKAGE = "kestrium")
    } else if (isTRUE(sampler$upper)) {
      .C("DiffBayesPosteriorTails_C", sampler$prior, sampler$df, size, sampler$standardized,
         sampler$score, sampler$centre, sampler$scale, sampler$divisor, prob = double(size),
         upper = double(size), effect = double(size), NAOK = is.infinite(sampler$divisor),
         PACKAGE = "kestrium")
    } else {
      .C("DiffBayesPosterior_C", sampler$prior, sampler$df, size, sampler$standardized,
         sampler$score, sampler$centre, sampler$scale, sampler$divisor, prob = double(size),
         effect = double(size), NAOK = is.infinite(sampler$divisor), PACKAGE = "kestrium")
    }
  }
}

posterior_draws <- function(sampler, nsim, collect, chunk = 50000L, progress = FALSE) {
  nsim <- as.integer(nsim)
  chunk <- max(1L, as.integer(chunk))

  starts <- seq.int(1L, nsim, by = chunk)
  bar <- if (progress && length(starts) > 1L) {
    utils::txtProgressBar(min = 0, max = nsim, style = 3, file = stderr())
  }
  if (!is.null(bar)) on.exit(close(bar), add = TRUE)

  # A caller's hook (the app's worker: progress, Stop, the time limit),
  # called before each chunk with the draws made so far; it may stop().
  hook <- getOption("kestrium.draws_hook")
  for (start in starts) {
    size <- min(chunk, nsim - start + 1L)
    if (!is.null(hook)) hook(start - 1L, nsim)
    out <- native_call(sampler, size)
    if (identical(sampler$predictive, 1L)) {
      collect(out$prob, out$effect, matrix(out$predicted, nrow = sampler$k))
    } else if (is.double(out)) {
      collect(tail = out)
    } else if (isTRUE(sampler$sums)) {
      collect(out$prob, out$effect, if (isTRUE(sampler$upper)) out$upper, out$sums)
    } else if (isTRUE(sampler$upper)) {
      collect(out$prob, out$effect, out$upper)
    } else {
      collect(out$prob, out$effect)
    }
    if (!is.null(bar)) utils::setTxtProgressBar(bar, start + size - 1L)
  }
  if (!is.null(hook)) hook(nsim, nsim)
  invisible(NULL)
}

# A collector that keeps every draw: a run made in one native call keeps
# that call's output as it is; a longer one's chunks are joined at the end.
# With k > 1 a chunk holds its draws task by task (k blocks), and so do the
# joined draws: task j's at (j - 1) nsim + 1, ..., j nsim. Upper tails
# handed with the draws are kept apart (upper(); NULL when none came), and
# so are the chunks' sums (a summed sampler's: sums(), a row per chunk of
# sum(prob) and sum(upper); NULL when none came).
keep_draws <- function(k = 1L) {
  probs <- list()
  effects <- list()
  uppers <- list()
  sums <- list()
  list(
    collect = function(p, q, u = NULL, s = NULL) {
      probs[[length(probs) + 1L]] <<- p
      effects[[length(effects) + 1L]] <<- q
      if (!is.null(u)) uppers[[length(uppers) + 1L]] <<- u
      if (!is.null(s)) sums[[length(sums) + 1L]] <<- s[1:2]
    },
    draws = function() list(prob = joined(probs, k), effect = joined(effects, k)),
    upper = function() if (length(uppers)) joined(uppers, k),
    sums = function() if (length(sums)) matrix(unlist(sums, use.names = FALSE), ncol = 2L, byrow = TRUE)
  )
}

# The chunks of a run joined in their order, task by task, by one copy at
# the end: a vector filled chunk by chunk through `<<-` is copied whole at
# each chunk.
joined <- function(chunks, k = 1L) {
  if (length(chunks) == 1L) return(chunks[[1L]])
  if (k == 1L) return(unlist(chunks, use.names = FALSE))
  sizes <- lengths(chunks) %/% k
  unlist(lapply(seq_len(k), function(j) {
    lapply(seq_along(chunks), function(c) chunks[[c]][(j - 1L) * sizes[c] + seq_len(sizes[c])])
  }), use.names = FALSE)
}

# One call of the summaries entry on `n` draws from the 0-based index
# `from` on: the moments of `prob` (`tails` bit 1) and of the upper tail of
# `effect` (bit 2), sort(effect)[ranks] for ranks in any order, and
# histogram `hist` (add_to_histogram()) with the draws added. The entry
# reads the draws where they are (.Call, no copy); what a call does not read
# may be a length-one stand-in; the histogram's grid must be finite. NULL
# where order statistics are asked of draws holding NA or NaN.
draw_summaries <- function(n, prob = 0, effect = 0, tails = 0L, ranks = integer(), hist = NULL,
                           from = 0L) {
  n <- as.integer(n)
  from <- as.integer(from)
  tails <- as.integer(tails)
  binned <- !is.null(hist)
  # (the entry reads from + n values of what it reads, unchecked)
  short_prob <- n > 0L && tails %% 2L == 1L && (!is.double(prob) || length(prob) < from + n)
  short_effect <- n > 0L && (tails %/% 2L %% 2L == 1L || length(ranks) > 0L || binned) &&
    (!is.double(effect) || length(effect) < from + n)
  if (short_prob || short_effect) {
    x <- if (short_prob) prob else effect
    stop("draw_summaries(): ", n, " draws from ", from, " asked of `",
         if (short_prob) "prob" else "effect", "`, a vector of ", length(x), call. = FALSE)
  }
  .Call("DrawSummaries_Call", n, from, as.double(prob), as.double(effect), tails,
        as.integer(ranks), if (binned) as.double(c(hist$lo, hist$width)) else double(),
        if (binned) as.double(hist$counts) else double(),
        if (binned) as.double(c(hist$below, hist$above)) else double(), PACKAGE = "kestrium")
}

# The adjusted number of unusual results of each predictive draw of a new
# control (src/difftest/counts.h): test i's statistic is the linear form
# a_i = sum_l forms[i, l] (scores_l - centre_l) - shift_i or, given `g`,
# the ratio a_i / sqrt(a_{P + i}^2 + g_i) of P tests' 2P forms; unusual at
# a step when below that step's threshold (with `beyond`, when |t_i| is
# beyond it); `thresholds` has a column per step of the adjustment
# (adjusted_levels()). One draw a column of `scores`, or with `rows` one a
# row. An integer count per draw.
control_counts_of <- function(scores, forms, centre, shift, thresholds, beyond, adjust,
                              rows = FALSE, g = NULL) {
  k <- length(centre)
  tests <- if (is.null(g)) length(shift) else length(g)
  stopifnot(is.double(scores), length(scores) %% max(k, 1L) == 0L,
            identical(dim(forms), c(length(shift), k)),
            is.null(g) || length(shift) == 2L * tests,
            length(thresholds) == tests * if (adjust == "none") 1L else tests)
  .Call("ControlCounts_Call", scores, as.double(forms), as.double(centre), as.double(shift),
        as.double(g), as.double(thresholds), as.integer(beyond), adjust_code[[adjust]],
        as.integer(rows), PACKAGE = "kestrium")
}
adjust_code <- c(none = 0L, holm = 1L, BH = 2L)
