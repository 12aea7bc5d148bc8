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
#' controls' means). The z-score test's power has no closed form.
#'
#' @param delta The true deviation, in SDs of healthy people's deviations
#'   (negative for a weakness).
#' @param n The number of controls; several give a power curve.
#' @param power The power wanted (in place of `n`): the smallest `n` is
#'   returned.
#' @param covariates The number of covariates, `m`.
#' @param alpha The significance level.
#' @param alternative `"less"` (default: a weakness), `"greater"` or
#'   `"two.sided"`.
#' @return An object of class `c("own_mean_power", "kestrium_power",
#'   "power.htest")` with `n`, `case` (`delta`), `power`, `alpha`,
#'   `alternative` and `note`. Several `n` give a power curve.
#' @seealso [own_mean_test()], [change_power()].
#' @examples
#' own_mean_power(-2, n = 20)
#' own_mean_power(-2, power = 0.5)
#' @export
own_mean_power <- function(delta, n = NULL, power = NULL, covariates = 0, alpha = 0.05,
                           alternative = c("less", "greater", "two.sided")) {
  alternative <- match_alternative(alternative, c("less", "greater", "two.sided"))
  delta <- check_numbers(delta, "delta", "the true deviation, a finite number of SDs")
  if (length(delta) != 1L) stop_arg("delta", "a single number of SDs", describe(delta))
  m <- check_whole(covariates, "covariates", 0)
  alpha <- check_probability(alpha, "alpha")
  if (is.null(n) == is.null(power)) {
    stop("Give exactly one of `n` (the number of controls, for the power) and ",
         "`power` (the power wanted, for the number of controls).", call. = FALSE)
  }
  fewest <- m + 3L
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
