#' Test one score for a deficit against a control sample
#'
#' Is the person's score on a task unusually low (or high) compared with a
#' control sample measured on the same task? The Bayesian test (`method =
#' "bayes"`, the default) draws the control population's mean and SD from
#' their posterior and computes, per draw, the proportion of that
#' population below (or above) the person's score; the modified t-test for a
#' single case (`method = "t"`) is its classical counterpart. Both give a
#' p-value, the effect size (the person's z-score) and the percentage of the
#' control population more extreme than the person, with intervals.
#'
#' @section The model:
#' The controls are a sample of size \eqn{n} from a normal population
#' \eqn{N(\mu, \sigma^2)}, with mean \eqn{m} and SD \eqn{s}. Under the
#' prior \eqn{\pi(\mu, \sigma) \propto 1/\sigma}, draw \eqn{i} takes
#' \eqn{c \sim \chi^2_{n-1}} and \eqn{z \sim N(0, 1)}, then
#' \eqn{\sigma_i = \sqrt{(n - 1) s^2 / c}}, \eqn{\mu_i = m + \sigma_i z /
#' \sqrt n}, and the person's effect size in that population \eqn{Q_i = (x
#' - \mu_i) / \sigma_i}. The p-value for `"less"` is the mean of
#' \eqn{\Phi(Q_i)}, for `"greater"` that of \eqn{1 - \Phi(Q_i)}, and for
#' `"two.sided"` twice the smaller. Its expectation is the p-value of the
#' modified t-test,
#' \eqn{t = (x - m) / (s \sqrt{(n + 1) / n})} on \eqn{n - 1} degrees of
#' freedom, and its credible intervals for the effect size and the
#' percentage are the classical test's noncentral-t intervals: find
#' \eqn{\delta} with \eqn{P(T_{n-1}(\delta) \le c\sqrt n) = 1 - a} and
#' \eqn{= a}, \eqn{c = (x - m)/s}, \eqn{a = (1 - \mathrm{conf.level})/2};
#' the effect-size limits are \eqn{\delta / \sqrt n} and the percentage
#' limits \eqn{100 \Phi(\delta / \sqrt n)}.
#'
#' With covariates (age, years of education, ...) the controls' scores are
#' regressed on them, \eqn{y = B'x + e}, \eqn{x = (1, \mathrm{covariates})},
#' \eqn{e \sim N(0, \sigma^2)}, and the person is compared with the
#' controls' distribution at their own covariate values \eqn{x^*}: the
#' centre is the prediction \eqn{\hat B' x^*}, the SD the residual SD
#' \eqn{s_{res}} on \eqn{n - m - 1} degrees of freedom (\eqn{m}
#' covariates), and \eqn{1/\sqrt n} becomes \eqn{\sqrt h}, \eqn{h = x^{*\prime}
#' (X'X)^{-1} x^*}. The classical test is then the regression t,
#' \eqn{t = (y - \hat B' x^*) / (s_{res} \sqrt{1 + h})}.
#'
#' @section Error rates:
#' Both tests are exact: for a case from the control population the
#' p-value falls below alpha with probability alpha. With covariates,
#' measured by `data-raw/covariate-false-positives.R` (one-sided, alpha =
#' 0.05, 10,000 data sets per cell, standard error about 0.0022; the
#' figures are in `inst/extdata/covariate-false-positives.csv`):
#'
#' \preformatted{
#'                          n = 10         n = 20
#'                        m = 1  m = 2   m = 1  m = 2
#' deficit, Bayesian      0.051  0.050   0.053  0.048
#' deficit, regression t  0.051  0.050   0.053  0.048
#' }
#'
#' @param case The person's score: a number, or, with covariates (or a
#'   published equation), a named vector (or one-row data frame) of the
#'   score and the covariates (the equation's predictors).
#' @param controls The control sample: a numeric vector, or a data frame or
#'   matrix whose columns are the task (picked by the case's name when there
#'   are more) and the covariates; or a published regression equation,
#'   [norms_equation()]. Give either this or the summary statistics.
#' @param mean,sd The control sample's mean and SD (divisor \eqn{n - 1});
#'   with covariates, named vectors over the task and the covariates.
#' @param n The number of controls: at least 2, plus one per covariate.
#' @param covariates The names of the covariates, columns of `controls` and
#'   entries of `case`; `NULL` for none.
#' @param r With covariates given as summary statistics, the correlation
#'   matrix of the task and the covariates, with their names.
#' @param method `"bayes"` (default) or `"t"` (the modified t-test).
#' @param alternative `"less"` (default: a deficit is a low score),
#'   `"greater"` or `"two.sided"`. A one-sided alternative that looks away
#'   from the case is warned of: when the case's effect size lies beyond 1
#'   on the other side of the controls' mean (or expected score), where the
#'   one-sided p-value is above 0.5 (above 0.84 in a large sample), the
#'   warning says so, in the words [deficit_power()] uses for a true score
#'   against the alternative.
#' @param conf.level The probability mass of the intervals.
#' @param nsim,na.rm,keep.draws,progress,tasks As in [bayes_diff_test()]; `nsim`
#'   and `keep.draws` only for the Bayesian test.
#' @return An object of class `c("deficit_test", "kestrium_test", "htest")` with the
#'   structure of a [bayes_diff_test()] result: `statistic` (the effect size
#'   for the Bayesian test, t for the modified t-test, with `parameter` its
#'   degrees of freedom), `p.value`, `estimate` ("effect size", the point
#'   estimate \eqn{(x - m)/s}; "% more extreme", its posterior mean or the
#'   classical point estimate, 100 times the one-tailed p on the case's
#'   side; for the Bayesian test also its posterior median), `conf.int` (the
#'   percentage's interval), `effect.int`, `mc.se`, `nsim`, `draws` and
#'   `effect.draws` (Bayesian test, `keep.draws = TRUE`). Print, [plot()],
#'   [confint()], [as.data.frame()] and [reporting_sentence()] work on it.
#' @seealso [dissociation()] for two tasks, [bayes_diff_test()].
#' @examples
#' set.seed(1)
#' ctl <- c(52, 47, 61, 39, 55, 44, 50, 58, 42, 49, 53, 46)
#' deficit_test(31, ctl, nsim = 10000)
#' deficit_test(31, ctl, method = "t")
#' # The same from the sample's summary statistics (mean and SD rounded,
#' # so the figures agree to about three digits)
#' c(mean(ctl), sd(ctl))
#' deficit_test(31, mean = 49.67, sd = 6.527, n = 12, method = "t")
#' @export
deficit_test <- function(case, controls = NULL, mean = NULL, sd = NULL, n = NULL,
                         covariates = NULL, r = NULL, method = c("bayes", "t"),
                         alternative = c("less", "greater", "two.sided"), conf.level = 0.95,
                         nsim = 100000, na.rm = FALSE, keep.draws = TRUE,
                         progress = interactive(), tasks = NULL) {
  method <- match_choice(method, "method", c("bayes", "t"),
                         "\"bayes\" for the Bayesian test or \"t\" for the modified t-test")
  alternative <- match_alternative(alternative, c("less", "greater", "two.sided"))
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  setup <- case_setup(case, controls, mean, sd, r, n, 1L, covariates, TRUE, na.rm, tasks)
  warn_case(setup)
  run <- if (method == "bayes") check_run(conf.level, nsim, keep.draws, progress) else
    list(conf.level = check_conf_level(conf.level), nsim = NA_integer_, keep.draws = FALSE,
         progress = FALSE)
  model <- setup$model
  warn_other_way((setup$case - model$centre) / model$sd, alternative,
                 sprintf("The case's score%s (%s)",
                         if (is.null(setup$names)) "" else paste(" on", setup$names),
                         format_number(setup$scores, 6L)),
                 "score", setup)
  run_test(describe_setup(setup, method, alternative, run,
                          data.name = data_name(setup, case_name, controls_name)))
}

# A one-sided alternative that looks away from the case: the case's effect
# size beyond 1 on the other side of the controls' mean (or expected
# score) than the alternative looks, where the one-sided p-value is above
# 0.5 (0.84 in a large sample), is warned of, in the words the power
# functions use for a true effect against the alternative.
other_way_effect <- 1

warn_other_way <- function(effect, alternative, subject, what, setup) {
  if (alternative == "two.sided") return(invisible())
  against <- if (alternative == "less") effect > other_way_effect else effect < -other_way_effect
  if (!isTRUE(against)) return(invisible())
  sds <- if (what == "difference") "SDs of the difference" else
    if (is.null(setup$covariates)) "control SDs" else "residual SDs"
  where <- if (!is.null(setup$norms)) {
    if (what == "difference") "the difference the published equations expect" else
      "the score the published equation expects"
  } else if (what == "difference") {
    "the controls' mean difference"
  } else if (is.null(setup$covariates)) "the controls' mean" else "the controls' expected score"
  if (!is.null(setup$covariates)) {
    where <- sprintf("%s at the case's %s", where, paste(setup$covariates, collapse = " and "))
  }
  size <- format_number(abs(effect))
  if (size == "1") sds <- sub("SDs", "SD", sds, fixed = TRUE)
  warning(other_way_text(subject, paste(size, sds, opposite_side(alternative)),
                         where, alternative,
                         sprintf(paste0("the test asks whether the %s is unusually %s, and its ",
                                        "p-value will be large"),
                                 what, if (alternative == "less") "low" else "high")),
          call. = FALSE)
}
