#' Power of the test of a deviation from the own mean
#'
#' The power of [own_mean_test()]'s exact test on raw scores for a task
#' whose true deviation from the patient's own mean is `delta` SDs of
#' healthy people's deviations, or the smallest number of controls for a
#' power. Exact, in closed form: given the controls, \eqn{c'x^* - c'\bar
#' x} is normal with mean \eqn{\delta \sigma_c} and variance
#' \eqn{\sigma_c^2 (1 + h)}, \eqn{\sigma_c^2 = c'\Sigma c}, and \eqn{c'Sc /
#' \sigma_c^2} is \eqn{\chi^2_{df} / df}, so the contrast's t is noncentral
#' t on \eqn{df = n - m - 1} degrees of freedom with noncentrality
#' \eqn{\delta / \sqrt{1 + h}}, \eqn{h = 1/n} (the covariates at the
#' controls' means).
#'
#' The Bayesian test on z-scores (`method = "bayes"`) has no closed form
#' and is simulated on the package's simulation engine: each of `nsim` data
#' sets is a sample of `n` controls from \eqn{k} standard normal tasks with
#' equal correlations `r` and a patient whose first task's true deviation
#' from the own mean is `delta` SDs of healthy people's deviations (the
#' patient's mean moved along \eqn{c_1}), tested by [own_mean_test()]'s
#' draws (`draws` of them); the power is the share with p below alpha, with
#' its binomial Monte Carlo standard error. `delta = 0` gives the
#' false-positive rate.
#'
#' @param delta The true deviation, in SDs of healthy people's deviations
#'   (negative for a weakness).
#' @param n The number of controls; several give a power curve.
#' @param power The power wanted (in place of `n`): the smallest `n` is
#'   returned.
#' @param covariates The number of covariates, `m`.
#' @param alpha The significance level.
#' @param alternative `"less"` (default: a weakness), `"greater"` or
#'   `"two.sided"` (the simulated test: `"less"` or `"greater"`).
#' @param method `"t"` (default: the exact test of raw scores, closed form)
#'   or `"bayes"` (the Bayesian test of z-scores, by simulation).
#' @param k,r The number of tasks and their correlation, for `"bayes"`.
#' @param nsim,draws For `"bayes"`: the simulated data sets and the draws of
#'   each test.
#' @param progress `TRUE` to report the simulation's progress.
#' @return An object of class `c("own_mean_power", "kestrium_power",
#'   "power.htest")` with `n`, `case` (`delta`), `power`, `alpha`,
#'   `alternative` and `note`. Several `n` give a power curve.
#' @seealso [own_mean_test()], [change_power()].
#' @examples
#' own_mean_power(-2, n = 20)
#' own_mean_power(-2, power = 0.5)
#' @export
own_mean_power <- function(delta, n = NULL, power = NULL, covariates = 0, alpha = 0.05,
                           alternative = c("less", "greater", "two.sided"),
                           method = c("t", "bayes"), k = 3, r = 0.5, nsim = 1000, draws = 1000,
                           progress = interactive()) {
  alternative <- match_alternative(alternative, c("less", "greater", "two.sided"))
  method <- match_choice(method, "method", c("t", "bayes"),
                         "\"t\" for the exact test of raw scores or \"bayes\" for the Bayesian test of z-scores")
  delta <- check_numbers(delta, "delta", "the true deviation, a finite number of SDs")
  if (length(delta) != 1L) stop_arg("delta", "a single number of SDs", describe(delta))
  m <- check_whole(covariates, "covariates", 0)
  alpha <- check_probability(alpha, "alpha")
  if (is.null(n) == is.null(power)) {
    stop("Give exactly one of `n` (the number of controls, for the power) and ",
         "`power` (the power wanted, for the number of controls).", call. = FALSE)
  }
  fewest <- m + 3L
  if (method == "bayes") {
    return(own_mean_bayes_power(delta, n, power, m, alpha, alternative, k, r, nsim, draws,
                                progress))
  }
  if (!is.null(power)) {
    power <- check_probability(power, "power")
    for (size in seq.int(fewest, 2001L)) {
      if (own_mean_t_power(delta, size, m, alpha, alternative) >= power) {
        return(own_mean_power_result(delta, size, m, alpha, alternative, power))
      }
    }
    stop(sprintf(paste0("No n up to 2,000 gives power %s for a true deviation of %s SDs ",
                        "(alpha = %s): a deviation this small is within what healthy people show."),
                 format(power), format(delta), format(alpha)), call. = FALSE)
  }
  n <- check_sizes(n, "n", fewest)
  results <- lapply(n, function(size) own_mean_power_result(delta, size, m, alpha, alternative))
  if (length(results) == 1L) return(results[[1L]])
  power_curve(results, label = delta, what = results[[1L]]$method,
              title = "Deviation from the own mean, t-test", alpha = alpha)
}

# The contrast t's power: noncentral t on n - m - 1 degrees of freedom with
# noncentrality delta / sqrt(1 + 1/n).
own_mean_t_power <- function(delta, n, m, alpha, alternative) {
  df <- n - m - 1
  ncp <- delta / sqrt(1 + 1 / n)
  below <- function(a) noncentral_t_prob(stats::qt(a, df), df, ncp)
  above <- function(a) {
    noncentral_t_prob(stats::qt(a, df, lower.tail = FALSE), df, ncp, lower.tail = FALSE)
  }
  switch(alternative, less = below(alpha), greater = above(alpha),
         two.sided = below(alpha / 2) + above(alpha / 2))
}

own_mean_power_result <- function(delta, n, m, alpha, alternative, target = NULL) {
  note <- "closed form: the contrast's t is a noncentral t"
  if (!is.null(target)) {
    note <- paste0("n is the smallest number of controls whose power reaches ", format(target),
                   "; ", note)
  }
  structure(list(
    n = as.integer(n), case = delta, alpha = alpha, alternative = alternative,
    power = own_mean_t_power(delta, n, m, alpha, alternative), mc.se = 0, target = target,
    method = "Power of the t-test of a deviation from the own mean (raw scores)",
    note = note, test = "t"
  ), class = c("own_mean_power", "kestrium_power", "power.htest"))
}

# The Bayesian z-score test's power by simulation (see ?own_mean_power).
own_mean_bayes_power <- function(delta, n, power, m, alpha, alternative, k, r, nsim, draws,
                                 progress) {
  if (!is.null(power)) {
    stop("The Bayesian test's power is simulated: give `n` (several for a power curve) instead of `power`.",
         call. = FALSE)
  }
  if (m > 0L) stop_arg("covariates", "0 for the simulated test", format(m))
  if (alternative == "two.sided") {
    stop_arg("alternative", "\"less\" or \"greater\" for the simulated test", "\"two.sided\"")
  }
  k <- check_whole(k, "k", 3, 30)
  if (!is.numeric(r) || length(r) != 1L || is.na(r) || r <= -1 / (k - 1) || r >= 1) {
    stop_arg("r", sprintf("the tasks' correlation, between %s and 1", format(-1 / (k - 1))),
             describe(r))
  }
  nsim <- check_whole(nsim, "nsim", 1)
  draws <- check_whole(draws, "draws", 1)
  progress <- check_flag(progress, "progress")
  n <- check_sizes(n, "n", k + 1L)
  results <- with_optional_progress(progress, {
    step <- if (progress) progressr::progressor(steps = nsim * length(n))
    lapply(n, function(size) {
      p <- simulate_on_future(nsim, function(i) {
        simulated_own_mean_p(delta, size, k, r, alternative, draws)
      }, double(1), step)
      hit <- mean(p < alpha)
      structure(list(
        n = as.integer(size), case = delta, alpha = alpha, alternative = alternative,
        power = hit, mc.se = binomial_se(hit, nsim), nsim = nsim, draws = draws, p.values = p,
        method = sprintf("Power of the Bayesian test of a deviation from the own mean (z-scores, %d tasks, r = %s)",
                         k, format(r)),
        note = paste0(if (delta == 0) "delta = 0: power is the false-positive rate; " else "",
                      "by simulation of ", format_count(nsim), " data sets"), test = "bayes"
      ), class = c("own_mean_power", "kestrium_power", "power.htest"))
    })
  })
  if (length(results) == 1L) return(results[[1L]])
  power_curve(results, label = delta, what = results[[1L]]$method,
              title = "Deviation from the own mean, Bayesian test", alpha = alpha)
}

# One simulated data set: n controls and a patient from k standard normal
# tasks with equal correlations r, the patient's mean delta sqrt(c' R c) / |c|^2
# times c for the first task's contrast c, and the Bayesian test's p for
# that task.
simulated_own_mean_p <- function(delta, n, k, r, alternative, draws) {
  R <- matrix(r, k, k) + diag(1 - r, k)
  L <- chol(R)
  c1 <- own_mean_contrasts(k, "mean")[, 1L]
  shift <- delta * sqrt(drop(c1 %*% R %*% c1)) / sum(c1^2) * c1
  x <- matrix(stats::rnorm(n * k), n) %*% L
  case <- drop(stats::rnorm(k) %*% L) + shift
  centre <- colMeans(x)
  model <- list(n = n, m = 0L, k = k, centre = centre, scale = crossprod(sweep(x, 2L, centre)),
                divisor = sqrt(n), frame = list(unit = rep(1, k)))
  sampler <- contrast_sampler(model, case, TRUE, rep(if (alternative == "less") "lower" else "higher", k))
  out <- native_call(sampler, as.integer(draws))
  mean(out$prob[seq_len(draws)])
}
