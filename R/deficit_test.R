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
#'   `"greater"` or `"two.sided"`.
#' @param conf.level The probability mass of the intervals.
#' @param nsim,na.rm,keep.draws,progress As in [bayes_diff_test()]; `nsim`
#'   and `keep.draws` only for the Bayesian test.
#' @return An object of class `c("deficit_test", "htest")` with the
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
#' # The same from summary statistics
#' deficit_test(31, mean = 49.67, sd = 6.18, n = 12, method = "t")
#' @export
deficit_test <- function(case, controls = NULL, mean = NULL, sd = NULL, n = NULL,
                         covariates = NULL, r = NULL, method = c("bayes", "t"),
                         alternative = c("less", "greater", "two.sided"), conf.level = 0.95,
                         nsim = 100000, na.rm = FALSE, keep.draws = TRUE,
                         progress = interactive()) {
  method <- match.arg(method)
  alternative <- match.arg(alternative)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  setup <- case_setup(case, controls, mean, sd, r, n, 1L, covariates, TRUE, na.rm)
  deficit_result(setup, method, alternative, conf.level, nsim, keep.draws, progress,
                 data_name(setup, case_name, controls_name))
}

# The deficit test of a one-task setup, by either method.
deficit_result <- function(setup, method, alternative, conf.level, nsim, keep.draws, progress,
                           data.name, warn_se = TRUE) {
  model <- setup$model
  effect <- (setup$case - model$centre) / model$sd
  covariates <- !is.null(setup$covariates)
  what <- if (!is.null(setup$norms)) {
    norms_what(setup)
  } else if (covariates) {
    sprintf("one score against the controls, conditional on %s",
            paste(setup$covariates, collapse = " and "))
  } else {
    "one score against the controls"
  }
  if (method == "t") {
    conf.level <- check_conf_level(conf.level)
    ct <- classical_deficit(setup$case, model$centre, model$sd, model$h, model$df, alternative,
                            conf.level)
    conf_int <- ct$percent.int
    effect_int <- ct$effect.int
    attr(conf_int, "conf.level") <- conf.level
    attr(effect_int, "conf.level") <- conf.level
    res <- list(
      statistic = c(t = ct$statistic),
      parameter = c(df = ct$parameter),
      p.value = ct$p.value,
      conf.int = conf_int,
      estimate = c("effect size" = effect, "% more extreme" = ct$percent),
      alternative = alternative,
      method = sprintf("%s for a deficit (%s)",
                       if (covariates) "Regression t-test" else "Modified t-test", what),
      data.name = data.name,
      effect.int = effect_int,
      mc.se = NA_real_,
      more.extreme = if (ct$below) "below" else "above",
      prior = NULL,
      nsim = NA_integer_,
      conf.level = conf.level,
      test = "t",
      classical = list(x = setup$case, centre = model$centre, s = model$sd, h = model$h,
                       df = model$df)
    )
  } else {
    run <- check_run(conf.level, nsim, keep.draws, progress)
    sampler <- sampler_for(model, setup$case)
    long <- run$nsim * seconds_per_proposal > 1
    post <- posterior_summary(sampler, run$nsim, alternative, run$conf.level, run$keep.draws,
                              progress = run$progress && long, warn_se = warn_se)
    res <- posterior_result(post, effect, model$n, alternative,
                            sprintf("Bayesian test for a deficit (%s)", what), data.name, NULL,
                            run, test = "bayes")
  }
  res$case <- case_summary(setup)
  structure(res, class = c("deficit_test", "htest"))
}
