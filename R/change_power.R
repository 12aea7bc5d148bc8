#' Power of the test of change
#'
#' The power of [change_test()]'s regression t for a case whose second
#' score lies `delta` residual SDs from the controls' population
#' regression of the second score on the first, or the smallest number of
#' controls seen twice for a power. Exact, in closed form: given the
#' controls' predictors the case's residual over its standard error,
#' \eqn{(y_2 - \hat y_2) / (\sigma \sqrt h)}, is normal with mean
#' \eqn{\delta / \sqrt h} and the residual SD's ratio \eqn{s / \sigma} is
#' \eqn{\sqrt{\chi^2_{df} / df}}, so \eqn{t \sqrt{(1 + h) / h}} is
#' noncentral t on \eqn{df = n - m - 2} degrees of freedom with
#' noncentrality \eqn{\delta / \sqrt h}. The leverage is that of a case
#' whose first score lies `first` control SDs from the controls' mean first
#' score, its covariates at the controls' means:
#' \eqn{h = 1/n + \mathrm{first}^2 / (n - 1)}.
#'
#' @param delta The true change, in residual SDs (negative for a decline).
#' @param n The number of controls seen twice; several give a power curve.
#' @param power The power wanted (in place of `n`): the smallest `n` is
#'   returned.
#' @param covariates The number of further covariates, `m`.
#' @param first The case's first score, in control SDs from the controls'
#'   mean first score.
#' @param alpha The significance level.
#' @param alternative `"less"` (default: a decline), `"greater"` or
#'   `"two.sided"`.
#' @return An object of class `c("change_power", "kestrium_power",
#'   "power.htest")` with `n`, `case` (`delta`), `power`, `alpha`,
#'   `alternative` and `note`; printed through the package's view. Several
#'   `n` give a power curve.
#' @seealso [change_test()], [deficit_power()].
#' @examples
#' change_power(-2, n = 20)
#' change_power(-2, power = 0.5)
#' @export
change_power <- function(delta, n = NULL, power = NULL, covariates = 0, first = 0, alpha = 0.05,
                         alternative = c("less", "greater", "two.sided")) {
  alternative <- match_alternative(alternative, c("less", "greater", "two.sided"))
  delta <- check_numbers(delta, "delta", "the true change, a finite number of residual SDs")
  if (length(delta) != 1L) stop_arg("delta", "a single number of residual SDs", describe(delta))
  m <- check_whole(covariates, "covariates", 0)
  first <- check_numbers(first, "first", "the case's first score in control SDs, a finite number")
  alpha <- check_probability(alpha, "alpha")
  if (is.null(n) == is.null(power)) {
    stop("Give exactly one of `n` (the number of controls seen twice, for the power) and ",
         "`power` (the power wanted, for the number of controls).", call. = FALSE)
  }
  fewest <- m + 3L
  if (!is.null(power)) {
    power <- check_probability(power, "power")
    for (size in seq.int(fewest, max_controls_searched)) {
      if (change_t_power(delta, size, m, first, alpha, alternative) >= power) {
        return(change_power_result(delta, size, m, first, alpha, alternative, power))
      }
      if (size > 2000L) break
    }
    stop(sprintf(paste0("No n up to 2,000 gives power %s for a true change of %s residual SDs ",
                        "(alpha = %s): a change this small is within what healthy people show."),
                 format(power), format(delta), format(alpha)), call. = FALSE)
  }
  n <- check_sizes(n, "n", fewest)
  results <- lapply(n, function(size) change_power_result(delta, size, m, first, alpha, alternative))
  if (length(results) == 1L) return(results[[1L]])
  power_curve(results, label = delta, what = results[[1L]]$method,
              title = "Change, regression t-test", alpha = alpha)
}

# The regression t's power at a true change delta (residual SDs), n
# controls, m further covariates: noncentral t as in ?change_power.
change_t_power <- function(delta, n, m, first, alpha, alternative) {
  df <- n - m - 2
  h <- 1 / n + first^2 / (n - 1)
  ncp <- delta / sqrt(h)
  scale <- sqrt((1 + h) / h)
  below <- function(a) noncentral_t_prob(stats::qt(a, df) * scale, df, ncp)
  above <- function(a) {
    noncentral_t_prob(stats::qt(a, df, lower.tail = FALSE) * scale, df, ncp, lower.tail = FALSE)
  }
  switch(alternative, less = below(alpha), greater = above(alpha),
         two.sided = below(alpha / 2) + above(alpha / 2))
}

change_power_result <- function(delta, n, m, first, alpha, alternative, target = NULL) {
  note <- "closed form: the regression t over its leverage is a noncentral t"
  if (!is.null(target)) {
    note <- paste0("n is the smallest number of controls seen twice whose power reaches ",
                   format(target), "; ", note)
  }
  structure(list(
    n = as.integer(n), case = delta, alpha = alpha, alternative = alternative,
    power = change_t_power(delta, n, m, first, alpha, alternative), mc.se = 0, target = target,
    method = "Power of the regression t-test for a change (second score given the first)",
    note = note, test = "t"
  ), class = c("change_power", "kestrium_power", "power.htest"))
}
