#' Bayesian test for an unusual difference between a person's two scores
#'
#' Is the difference between one person's scores on two measures unusual,
#' compared with a control sample measured on the same two measures? Each
#' Monte Carlo draw takes the control population's covariance matrix
#' \eqn{\Sigma} from its inverse-Wishart posterior and its mean \eqn{\mu}
#' from \eqn{N(\bar x, \Sigma / n)}, and computes the probability that a
#' member of that population shows a smaller difference than the person does.
#' The draws give a p-value, a point estimate and a credible interval for the
#' percentage of the population with a more extreme difference.
#'
#' The posterior for \eqn{\Sigma} is inverse-Wishart with \eqn{n} degrees of
#' freedom and scale matrix \eqn{S}, the control sample's sums of squares and
#' cross-products (\eqn{n - 1} times its covariance matrix).
#'
#' With `standardized = TRUE` the difference is taken between the person's
#' z-scores, \eqn{(x_1 - \mu_1)/\sigma_1 - (x_2 - \mu_2)/\sigma_2}, whose
#' variance in the population is \eqn{2 - 2\rho}. With `standardized = FALSE`
#' it is the raw difference \eqn{x_1 - x_2}, and the mean of the draws is then
#' the classical t-based probability
#' \eqn{P(t_{n-1} < (d - \bar d) / (s_d \sqrt{(n + 1)/n}))},
#' where \eqn{\bar d} and \eqn{s_d} are the control sample's mean and
#' standard deviation of differences: the test converges to it as `nsim`
#' grows.
#'
#' Every random number comes from R's generator, so [set.seed()] reproduces a
#' result bit for bit. Long runs are drawn in chunks: they can be
#' interrupted, show a progress bar when `progress` is `TRUE`, and give
#' exactly the draws of one uninterrupted run with the same seed.
#'
#' @param case The person's two scores, measure 1 then measure 2.
#' @param controls The control sample: a numeric matrix or data frame with two
#'   columns (measure 1, measure 2) and one row per control. Give either this
#'   or all of `mean`, `sd`, `r` and `n`.
#' @param mean,sd The control sample's two means and two standard deviations.
#' @param r The correlation between the two measures in the control sample.
#' @param n The size of the control sample, a whole number of at least 3.
#' @param standardized `TRUE` to compare differences between z-scores,
#'   `FALSE` to compare differences between raw scores.
#' @param alternative The alternative hypothesis: `"two.sided"` (the person's
#'   difference, measure 1 minus measure 2, is unusual in either direction),
#'   `"less"` (it is lower than in the control population) or `"greater"`
#'   (higher). Can be abbreviated.
#' @param conf.level The probability mass of the equal-tailed credible
#'   interval.
#' @param nsim The number of Monte Carlo draws, a whole number from 1 to
#'   \eqn{2^{31} - 1}.
#' @param na.rm `TRUE` to drop control rows with a missing value; otherwise a
#'   missing value is an error.
#' @param progress `TRUE` to show a progress bar on long runs.
#'
#' @return An object of class `c("bayes_diff_test", "htest")`, a list with
#'   \item{statistic}{the point estimate of the effect size: the difference of
#'     the person's z-scores divided by \eqn{\sqrt{2 - 2r}} when standardized,
#'     the person's difference minus the control mean difference, divided by
#'     the control standard deviation of differences, when not.}
#'   \item{parameter}{the control sample size `n`.}
#'   \item{p.value}{the Monte Carlo estimate of the p-value: the mean of the
#'     draws for `"less"`, one minus it for `"greater"`, and twice the smaller
#'     of the two for `"two.sided"`.}
#'   \item{conf.int}{the credible interval, at `conf.level`, for the
#'     percentage of the control population expected to show a more extreme
#'     difference than the person, from the quantiles of the draws.}
#'   \item{estimate}{the effect size and the point estimate of that
#'     percentage.}
#'   \item{alternative, method, data.name}{as in other `htest` objects.}
#'   \item{draws}{the `nsim` posterior probabilities, in the order drawn.}
#'   \item{mc.se}{the Monte Carlo standard error of `p.value`.}
#'   \item{standardized, nsim}{the arguments of the same name.}
#'
#'   "More extreme" means lower for `"less"`, higher for `"greater"`, and on
#'   the person's side of the population for `"two.sided"`.
#'
#' @seealso [plot.bayes_diff_test()] for the posterior of that percentage;
#'   [memory_controls] for the example data.
#' @examples
#' set.seed(1)
#' bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#'
#' # The same test from summary statistics, on raw scores
#' bayes_diff_test(c(38, 55), mean = c(50, 51), sd = c(9.5, 10), r = 0.68,
#'                 n = 28, standardized = FALSE, nsim = 10000)
#' @export
bayes_diff_test <- function(case, controls = NULL, mean = NULL, sd = NULL,
                            r = NULL, n = NULL, standardized = TRUE,
                            alternative = c("two.sided", "less", "greater"),
                            conf.level = 0.95, nsim = 100000, na.rm = FALSE,
                            progress = interactive()) {
  alternative <- match.arg(alternative)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))

  case <- check_case(case)
  standardized <- check_flag(standardized, "standardized")
  conf.level <- check_conf_level(conf.level)
  nsim <- check_whole(nsim, "nsim", 1)
  na.rm <- check_flag(na.rm, "na.rm")
  progress <- check_flag(progress, "progress")

  summary_given <- !(is.null(mean) && is.null(sd) && is.null(r) && is.null(n))
  if (!is.null(controls) && summary_given) {
    stop("Give the control sample either as `controls` or as `mean`, `sd`, `r` and `n`, ",
         "not both.", call. = FALSE)
  }
  if (is.null(controls) && !summary_given) {
    stop("Give the control sample either as `controls` or as `mean`, `sd`, `r` and `n`.",
         call. = FALSE)
  }
  ctl <- if (summary_given) check_summary(mean, sd, r, n) else summarise_controls(controls, na.rm)
  data_name <- if (summary_given) {
    sprintf("%s and control summary statistics (n = %d)", case_name, ctl$n)
  } else {
    paste(case_name, "and", controls_name)
  }

  covariance <- matrix(c(ctl$sd[1L]^2, ctl$r * ctl$sd[1L] * ctl$sd[2L],
                         ctl$r * ctl$sd[1L] * ctl$sd[2L], ctl$sd[2L]^2), 2L)
  draws <- posterior_draws(ctl$n, nsim, standardized, case, ctl$mean,
                           (ctl$n - 1) * covariance, progress = progress)

  effect <- effect_size(case, ctl, standardized)
  p_less <- base::mean(draws)
  p_value <- switch(alternative,
    less = p_less,
    greater = 1 - p_less,
    two.sided = 2 * min(p_less, 1 - p_less)
  )
  mc_se <- (if (alternative == "two.sided") 2 else 1) * stats::sd(draws) / sqrt(nsim)

  percent <- more_extreme_percent(draws, alternative)
  tails <- c((1 - conf.level) / 2, (1 + conf.level) / 2)
  conf_int <- stats::quantile(percent, tails, names = FALSE)
  attr(conf_int, "conf.level") <- conf.level

  structure(list(
    statistic = c("effect size" = effect),
    parameter = c(n = ctl$n),
    p.value = p_value,
    conf.int = conf_int,
    estimate = c("effect size" = effect, "% more extreme" = base::mean(percent)),
    alternative = alternative,
    method = paste0("Bayesian test for a difference between two scores (",
                    if (standardized) "z-scores" else "raw scores", ")"),
    data.name = data_name,
    draws = draws,
    mc.se = mc_se,
    standardized = standardized,
    nsim = nsim
  ), class = c("bayes_diff_test", "htest"))
}

# The point estimate of the effect size, from the control sample's statistics.
effect_size <- function(case, ctl, standardized) {
  if (standardized) {
    z <- (case - ctl$mean) / ctl$sd
    (z[1L] - z[2L]) / sqrt(2 - 2 * ctl$r)
  } else {
    sd_diff <- sqrt(ctl$sd[1L]^2 + ctl$sd[2L]^2 - 2 * ctl$r * ctl$sd[1L] * ctl$sd[2L])
    ((case[1L] - case[2L]) - (ctl$mean[1L] - ctl$mean[2L])) / sd_diff
  }
}

# Per draw, the percentage of the population with a difference more extreme
# than the case's: below it for "less", above it for "greater", and on the
# case's side of the population for "two.sided".
more_extreme_percent <- function(draws, alternative) {
  below <- switch(alternative,
    less = TRUE,
    greater = FALSE,
    two.sided = mean(draws) <= 0.5
  )
  100 * (if (below) draws else 1 - draws)
}

alternative_text <- c(
  two.sided = "the case's difference is unusual, in either direction",
  less = "the case's difference (measure 1 - measure 2) is lower than in the controls",
  greater = "the case's difference (measure 1 - measure 2) is higher than in the controls"
)

#' @export
print.bayes_diff_test <- function(x, digits = getOption("digits"), ...) {
  cat("\n")
  cat(strwrap(x$method, prefix = "\t"), sep = "\n")
  cat("\n")
  cat("data:  ", x$data.name, "\n", sep = "")
  fp <- format.pval(x$p.value, digits = max(1L, digits - 3L))
  cat(paste(names(x$statistic), "=", format(x$statistic, digits = max(1L, digits - 2L))),
      paste("n =", x$parameter),
      paste("p-value", if (startsWith(fp, "<")) fp else paste("=", fp)),
      sep = ", ")
  cat("\n")
  cat("alternative hypothesis: ", alternative_text[[x$alternative]], "\n", sep = "")
  cat(format(100 * attr(x$conf.int, "conf.level")),
      " percent credible interval for the % of controls more extreme:\n",
      " ", paste(format(x$conf.int, digits = max(1L, digits - 3L)), collapse = " "), "\n", sep = "")
  cat("sample estimates:\n")
  print(x$estimate, digits = digits, ...)
  cat(sprintf("Monte Carlo: %s draws; standard error of the p-value %s\n",
              format(x$nsim, big.mark = ",", scientific = FALSE),
              format(x$mc.se, digits = 2L)))
  cat("\n")
  invisible(x)
}

#' Plot the posterior of the percentage of controls more extreme than the case
#'
#' A histogram of the Monte Carlo draws of the percentage of the control
#' population expected to show a more extreme difference than the case, with
#' the point estimate and the credible interval marked.
#'
#' @param x A result of [bayes_diff_test()].
#' @param breaks,col,border,main,xlab Passed to [graphics::hist()].
#' @param ... Further graphical arguments for [graphics::plot.histogram()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' res <- bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' plot(res)
#' @export
plot.bayes_diff_test <- function(x, breaks = 50, col = "grey85", border = "white",
                                 main = "Posterior of the percentage more extreme",
                                 xlab = "% of the control population more extreme than the case",
                                 ...) {
  percent <- more_extreme_percent(x$draws, x$alternative)
  h <- graphics::hist(percent, breaks = breaks, plot = FALSE)
  plot(h, freq = FALSE, col = col, border = border, main = main, xlab = xlab, ...)
  mark <- "firebrick"
  graphics::abline(v = x$estimate[[2L]], col = mark, lwd = 2)
  graphics::abline(v = x$conf.int, col = mark, lty = 2)
  graphics::legend("topright", bty = "n", col = mark, lty = c(1, 2), lwd = c(2, 1),
                   legend = c(sprintf("estimate %.2f%%", x$estimate[[2L]]),
                              sprintf("%g%% credible interval",
                                      100 * attr(x$conf.int, "conf.level"))))
  invisible(x)
}
