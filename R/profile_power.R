#' Power of the profile test
#'
#' How likely is [profile_test()] to call unusual the profile of a patient
#' whose true scores are `delta` (z-scores on `k` tasks, in population SDs
#' from the population means), against `n` controls from a population with
#' the tasks' correlation `r`? Or, given the power wanted, how many
#' controls are needed?
#'
#' With the patient's scores taken as exact, \eqn{\sqrt n} times the
#' difference from the controls' means is \eqn{N(\sqrt n \delta, R)} and the
#' controls' covariance an independent Wishart, so \eqn{n d' S^{-1} d (n -
#' k) / (k (n - 1))} is noncentral F on \eqn{k} and \eqn{n - k} degrees of
#' freedom with noncentrality \eqn{\lambda = n \delta' R^{-1} \delta}. The
#' test's F is that statistic over \eqn{n + 1}, so the power is
#' \deqn{1 - F_{k, n-k, \lambda}((n + 1) F^{-1}_{k, n-k}(1 - \alpha)).}
#' As \eqn{n} grows the power tends to 1 for a profile with \eqn{\delta'
#' R^{-1} \delta} beyond the \eqn{\chi^2_k} quantile and to 0 for one
#' within it.
#'
#' @param delta The patient's true scores on the `k` tasks, in population
#'   SDs (at least two).
#' @param r The population's correlation of the tasks: a `k` x `k` matrix,
#'   or one value for every pair.
#' @param n The number of controls, more than `k + 1`; several give a power
#'   curve. Give `n` or `power`, not both.
#' @param power The power wanted, strictly between 0 and 1: the result then
#'   gives the smallest `n` (from `k + 2`, the fewest the test accepts)
#'   whose power reaches it.
#' @param alpha The significance level.
#' @return For one `n`, an object of class `c("profile_power",
#'   "kestrium_power", "power.htest")` with `n`, `k`, `delta`, `distance`
#'   (\eqn{\delta' R^{-1} \delta}), `alpha`, `power`, `mc.se` (0: the power
#'   is exact), `method`, `note`, `case` (`delta`) and `r` (the population's
#'   correlation matrix) (and `target` when solving for `n`); its
#'   [plot()][plot.kestrium_power] is the power curve around `n` and its
#'   [as.data.frame()][as.data.frame.kestrium] the one row of every power
#'   result. For several
#'   `n`, a power curve (see [plot.power_curve()]).
#' @seealso [profile_test()], [deficit_power()].
#' @examples
#' # A patient 2 SD below on two of five tasks and 1 SD above on two
#' delta <- c(-2, -2, 1, 1, 0)
#' profile_power(delta, r = 0.5, n = 20)
#' profile_power(delta, r = 0.5, power = 0.8)
#' plot(profile_power(delta, r = 0.5, n = c(8, 10, 15, 20, 30, 50, 100)))
#' @export
profile_power <- function(delta, r, n = NULL, power = NULL, alpha = 0.05) {
  if (missing(delta)) stop_arg("delta", "given: the patient's true scores in population SDs", "missing")
  delta <- check_numbers(delta, "delta", "the patient's true scores on two or more tasks, finite numbers of population SDs")
  k <- length(delta)
  if (k < 2L) stop_arg("delta", "the patient's true scores on two or more tasks", describe(delta))
  if (missing(r)) stop_arg("r", "given: the tasks' correlation in the population", "missing")
  R <- population_correlation(r, k)
  if (is.null(n) == is.null(power)) {
    stop("Give exactly one of `n` (the number of controls, for the power) and `power` ",
         "(the power wanted, for the number of controls).", call. = FALSE)
  }
  alpha <- check_probability(alpha, "alpha")
  distance <- drop(crossprod(delta, solve(R, delta)))
  if (!is.null(power)) {
    power <- check_probability(power, "power")
    found <- smallest_n(function(size) profile_power_at(distance, k, size, alpha), power,
                        k + 2L)
    if (is.null(found)) {
      limit <- stats::qchisq(1 - alpha, k)
      stop(sprintf(paste0("No n up to %s gives power %s for this profile (distance %s, alpha = %s).%s"),
                   format_count(max_controls_searched), format(power), format(signif(distance, 4L)),
                   format(alpha),
                   if (distance > limit) "" else
                     sprintf(paste0(" A profile whose distance delta' R^-1 delta is within the ",
                                    "chi-square quantile (%s) is not unusual, and the power ",
                                    "falls to 0 as n grows."), format(signif(limit, 4L)))),
           call. = FALSE)
    }
    return(profile_power_result(delta, distance, k, found, alpha, target = power, R = R))
  }
  n <- check_sizes(n, "n", k + 2L)
  results <- lapply(n, function(size) profile_power_result(delta, distance, k, size, alpha, R = R))
  if (length(results) == 1L) return(results[[1L]])
  power_curve(results, label = profile_label(delta), what = results[[1L]]$method,
              title = sprintf("Profile of %d tasks, Hotelling's test", k), alpha = alpha)
}

# The population's k x k correlation matrix from a matrix or one value.
population_correlation <- function(r, k) {
  if (is.numeric(r) && length(r) == 1L && !is.matrix(r)) {
    if (!is.finite(r) || r <= -1 / (k - 1) || r >= 1) {
      stop_arg("r", sprintf("a correlation for every pair strictly between %s and 1 (positive definite for %d tasks)",
                            format(signif(-1 / (k - 1), 3L)), k), describe(r))
    }
    R <- matrix(r, k, k)
    diag(R) <- 1
    return(R)
  }
  check_correlation_matrix(r, k, "population")
}

profile_power_at <- function(distance, k, n, alpha) {
  df2 <- n - k
  noncentral_f_prob((n + 1) * stats::qf(1 - alpha, k, df2), k, df2, n * distance,
                    lower.tail = FALSE)
}

profile_power_result <- function(delta, distance, k, n, alpha, target = NULL, R = NULL) {
  power <- profile_power_at(distance, k, n, alpha)
  note <- "closed form: n d' S^-1 d (n - k) / (k (n - 1)) is noncentral F"
  if (!is.null(target)) {
    below <- if (n > k + 2L) profile_power_at(distance, k, n - 1L, alpha)
    note <- paste0("n is the smallest number of controls whose power reaches ", format(target),
                   if (!is.null(below)) sprintf(" (at n = %d: %s)", n - 1L, format(signif(below, 4L))),
                   "; ", note)
  }
  # One of the package's power results (as.data.frame(), plot()): `case`
  # the true profile, `r` the population's correlation matrix.
  structure(list(n = as.integer(n), k = k, delta = delta, distance = distance, alpha = alpha,
                 power = power, mc.se = 0, target = target,
                 method = sprintf("Power of Hotelling's test of a profile of %d tasks", k),
                 note = note, case = delta, r = R),
            class = c("profile_power", "kestrium_power", "power.htest"))
}

# The smallest whole n >= from whose power(n) reaches `target`, for every
# power calculator: among search_sizes(from), the first that reaches it and
# the last before it bracket the answer, found by bisection; NULL when none
# does.
smallest_n <- function(power, target, from) {
  previous <- from - 1L
  for (n in search_sizes(from)) {
    if (power(n) >= target) {
      lo <- previous
      hi <- n
      while (hi - lo > 1L) {
        mid <- (lo + hi) %/% 2L
        if (power(mid) >= target) hi <- mid else lo <- mid
      }
      return(as.integer(hi))
    }
    previous <- n
  }
  NULL
}
