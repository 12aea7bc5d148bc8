#' Strengths and weaknesses: each task against the patient's own mean
#'
#' Which of a patient's `k` tasks stand out from the patient's own level?
#' For each task the deviation of its score from the mean of the patient's
#' `k` scores (or, with `versus = "others"`, from the mean of the other `k -
#' 1`) is judged against the same deviation in healthy people: a deviation
#' on the deficit's side that few healthy people show is a relative
#' weakness.
#'
#' @section The deviation:
#' For task \eqn{j} the contrast is \eqn{c_j = e_j - 1/k} (the score minus
#' the mean of the \eqn{k} scores), or \eqn{c_j = e_j - 1/(k - 1)} on the
#' others (the score minus the mean of the other scores). The second is
#' \eqn{k/(k - 1)} times the first, so the two give the same p-values and
#' percentages; only the deviation's size differs.
#'
#' \describe{
#'   \item{Raw scores}{(`standardized = FALSE`, `method = "frequentist"`):
#'     exact, the modified t-test of the contrast,
#'     \deqn{t = \frac{c'x^* - c'\bar x}{\sqrt{c'Sc\,(n + 1)/n}}}
#'     on \eqn{n - 1} degrees of freedom (with \eqn{m} covariates the
#'     contrast of the residuals, \eqn{1 + h} for \eqn{(n + 1)/n} and
#'     \eqn{n - m - 1} degrees of freedom), with the effect size and the
#'     percentage of healthy people with a more extreme deviation and their
#'     noncentral-t intervals, as [deficit_test()] gives them.}
#'   \item{z-scores}{(each task standardised by the controls, the usual
#'     use; `method = "bayes"`): per draw \eqn{(\mu, \Sigma)} of the
#'     \eqn{k}-task posterior of [profile_test()], \eqn{z^* = D^{-1}(x^* -
#'     \mu)} with \eqn{D} the draw's SDs, \eqn{R = D^{-1} \Sigma D^{-1}},
#'     and the deviation \eqn{t = c'z^* / \sqrt{c'Rc}}; the draw's
#'     \eqn{\Phi(t)} (\eqn{\Phi(-t)} for a higher deficit) is the share of
#'     healthy people with a deviation further on the deficit's side. The
#'     p-value is the mean over the draws, the percentage its 100 times,
#'     with the credible interval from the draws' quantiles; the effect size
#'     is the sample's \eqn{c'\hat z / \sqrt{c'\hat R c}}, its interval the
#'     draws' quantiles of \eqn{t}. `method = "frequentist"` on z-scores is
#'     refused: the z-scores' deviation has no exact test.}
#'   \item{Raw scores, Bayesian}{the same draws with \eqn{D = I}; its
#'     p-value then equals the raw-score t-test's in expectation (the
#'     contrast's posterior predictive is that t).}
#' }
#'
#' @section The prior:
#' \eqn{\mu} is drawn from \eqn{N(\bar x, \Sigma / n)} (with covariates as
#' in [profile_test()]) and \eqn{\Sigma} from the inverse-Wishart with scale
#' the controls' sums of squares and products on
#' \itemize{
#'   \item \eqn{n - m + k - 2} degrees of freedom for raw scores, the
#'     profile's (and the battery's): each contrast's variance
#'     \eqn{c'\Sigma c} is then \eqn{c'Sc / \chi^2_{n - m - 1}}, so that the
#'     test equals the exact t-test in expectation;
#'   \item \eqn{n - m + k - 3.5} for z-scores. On \eqn{n + k - 2} the test
#'     calls 5.1 to 10.1\% of healthy cases' deviations abnormal at alpha =
#'     0.05, the more the fewer the controls (see Error rates); 1.5 degrees
#'     of freedom fewer hold the rate at 4.5 to 5.5\% over \eqn{k} = 3 to 8
#'     and \eqn{n} = 5 to 50 (2 fewer give 3.1 to 5.0\%, too few at small
#'     \eqn{n}). The offset was measured without covariates and is used
#'     with them unmeasured.
#' }
#'
#' @section Base rate:
#' `at_least`: the percentage of healthy people who, tested the same way,
#' would show at least as many abnormal deviations as the patient. Each of
#' `nsim` draws of the profile's posterior predictive (as [battery()]'s
#' `at_least`) gives a new control's `k` scores, made after the patient's
#' draws, whose deviations are judged by the plug-in criterion at `alpha`:
#' \eqn{c'\hat z / \sqrt{c'\hat R c\,(1 + h)}} (raw: \eqn{c'x / \sqrt{c'Sc\,(1
#' + h)}}) against the t quantile on \eqn{n - m - 1} degrees of freedom, with
#' the same adjustment.
#'
#' `pairs_at_least`: the same for the number of pairs of tasks whose
#' difference is abnormal (`pairs_abnormal`, two-sided at `alpha` with the
#' same adjustment over the \eqn{k (k - 1) / 2} pairs), judged for the
#' patient and for each new control by the revised standardized difference
#' test on z-scores without covariates ([dissociation()]'s frequentist
#' test), otherwise by the t of the difference over its SD
#' \eqn{\sqrt{c'Sc\,(1 + h)}}, \eqn{c = e_i - e_j} (exact for raw scores);
#' the same predictive draws serve both counts, and the pairs take no
#' draws of their own. The patient's pairs are in `pairs`.
#'
#' @section Error rates:
#' Measured by `data-raw/own-mean-errors.R` (`system.file("extdata",
#' "own-mean-errors.csv", package = "kestrium")`, with the rates at 2
#' degrees of freedom fewer too): the share of healthy cases' deviations
#' (the \eqn{k} tasks of each data set pooled) that the Bayesian test on
#' z-scores calls abnormal at alpha = 0.05, one-sided, equal correlations
#' r; 3,000 data sets of 1,000 draws per cell, standard errors 0.0012 to
#' 0.0029. At the profile's \eqn{n + k - 2} degrees of freedom and at the
#' \eqn{n + k - 3.5} used:
#'
#' \preformatted{
#'                      n + k - 2                n + k - 3.5
#'                n = 5  n = 10 n = 20 n = 50   n = 5  n = 10 n = 20 n = 50
#' r = 0.3  k = 3  0.093  0.069  0.056  0.051    0.049  0.054  0.050  0.048
#'          k = 5      -  0.064  0.060  0.051        -  0.046  0.053  0.049
#'          k = 8      -  0.062  0.056  0.053        -  0.045  0.049  0.051
#' r = 0.7  k = 3  0.101  0.072  0.058  0.053    0.053  0.055  0.051  0.050
#'          k = 5      -  0.069  0.058  0.053        -  0.051  0.050  0.050
#'          k = 8      -  0.067  0.059  0.052        -  0.051  0.052  0.049
#' r = 0.5  k = 5      -  0.067  0.057      -        -  0.050  0.050      -
#' }
#'
#' (The model needs n > k.) The raw-score t-test is exact.
#'
#' @inheritParams battery
#' @param versus `"mean"` (default): each task against the mean of all `k`
#'   scores; `"others"`: against the mean of the other `k - 1`.
#' @param standardized `TRUE` (default): z-scores, each task in the
#'   controls' SDs; `FALSE`: raw scores, in the tasks' own units.
#' @param method `"bayes"` (default) or `"frequentist"` (raw scores only).
#' @param ... `na.rm` (`TRUE` to drop controls with a missing value).
#' @return An object of class `c("own_mean_test", "kestrium_analysis")`:
#'   `tests` (each task's deviation as a test result, named by task),
#'   `p.values`, `p.adjusted`, `deviation` (the sample's deviations from the
#'   own mean, or from the others' mean, in z-score units or raw units),
#'   `abnormal` (the number of abnormal deviations), `at_least`,
#'   `at_least.se`, `at_least.upper`, `pairs` (a data frame, one row per
#'   pair: `task1`, `task2`, `p.value`, `p.adjusted`), `pairs_abnormal`,
#'   `pairs_at_least`, `pairs_at_least.se`, `pairs_at_least.upper`, `alpha`,
#'   `adjust`, `deficit`,
#'   `versus`, `standardized`, `method`, `nsim`, `conf.level`, `note`,
#'   `data.name`, `case` and `settings`. For a series, a data frame of class
#'   `c("own_mean_series", "kestrium_series", "data.frame")`.
#' @seealso [battery()], whose result holds the same table as `own_mean`;
#'   [own_mean_power()].
#' @examples
#' set.seed(1)
#' res <- own_mean_test(battery_patients["P2", 1:5], battery_controls[1:5], nsim = 5000)
#' res
#' plot(res)
#' own_mean_test(battery_patients["P2", 1:5], battery_controls[1:5], standardized = FALSE,
#'               method = "frequentist")
#' @export
own_mean_test <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                          covariates = NULL, deficit = "lower", versus = c("mean", "others"),
                          standardized = TRUE, method = c("bayes", "frequentist"), alpha = 0.05,
                          adjust = c("none", "holm", "BH"), conf.level = 0.95, nsim = 100000, ...,
                          progress = interactive(), tasks = NULL) {
  extra <- list(...)
  unknown <- setdiff(names(extra), "na.rm")
  if (length(unknown) || (length(extra) && is.null(names(extra)))) {
    stop(sprintf("own_mean_test() takes na.rm in `...`, not %s.",
                 if (length(unknown)) paste(unknown, collapse = ", ") else "unnamed values"),
         call. = FALSE)
  }
  settings <- own_mean_settings(method, deficit, versus, standardized, alpha, adjust, conf.level,
                                nsim, progress, covariates, isTRUE(extra$na.rm))
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  if (patient_table(case) || ((is.data.frame(case) || is.matrix(case)) && NROW(case) > 1L)) {
    patients <- read_patient_rows(case, controls, mean, settings$covariates, tasks, NULL)
    if (length(patients$rows) > 1L) {
      return(own_mean_series(patients, controls, mean, sd, r, n, settings))
    }
    case <- patients$rows[[1L]]
    if (is.null(tasks)) tasks <- patients$tasks
  } else if (is.null(tasks)) {
    tasks <- battery_tasks(names(case_values(case, "the person's scores on the tasks")),
                           controls, mean, settings$covariates)
  }
  warn_analysis_draws(settings)
  setup <- own_mean_setup(case, controls, mean, sd, r, n, settings, tasks)
  warn_case(setup)
  own_mean_one(setup, settings, data_name(setup, case_name, controls_name))
}

# The settings of an own-mean analysis: those of every analysis, with the
# contrast (`versus`), the scale (`standardized`), and the one refusal of
# the method: z-scores have no exact frequentist test.
own_mean_settings <- function(method, deficit, versus, standardized, alpha, adjust, conf.level,
                              nsim, progress, covariates = NULL, na.rm = FALSE) {
  versus <- match_choice(versus, "versus", c("mean", "others"),
                         "\"mean\" (each task against the mean of all the tasks) or \"others\" (against the mean of the other tasks)")
  standardized <- check_flag(standardized, "standardized")
  s <- analysis_settings(method, deficit, alpha, NULL, conf.level, nsim, progress, covariates,
                         na.rm, adjust = adjust, analysis = "own_mean")
  if (s$method == "frequentist" && standardized) {
    stop(paste0("The deviation of z-scores from their own mean has no exact frequentist test: ",
                "use method = \"bayes\" for z-scores, or standardized = FALSE for the exact ",
                "t-test of raw scores' deviations."), call. = FALSE)
  }
  # The base rate draws whatever the method.
  s$nsim <- check_whole(nsim, "nsim", 1, max_kept_draws)
  s$prior <- NULL
  s$bayes_difference <- FALSE
  s$draws <- TRUE
  s$versus <- versus
  s$standardized <- standardized
  s
}

# The degrees of freedom of Sigma's inverse-Wishart for the deviations. Raw
# scores: the profile's n - m + k - 2, under which each contrast's c' Sigma c
# is c' S c / chi2(n - m - 1) and the test is the exact t's in expectation.
# z-scores: 1.5 fewer, which data-raw/own-mean-errors.R found to hold the
# false-positive rate near alpha where n - m + k - 2 exceeds it (see
# ?own_mean_test, The prior).
own_mean_df_offset <- 1.5
own_mean_df <- function(n, k, m = 0L, standardized = TRUE) {
  n - m + k - 2 - if (standardized) own_mean_df_offset else 0
}

# The one reading: a battery's (the tasks testable from n >= m + 3), with
# the refusals of the deviations before any draw: three tasks or more, and
# for the posterior a residual covariance of full rank (n > k + m).
own_mean_setup <- function(case, controls, mean, sd, r, n, settings, tasks, reading = NULL) {
  if (is_norms(controls)) {
    stop_arg("controls", "a control sample or its summary statistics (published equations give no joint model of the tasks)",
             "published equations")
  }
  setup <- battery_setup(case, controls, mean, sd, r, n, settings, tasks, reading)
  k <- setup$k
  model <- setup$model
  if (k < 3L) {
    stop_arg("case", "the person's scores on at least three tasks (with two, each task's deviation from their mean is half their difference: use dissociation())",
             sprintf("%d task scores", k))
  }
  if (settings$method == "bayes" || settings$standardized) {
    if (model$n <= k + model$m || !positive_definite(stats::cov2cor(model$scale))) {
      what <- if (setup$summary) "n" else "controls"
      stop(sprintf(paste0("The posterior of %d tasks%s needs more than %d controls and a ",
                          "covariance of full rank (n > k%s); `%s` gives %d."), k,
                   if (model$m) sprintf(" with %d covariate%s", model$m, if (model$m > 1L) "s" else "") else "",
                   k + model$m, if (model$m) " + m" else "", what, model$n), call. = FALSE)
    }
  }
  setup
}

# The contrasts of k tasks, one per column: c_j = e_j - 1/k, or its k / (k -
# 1) multiple on the others.
own_mean_contrasts <- function(k, versus) {
  cm <- diag(k) - 1 / k
  if (versus == "others") cm * (k / (k - 1)) else cm
}

# The sample's deviations: per task the contrast of the case's weighted
# deviations d (z-scores, or raw units), its SD among healthy people
# sqrt(c' G S G c), S the residual covariance, and the standardized
# deviation.
own_mean_sample <- function(setup, settings) {
  model <- setup$model
  k <- setup$k
  S <- model$scale / model$df
  g <- if (settings$standardized) 1 / sqrt(diag(S)) else model$frame$unit
  d <- g * (setup$case - model$centre)
  cm <- own_mean_contrasts(k, settings$versus)
  GSG <- S * outer(g, g)
  deviation <- drop(crossprod(cm, d))
  spread <- sqrt(colSums(cm * (GSG %*% cm)))
  list(deviation = deviation, spread = spread, effect = deviation / spread, g = g)
}

# The sampler of the deviations: the profile's posterior, each draw's k
# deviations and their probabilities on each task's deficit side.
contrast_sampler <- function(model, score, standardized, deficit) {
  list(entry = "contrast", k = model$k,
       df = as.double(own_mean_df(model$n, model$k, model$m, standardized)),
       standardized = as.integer(standardized),
       lower = as.integer(deficit == "lower"), score = as.double(score),
       centre = as.double(model$centre), scale = as.double(model$scale),
       divisor = as.double(model$divisor), unit = as.double(model$frame$unit))
}

# nsim draws of the deviations: the probabilities and the deviations t, each
# nsim * k values, task j's draws at (j - 1) nsim + 1, ..., j nsim, as the
# native call gives them (keep_draws()).
contrast_draws <- function(sampler, nsim, progress = FALSE, chunk = contrast_chunk(sampler$k)) {
  kept <- keep_draws(sampler$k)
  long <- nsim * sampler$k^3 * seconds_per_proposal / 4 > 1
  posterior_draws(sampler, nsim, kept$collect, chunk = chunk, progress = progress && long)
  kept$draws()
}

# Draws per native call of the deviations: a draw's algebra grows as k^3,
# and the call's output as k per draw, about 16 MB of it at most.
contrast_chunk <- function(k) max(1000L, as.integer(ceiling(1e6 / k)))

# Each task's test of its deviation, as a one-task result: the modified t
# of the contrast for raw scores (frequentist), or the draws' summary.
own_mean_tests <- function(setup, settings, name, deficit, sample) {
  model <- setup$model
  k <- setup$k
  tasks <- setup$names
  alternative <- deficit_alternative(deficit)
  level <- settings$conf.level
  method <- own_mean_method(settings, setup$covariates)
  one <- function(j) {
    contrast <- list(n = model$n, m = model$m, k = 1L, centre = 0,
                     scale = sample$spread[j]^2 * model$df, h = model$h, divisor = model$divisor,
                     df = model$df, sd = sample$spread[j], r = NA_real_,
                     frame = list(origin = 0, unit = 1))
    test_description(contrast, sample$deviation[j], "t", alternative[[j]], level,
                     label = tasks[j], data.name = name, covariates = setup$covariates,
                     case = list(n = model$n, tasks = tasks[j]))
  }
  if (settings$method == "frequentist") {
    tests <- lapply(seq_len(k), function(j) {
      t <- run_test(one(j))
      t$method <- method
      t
    })
    return(stats::setNames(tests, tasks))
  }
  sampler <- contrast_sampler(model, setup$case, settings$standardized, deficit)
  draws <- contrast_draws(sampler, settings$nsim, settings$progress)
  nsim <- settings$nsim
  probs <- c((1 - level) / 2, (1 + level) / 2)
  tests <- lapply(seq_len(k), function(j) {
    # Task j's draws are the block from (j - 1) nsim, summarised in place.
    from <- (j - 1L) * nsim
    m <- draw_summaries(nsim, prob = draws$prob, tails = 1L, from = from)$moments
    p <- m[[1L]]
    mc_se <- if (nsim > 1L) sqrt(m[[2L]] / (nsim - 1) / nsim) else NA_real_
    effect_int <- draw_quantiles(draws$effect, probs, from = from, n = nsim)
    below <- deficit[[j]] == "lower"
    percent_int <- if (below) 100 * stats::pnorm(effect_int) else
      rev(100 * stats::pnorm(effect_int, lower.tail = FALSE))
    res <- test_result(one(j), "deficit_test", statistic = c("effect size" = sample$effect[j]),
                       parameter = c(n = model$n), p.value = p,
                       estimate = c("effect size" = sample$effect[[j]], "% more extreme" = 100 * p),
                       conf.int = percent_int, effect.int = effect_int,
                       more.extreme = if (below) "below" else "above", mc.se = mc_se,
                       nsim = nsim, test_code = "bayes")
    res$method <- method
    res$effective <- if (mc_se > 0) p * (1 - p) / mc_se^2 else NA_real_
    res
  })
  stats::setNames(tests, tasks)
}

own_mean_method <- function(settings, covariates) {
  sprintf("%s of each task's deviation from the %s (%s%s)",
          if (settings$method == "bayes") "Bayesian test" else "Modified t-test",
          if (settings$versus == "mean") "mean of all the tasks" else "mean of the other tasks",
          if (settings$standardized) "z-scores" else "raw scores",
          if (length(covariates)) paste(", conditional on", paste(covariates, collapse = " and ")) else "")
}

# The counts of abnormal deviations and of abnormal pair differences of new
# controls, one per column of `scores` (in the frame), by the plug-in
# criteria at alpha with the adjustment: a deviation when its contrast of
# the weighted scores over its SD sqrt(c' G S G c (1 + h)), oriented by
# `deficit`, lies below qt(level, n - m - 1); a pair when |d_i - d_j| lies
# beyond pair_thresholds(). Each from one product M (scores - centre), M's
# rows the oriented, scaled contrasts or the pairs' differences, with the
# weights G in its columns.
control_counts <- function(setup, settings, deficit, sample) {
  model <- setup$model
  k <- setup$k
  alpha <- settings$alpha
  adjust <- settings$adjust
  pairs <- task_pairs(k)
  npairs <- ncol(pairs)
  sign <- ifelse(deficit == "lower", 1, -1)
  deviations <- t(own_mean_contrasts(k, settings$versus)) *
    (sign / (sample$spread * sqrt(1 + model$h)))
  differences <- matrix(0, npairs, k)
  differences[cbind(seq_len(npairs), pairs[1L, ])] <- 1
  differences[cbind(seq_len(npairs), pairs[2L, ])] <- -1
  weigh <- function(M) M * rep(sample$g, each = nrow(M))
  Md <- weigh(deviations)
  Mp <- weigh(differences)
  shift_d <- drop(Md %*% model$centre)
  shift_p <- drop(Mp %*% model$centre)
  # Each step's thresholds: of the deviations with the centre's shift
  # folded in, of the pairs' distances from theirs.
  below <- outer(shift_d, stats::qt(adjusted_levels(alpha, adjust, k), model$df), "+")
  beyond <- vapply(adjusted_levels(alpha, adjust, npairs),
                   function(l) pair_thresholds(setup, settings, l), double(npairs))
  zero <- double(k)
  function(scores) {
    list(deviations = control_counts_of(scores, Md, zero, zero, below, FALSE, adjust),
         pairs = control_counts_of(scores, Mp, zero, shift_p, beyond, TRUE, adjust))
  }
}

# The two-sided p-values of the differences of every pair of tasks (rows, in
# task_pairs() order) for each column of `d`, deviations from the centre in
# the weights of `sample` (z-scores or raw units): for z-scores without
# covariates the revised standardized difference test (rsdt()), otherwise
# the t of the difference d_i - d_j over its SD sqrt(c' G S G c (1 + h)) on
# n - m - 1 degrees of freedom (exact for raw scores).
pair_p_values <- function(d, setup, settings) {
  model <- setup$model
  pairs <- task_pairs(setup$k)
  diff <- d[pairs[1L, ], , drop = FALSE] - d[pairs[2L, ], , drop = FALSE]
  if (settings$standardized && model$m == 0L) {
    n <- model$n
    r <- stats::cov2cor(model$scale)[t(pairs)]
    A <- (1 + r) * (1 - r^2)
    B <- (1 - r) * (4 * (n - 1)^2 + 4 * (1 + r) * (n - 1) + (1 + r) * (5 + r))
    C <- -2 * n * (n - 1)^2 * diff^2 / (n + 1)
    t <- sign(diff) * sqrt(2 * abs(C) / (B + sqrt(B^2 - 4 * A * C)))
    return(2 * stats::pt(-abs(t), n - 1))
  }
  S <- model$scale / model$df
  g <- if (settings$standardized) 1 / sqrt(diag(S)) else model$frame$unit
  GSG <- S * outer(g, g)
  spread <- sqrt((GSG[cbind(pairs[1L, ], pairs[1L, ])] + GSG[cbind(pairs[2L, ], pairs[2L, ])] -
                    2 * GSG[t(pairs)]) * (1 + model$h))
  2 * stats::pt(-abs(diff / spread), model$df)
}

# The |d_i - d_j| beyond which pair_p_values() is below `level`, per pair:
# for the t over its SD, qt(1 - level / 2, df) SDs; for the revised
# standardized difference test, whose t^2 = 2 c u / (B + sqrt(B^2 + 4 A c
# u)) at u = (d_i - d_j)^2, c = 2 n (n - 1)^2 / (n + 1), rises with u, the
# u where t = tau: u = tau^2 (tau^2 A + B) / c.
pair_thresholds <- function(setup, settings, level) {
  model <- setup$model
  pairs <- task_pairs(setup$k)
  if (settings$standardized && model$m == 0L) {
    n <- model$n
    tau <- stats::qt(1 - level / 2, n - 1)
    r <- stats::cov2cor(model$scale)[t(pairs)]
    A <- (1 + r) * (1 - r^2)
    B <- (1 - r) * (4 * (n - 1)^2 + 4 * (1 + r) * (n - 1) + (1 + r) * (5 + r))
    return(sqrt(tau^2 * (tau^2 * A + B) / (2 * n * (n - 1)^2 / (n + 1))))
  }
  S <- model$scale / model$df
  g <- if (settings$standardized) 1 / sqrt(diag(S)) else model$frame$unit
  GSG <- S * outer(g, g)
  spread <- sqrt((GSG[cbind(pairs[1L, ], pairs[1L, ])] + GSG[cbind(pairs[2L, ], pairs[2L, ])] -
                    2 * GSG[t(pairs)]) * (1 + model$h))
  stats::qt(1 - level / 2, model$df) * spread
}

# One patient's analysis: the deviations' tests, the adjustment, the pairs'
# differences (closed form), then the base rates' predictive draws (after
# the tests' draws): one draw of a new control serves both counts.
own_mean_one <- function(setup, settings, name, detail = c("result", "p")) {
  detail <- match.arg(detail)
  k <- setup$k
  tasks <- setup$names
  deficit <- match_deficit(check_deficit(settings$deficit, k), tasks, setup$case_names)
  sample <- own_mean_sample(setup, settings)
  tests <- own_mean_tests(setup, settings, name, deficit, sample)
  p <- vapply(tests, function(t) t$p.value, double(1))
  p_adj <- stats::p.adjust(p, settings$adjust)
  alpha <- settings$alpha
  abnormal <- sum(p_adj < alpha)
  model <- setup$model
  pairs <- task_pairs(k)
  counts <- control_counts(setup, settings, deficit, sample)
  pair_p <- pair_p_values(matrix((setup$case - model$centre) * sample$g, k), setup, settings)
  pairs_abnormal <- as.integer(counts(matrix(setup$case, k))$pairs)
  share <- list(estimate = NA_real_, se = NA_real_, upper = NA_real_)
  pair_share <- share
  note <- NULL
  if (model$n - model$m - 1 > k && positive_definite(stats::cov2cor(model$scale))) {
    hits <- 0
    pair_hits <- 0
    sampler <- profile_sampler(model, setup$case, predictive = TRUE)
    posterior_draws(sampler, settings$nsim, function(p, q, predicted) {
      n <- counts(predicted)
      hits <<- hits + sum(n$deviations >= abnormal)
      pair_hits <<- pair_hits + sum(n$pairs >= pairs_abnormal)
    }, chunk = profile_chunk(k))
    share <- draw_share(hits, settings$nsim)
    pair_share <- draw_share(pair_hits, settings$nsim)
  } else {
    note <- sprintf(paste0("The share of healthy people with as many abnormal deviations needs ",
                           "the predictive draws of the profile, more than %d controls; with %d ",
                           "it is left out."), k + model$m + 1L, model$n)
  }
  decisions <- join_decisions(
    decisions_of(tests, settings$nsim, p_adj),
    if (!is.na(share$estimate)) {
      list(what = "at_least", p = share$estimate, judged = share$estimate, mc.se = share$se,
           effective = settings$nsim * share$estimate, nsim = settings$nsim)
    })
  warn_decisions(decisions, alpha)
  effect <- vapply(tests, function(t) t$estimate[["effect size"]], double(1))
  if (detail == "p") {
    return(list(p.adjusted = p_adj, effect = effect, abnormal = abnormal,
                at_least = 100 * share$estimate, at_least.se = 100 * share$se,
                pairs_abnormal = pairs_abnormal, pairs_at_least = 100 * pair_share$estimate))
  }
  tests <- lapply(tests, function(t) {
    t$effective <- NULL
    t
  })
  structure(list(
    tests = tests, p.values = p, p.adjusted = p_adj,
    deviation = stats::setNames(sample$deviation, tasks), effect = effect,
    abnormal = abnormal, at_least = 100 * share$estimate, at_least.se = 100 * share$se,
    at_least.upper = 100 * share$upper,
    pairs = data.frame(task1 = tasks[pairs[1L, ]], task2 = tasks[pairs[2L, ]],
                       p.value = drop(pair_p), p.adjusted = stats::p.adjust(drop(pair_p), settings$adjust),
                       stringsAsFactors = FALSE),
    pairs_abnormal = pairs_abnormal, pairs_at_least = 100 * pair_share$estimate,
    pairs_at_least.se = 100 * pair_share$se, pairs_at_least.upper = 100 * pair_share$upper,
    alpha = alpha, adjust = settings$adjust,
    deficit = deficit, versus = settings$versus, standardized = settings$standardized,
    method = own_mean_method(settings, setup$covariates), nsim = settings$nsim,
    conf.level = settings$conf.level, note = note, data.name = name,
    case = c(case_summary(setup), list(tasks = tasks)),
    settings = c(settings_record(settings, deficit, TRUE),
                 list(versus = settings$versus, standardized = settings$standardized))
  ), class = c("own_mean_test", "kestrium_analysis"))
}

# ---- A patient series ----------------------------------------------------------

own_mean_series <- function(patients, controls, mean, sd, r, n, settings) {
  quiet <- settings
  quiet$progress <- FALSE
  tasks <- patients$tasks
  run <- run_series(patients,
                    read = function(row) {
                      own_mean_setup(row, controls, mean, sd, r, n, settings, tasks)$reading
                    },
                    analyse = function(row, reading) {
                      setup <- own_mean_setup(row, controls, mean, sd, r, n, quiet, tasks,
                                              reading = reading)
                      warn_case(setup)
                      x <- own_mean_one(setup, quiet, "", detail = "p")
                      c(stats::setNames(as.list(unname(x$p.adjusted)), paste0("p_", tasks)),
                        stats::setNames(as.list(unname(x$effect)), paste0("effect_", tasks)),
                        list(abnormal = x$abnormal, at_least = x$at_least,
                             at_least.se = x$at_least.se, pairs_abnormal = x$pairs_abnormal,
                             pairs_at_least = x$pairs_at_least))
                    }, settings$progress)
  form <- run$rows[[which(is.na(run$reasons))[1L]]]
  columns <- lapply(stats::setNames(names(form), names(form)), function(nm) {
    unlist(lapply(run$rows, function(x) if (is.null(x[[nm]])) NA_real_ else x[[nm]]),
           use.names = FALSE)
  })
  table <- data.frame(columns, row.names = run$ids, check.names = FALSE)
  deficit <- match_deficit(check_deficit(settings$deficit, length(tasks)), tasks)
  structure(table, class = c("own_mean_series", "kestrium_series", "data.frame"),
            method = settings$method, alpha = settings$alpha, adjust = settings$adjust,
            nsim = settings$nsim, covariates = settings$covariates, reasons = run$reasons,
            tasks = tasks, versus = settings$versus, standardized = settings$standardized,
            settings = settings_record(settings, deficit, TRUE),
            controls = series_controls_of(controls, mean, sd, r, n, tasks, settings$covariates))
}

# ---- Reading the deviations ------------------------------------------------------

own_mean_table <- function(x) {
  out <- shown_table(x)
  tasks <- names(x$tests)
  out$Test <- sprintf("%s: %s", tasks, ifelse(x$deficit[tasks] == "lower",
                                              "below the own mean", "above the own mean"))
  out$p <- sprintf("%s (one-sided)", out$p)
  names(out)[4L] <- sprintf("%% of healthy people with a more extreme deviation (%s%% interval)",
                            format(100 * x$conf.level))
  out$Deviation <- format_number(unname(x$deviation))
  out <- out[c(1L, 5L, 2L, 3L, 4L)]
  if (x$adjust != "none") out[["p adjusted"]] <- format_p_number(unname(x$p.adjusted))
  out[[sprintf("Below alpha = %s", format(x$alpha))]] <-
    ifelse(unname(x$p.adjusted) < x$alpha, "yes", "no")
  rownames(out) <- NULL
  out
}

# The battery's own-mean table as its view shows it.
battery_own_mean_table <- function(x) {
  om <- x$own_mean
  level <- format(100 * x$conf.level)
  out <- data.frame(Task = om$task, Deviation = format_number(om$deviation),
                    p = format_p_number(if (x$adjust == "none") om$p.value else om$p.adjusted),
                    stringsAsFactors = FALSE)
  if (x$adjust != "none") names(out)[3L] <- "p adjusted"
  out[[sprintf("%% of healthy people more extreme (%s%% interval)", level)]] <-
    sprintf("%s (%s)", format_percent(om$percent),
            mapply(function(a, b) format_interval(c(a, b), format_percent), om$percent.lower,
                   om$percent.upper))
  out$Abnormal <- ifelse(om$abnormal, "yes", "no")
  out
}

own_mean_against <- function(versus) {
  if (versus == "mean") "the patient's own mean of the tasks" else "the mean of the patient's other tasks"
}

own_mean_answer <- function(x) {
  tasks <- names(x$tests)
  which <- tasks[x$p.adjusted < x$alpha]
  found <- if (!length(which)) {
    sprintf("No task deviates abnormally from %s at alpha = %s.", own_mean_against(x$versus),
            format(x$alpha))
  } else {
    sprintf("Abnormal deviation from %s on %s at alpha = %s%s.", own_mean_against(x$versus),
            paste(sprintf("%s (p %s)", which, vapply(x$p.adjusted[which], format_p_text, "")),
                  collapse = ", "),
            format(x$alpha), if (x$adjust == "none") "" else paste0(", ", adjust_text[[x$adjust]]))
  }
  if (is.na(x$at_least)) return(found)
  share <- if (is.na(x$at_least.upper)) {
    sprintf("an estimated %s (Monte Carlo SE %s)", format_percent(x$at_least),
            format_percent(x$at_least.se))
  } else {
    sprintf("fewer than %s (none of %s draws; a 95%% upper bound)",
            format_percent(x$at_least.upper), format_count(x$nsim))
  }
  out <- sprintf("%s Of healthy people tested the same way, %s would show at least %d abnormal deviation%s.",
                 found, share, x$abnormal, if (x$abnormal == 1L) "" else "s")
  if (is.null(x$pairs_abnormal) || is.na(x$pairs_at_least)) return(out)
  pair_share <- if (is.na(x$pairs_at_least.upper)) {
    sprintf("an estimated %s (Monte Carlo SE %s)", format_percent(x$pairs_at_least),
            format_percent(x$pairs_at_least.se))
  } else {
    sprintf("fewer than %s (a 95%% upper bound)", format_percent(x$pairs_at_least.upper))
  }
  sprintf("%s Pairs of tasks whose difference is abnormal: %d of %d; %s of healthy people would show at least as many.",
          out, x$pairs_abnormal, nrow(x$pairs), pair_share)
}

own_mean_sentence <- function(x, s, digits = 3L) {
  level <- format(100 * x$conf.level)
  first <- sprintf(paste0("Each of the patient's %d scores (%s) was compared with %s, against ",
                          "the same deviation in %d controls, by the %s (one-sided, %s%s)."),
                   length(x$tests), if (x$standardized) "as z-scores" else "raw scores",
                   own_mean_against(x$versus), as.integer(x$case$n),
                   if (identical(s$method, "bayes")) "Bayesian test" else "modified t-test of the contrast",
                   adjust_text[[x$adjust]],
                   if (identical(s$method, "bayes")) sprintf(", %s Monte Carlo draws", format_count(x$nsim)) else "")
  each <- vapply(names(x$tests), function(task) {
    t <- x$tests[[task]]
    sprintf("%s: deviation %s, effect size %s (%s%% interval %s), %s of healthy people more extreme (%s), p %s",
            task, num(x$deviation[[task]], digits), num(t$estimate[["effect size"]], digits), level,
            format_interval(t$effect.int, function(v) num(v, digits)),
            format_percent(t$estimate[["% more extreme"]]),
            format_interval(t$conf.int, format_percent), format_p_text(x$p.adjusted[[task]]))
  }, "")
  paste(first, paste0(paste(each, collapse = "; "), "."), own_mean_answer(x))
}

view_own_mean <- function(x, s, digits) {
  tasks <- names(x$tests)
  new_view(title = sprintf("Deviations from the own mean, %d tasks (%s, %s)", length(tasks),
                           method_label(s), adjust_text[[x$adjust]]),
           data = x$data.name, header = paste("method:", x$method), answer = own_mean_answer(x),
           lead = paste("Each score's deviation from", own_mean_against(x$versus),
                        "is judged against the same deviation in healthy people."),
           notes = x$note, table = own_mean_table(x), panels = list(function() plot(x)),
           sentence = own_mean_sentence(x, s, digits), controls = controls_of(x$case, tasks),
           tasks = tasks)
}

view_own_mean_series <- function(x, s) {
  tasks <- attr(x, "tasks")
  reasons <- attr(x, "reasons")
  gone <- which(!is.na(reasons))
  shown <- data.frame(patient = rownames(x), check.names = FALSE, stringsAsFactors = FALSE)
  for (t in tasks) shown[[paste("p", t)]] <- format_p_number(x[[paste0("p_", t)]])
  shown$abnormal <- x$abnormal
  shown[["at least (%)"]] <- ifelse(is.na(x$at_least), "", format_percent(x$at_least))
  new_view(title = sprintf("Deviations from the own mean in %d patients (%s, %s, alpha = %s)",
                           nrow(x), method_label(s), adjust_text[[s$adjust]], format(s$alpha)),
           answer = sprintf("%d patients: %d with at least one abnormal deviation.", nrow(x),
                            sum(x$abnormal > 0, na.rm = TRUE)),
           notes = if (length(gone)) sprintf("%s: not analysed, %s.", rownames(x)[gone], reasons[gone]),
           table = shown, panels = list(function() plot(x)),
           sentence = vapply(seq_len(nrow(x)), function(i) {
             if (!is.na(reasons[i])) {
               return(sprintf("Patient %s: not analysed, %s.", rownames(x)[i], reasons[i]))
             }
             sprintf("Patient %s: %d abnormal deviation%s from the own mean%s.", rownames(x)[i],
                     x$abnormal[i], if (x$abnormal[i] == 1L) "" else "s",
                     if (is.na(x$at_least[i])) "" else
                       sprintf("; %s of healthy people would show at least as many",
                               format_percent(x$at_least[i])))
           }, ""), tasks = tasks)
}

own_mean_error_sentence <- function(s) {
  rows <- measurement("own-mean-errors.csv")
  rows <- rows[rows$df_offset == own_mean_df_offset, , drop = FALSE]
  if (isFALSE(s$standardized)) {
    return(paste("The t-test of raw scores' deviations is exact: for a healthy person it calls a",
                 "deviation abnormal in a share alpha of cases."))
  }
  sprintf(paste0("For a healthy person the Bayesian test on z-scores calls a deviation from the ",
                 "own mean abnormal in %s of simulated cases (k = %s, n = %s, correlations %s, ",
                 "alpha = %s; %s; see ?own_mean_test, Error rates)."),
          rate_range(rows$rate), value_list(rows$k), value_range(rows$n), value_list(rows$r),
          format(measured_alpha), measured_size(rows, "reps"))
}

#' @export
print.own_mean_test <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
print.own_mean_series <- function(x, ...) {
  print_view(result_view(x))
  invisible(x)
}

#' @export
confint.own_mean_test <- function(object, parm = c("percent", "effect"), level = object$conf.level,
                                  ...) {
  parm <- match.arg(parm)
  task_intervals(object, parm, level, "own_mean_test")
}

#' @export
confint.own_mean_series <- function(object, parm, level, ...) {
  not_applicable(object, "confint", "a series keeps only the p-values; run own_mean_test() on one patient's row")
}

#' Plot the deviations from the own mean
#'
#' Each task's standardized deviation from the patient's own mean (in SDs
#' of healthy people's deviations) with its interval, abnormal ones marked.
#'
#' @param x A result of [own_mean_test()].
#' @param main Title.
#' @param ... Further graphical arguments for [graphics::plot()].
#' @return `x`, invisibly.
#' @export
plot.own_mean_test <- function(x, main = "Deviation of each task from the own mean", ...) {
  tasks <- names(x$tests)
  k <- length(tasks)
  est <- vapply(x$tests, function(t) t$estimate[["effect size"]], double(1))
  lim <- vapply(x$tests, function(t) as.double(t$effect.int), double(2))
  unusual <- x$p.adjusted < x$alpha
  graphics::plot(NA, xlim = c(0.5, k + 0.5), ylim = range(c(lim, est, 0), finite = TRUE),
                 xaxt = "n", xlab = "", ylab = "Deviation (SDs of healthy people's deviations)",
                 main = main, ...)
  graphics::axis(1L, at = seq_len(k), labels = tasks)
  graphics::abline(h = 0, col = "grey70", lty = 2)
  graphics::segments(seq_len(k), lim[1L, ], seq_len(k), lim[2L, ], lwd = 2, col = "grey50")
  graphics::points(seq_len(k), est, pch = 19, col = ifelse(unusual, "firebrick", "black"))
  graphics::legend("topright", bty = "n", cex = 0.8, pch = c(19, 19, NA), lty = c(NA, NA, 1),
                   lwd = c(NA, NA, 2), col = c("black", "firebrick", "grey50"),
                   legend = c("deviation", "abnormal deviation",
                              sprintf("%s%% interval", format(100 * x$conf.level))))
  invisible(x)
}

#' @export
plot.own_mean_series <- function(x, main = "Abnormal deviations per patient", ...) {
  graphics::barplot(stats::setNames(x$abnormal, rownames(x)), main = main,
                    ylab = "Abnormal deviations", ...)
  invisible(x)
}
