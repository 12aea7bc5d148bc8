#' Bayesian test for an unusual difference between a person's two scores
#'
#' Is the difference between one person's scores on two measures unusual,
#' compared with a control sample measured on the same two measures? Each
#' Monte Carlo draw takes the control population's covariance matrix
#' \eqn{\Sigma} and mean \eqn{\mu} from their posterior distribution, and
#' computes the probability that a member of that population shows a
#' smaller difference (measure 1 minus measure 2) than the person does. The
#' draws give a p-value, and point estimates and credible intervals for the
#' effect size and for the percentage of the population with a more extreme
#' difference.
#'
#' @section The model:
#' The controls are a sample of size \eqn{n} from a bivariate normal
#' population \eqn{N(\mu, \Sigma)}, with sample means \eqn{\bar x} and sums
#' of squares and cross-products \eqn{S} (\eqn{n - 1} times the sample
#' covariance matrix). In every draw \eqn{\mu \mid \Sigma \sim N(\bar x,
#' \Sigma / n)}; the three priors differ in \eqn{\Sigma}, and the default
#' depends on the statistic: `"matching"` for z-scores, `"standard"` for raw
#' scores. Each keeps the false-positive rate near 5% for its statistic at
#' the small samples of single-case studies (see Error rates).
#' \describe{
#'   \item{`prior = "matching"` (the default for z-scores)}{\eqn{\pi(\mu,
#'     \sigma_1, \sigma_2, \rho) \propto 1 / (\sqrt{\sigma_1 \sigma_2} (1 -
#'     \rho^2))}, flat in \eqn{\mu}. Its posterior is
#'     inverse-Wishart\eqn{(n - 1.5, S)} times \eqn{(1 - \rho^2)^{1/4}},
#'     drawn exactly by rejection: a proposal from that inverse-Wishart is
#'     kept with probability \eqn{(1 - \rho^2)^{1/4}}. It needs \eqn{n \ge 4}
#'     (at \eqn{n = 3} the proposal's second chi-square variate would have
#'     half a degree of freedom); use `"calibrated"` for three controls. A
#'     draw takes about \eqn{(1 - r^2)^{-1/4}} proposals (measured by
#'     `data-raw/proposals.R`: 1.1 at \eqn{r = 0.5}, 1.5 at 0.9, 2.7 at 0.99,
#'     4.7 at 0.999), so it draws in bounded time up to the limit every prior
#'     shares, \eqn{1 - r^2 \ge 10^{-10}} (some 320 proposals per draw
#'     there).}
#'   \item{`prior = "standard"` (the default for raw scores)}{\eqn{\pi(\mu,
#'     \Sigma) \propto |\Sigma|^{-2}}, under which \eqn{\Sigma} is
#'     inverse-Wishart with \eqn{n} degrees of freedom and scale \eqn{S}. For
#'     raw scores its p-value is, in expectation, exactly the probability of
#'     the classical t-test on the controls' differences.}
#'   \item{`prior = "calibrated"`}{the reference prior for the
#'     correlation, \eqn{\pi(\mu, \sigma_1, \sigma_2, \rho) \propto 1 /
#'     (\sigma_1 \sigma_2 (1 - \rho^2))}. Its posterior is
#'     inverse-Wishart\eqn{(n - 1, S)} times \eqn{\sqrt{1 - \rho^2}}, drawn
#'     exactly by rejection: a proposal from the inverse-Wishart is kept with
#'     probability \eqn{\sqrt{1 - \rho^2}}. A draw takes about
#'     \eqn{1 / \sqrt{1 - r^2}} proposals for a sample correlation \eqn{r}
#'     (1.2 at \eqn{r = 0.5}, 2.3 at 0.9, 7.1 at 0.99, 22 at 0.999, measured
#'     by `data-raw/proposals.R`, for every \eqn{n} from 10 on; a little more
#'     at \eqn{n = 5}), so samples with \eqn{1 - r^2 < 10^{-6}} (more than
#'     1,000 proposals per draw) are refused: use another prior there.
#'     At that limit a draw costs about 0.2 ms (100,000 draws in some 20
#'     seconds, against half a second at \eqn{r = 0.5}); the draws are made
#'     in chunks of at most 250,000 proposals, so a run can be interrupted
#'     at any time.}
#' }
#' With `standardized = TRUE` draw \eqn{i} computes the person's effect
#' size in that draw's population,
#' \eqn{Q_i = ((x_1 - \mu_1)/\sigma_1 - (x_2 - \mu_2)/\sigma_2) / \sqrt{2 - 2\rho}},
#' the difference of z-scores over its standard deviation; with
#' `standardized = FALSE`, \eqn{Q_i = ((x_1 - \mu_1) - (x_2 - \mu_2)) /
#' \sqrt{\sigma_1^2 + \sigma_2^2 - 2\rho\sigma_1\sigma_2}}, the raw
#' difference. \eqn{\Phi(Q_i)} is then the proportion of that population
#' whose difference, measure 1 minus measure 2, is below the person's. A raw
#' difference mixes the two measures' units: when the controls' SDs differ
#' by more than a factor of two a warning suggests z-scores.
#'
#' @section Covariates:
#' Task scores depend on age and education, and control samples rarely
#' match a patient on both. With `covariates`, the controls' task scores
#' \eqn{y} are regressed on them, \eqn{y = B'x + e}, \eqn{x = (1,
#' \mathrm{covariates})}, \eqn{e \sim N(0, \Sigma)}, and the patient is
#' judged against the controls' distribution at their own covariate values
#' \eqn{x^*}. With \eqn{m} covariates, \eqn{X} the controls' design matrix,
#' \eqn{\hat B} and the residual sums of squares and products
#' \eqn{S_{res}} from least squares and \eqn{h = x^{*\prime} (X'X)^{-1} x^*}:
#' given \eqn{\Sigma}, the patient's expected scores \eqn{\mu^* = B'x^*} are
#' \eqn{N(\hat B' x^*, h \Sigma)}; \eqn{\Sigma} is drawn as without
#' covariates with \eqn{S_{res}} in place of \eqn{S} and \eqn{n - m} in
#' place of \eqn{n} in the degrees of freedom (inverse-Wishart\eqn{(n - m,
#' S_{res})} under the standard prior, proposals of \eqn{n - m - 1} and
#' \eqn{n - m - 1.5} degrees of freedom under the calibrated and the
#' matching prior). The patient's z-score on a task is then \eqn{(y -
#' \mu^*) / \sigma}, and the effect size uses the prediction \eqn{\hat B'
#' x^*} and the residual SDs \eqn{s_{res} = \sqrt{S_{res} / (n - m - 1)}}.
#' Without covariates \eqn{h = 1/n} and the draws are exactly those without
#' the argument. The same data as a raw sample or as its summary statistics
#' (`mean` and `sd` named over the tasks and the covariates, `r` their
#' correlation matrix with those names) give the same draws. Under the
#' standard prior the raw-score p-value is that of the regression t-test of
#' the controls' differences on the covariates, \eqn{t = (d - \hat d^*) /
#' (s_{res} \sqrt{1 + h})} on \eqn{n - m - 1} degrees of freedom.
#'
#' @section Error rates:
#' A p-value below 0.05 for a case from the control population itself
#' should happen 5% of the time. The rates measured by
#' `data-raw/false-positives.R` (two-sided, alpha = 0.05, 20,000 simulated
#' data sets per cell, 2,000 draws each; standard error about 0.0015 at 5%,
#' from 0.0005 to 0.0027 over the cells; the figures are in
#' `system.file("extdata", "false-positives.csv", package = "kestrium")`):
#'
#' \preformatted{
#' z-scores       matching prior (default)          calibrated prior                  standard prior
#'           n =  4     5    10    20    50      4     5    10    20    50      4     5    10    20    50
#' r =  0.0 0.047 0.048 0.050 0.049 0.051  0.075 0.067 0.058 0.051 0.052  0.138 0.107 0.070 0.059 0.053
#' r =  0.5 0.051 0.052 0.052 0.051 0.052  0.074 0.069 0.054 0.051 0.052  0.168 0.129 0.081 0.063 0.052
#' r =  0.9 0.056 0.053 0.050 0.050 0.050  0.064 0.056 0.052 0.050 0.047  0.184 0.142 0.083 0.062 0.052
#' r = -0.5 0.037 0.038 0.046 0.048 0.047  0.068 0.062 0.055 0.051 0.048  0.103 0.084 0.064 0.057 0.052
#'
#' raw scores     matching prior                    calibrated prior                  standard prior (default)
#'           n =  4     5    10    20    50      4     5    10    20    50      4     5    10    20    50
#' r =  0.0 0.006 0.013 0.030 0.043 0.044  0.020 0.023 0.038 0.046 0.051  0.049 0.050 0.051 0.048 0.049
#' r =  0.5 0.006 0.011 0.027 0.041 0.047  0.015 0.020 0.029 0.042 0.044  0.051 0.048 0.046 0.052 0.052
#' r =  0.9 0.005 0.011 0.027 0.040 0.043  0.014 0.018 0.031 0.040 0.047  0.046 0.051 0.049 0.048 0.053
#' r = -0.5 0.007 0.014 0.033 0.044 0.048  0.025 0.030 0.041 0.047 0.049  0.050 0.047 0.051 0.048 0.050
#' }
#'
#' Each statistic's default stays near 5%: for raw scores the standard
#' prior is exact (its p-value is the classical t probability), and for
#' z-scores the matching prior is within 0.005 of 5% from \eqn{n = 5} at
#' correlations from 0 to 0.9 (conservative at negative correlations, 3.8%
#' at \eqn{r = -0.5}, \eqn{n = 5}). The standard prior flags two to three
#' times too many z-score differences at small \eqn{n}; the calibrated
#' prior 6-7% at \eqn{n = 5}; for raw scores the rejection priors are
#' conservative at small \eqn{n}.
#'
#' With covariates (`data-raw/covariate-false-positives.R`: one or two
#' covariates, 10,000 data sets per cell, 2,000 draws each, standard error
#' 0.0015 to 0.0028; the case's covariates drawn from the controls'
#' distribution; `inst/extdata/covariate-false-positives.csv`):
#'
#' \preformatted{
#'                         n = 10         n = 20
#'                       m = 1  m = 2   m = 1  m = 2
#' z-scores, matching    0.051  0.050   0.054  0.047
#' z-scores, calibrated  0.055  0.056   0.056  0.049
#' z-scores, standard    0.078  0.085   0.066  0.059
#' raw, standard         0.049  0.050   0.052  0.044
#' raw, matching         0.028  0.022   0.041  0.034
#' raw, calibrated       0.031  0.027   0.044  0.036
#' }
#'
#' @section What the numbers mean:
#' The p-value is the posterior mean of the probability that a control
#' shows a difference more extreme than the person's: for `"less"` the mean
#' of \eqn{\Phi(Q_i)}, for `"greater"` that of \eqn{1 - \Phi(Q_i)}, and for
#' `"two.sided"` twice the smaller of the two. It is a proportion. The
#' "percentage more extreme" is the same probability on the person's side
#' only, in percent: one-tailed even for a two-sided test, so its estimate
#' is \eqn{100 \cdot p / 2} there and \eqn{100 \cdot p} for a one-sided test.
#' `conf.int` is its equal-tailed credible interval, in percent;
#' `effect.int` that of the effect size \eqn{Q}, in standard deviations of
#' the difference.
#'
#' The estimate of the percentage is its posterior mean; its posterior
#' median is given beside it. For large effects (\eqn{|Q|} above about 7)
#' the posterior of the percentage is so skewed that the mean, pulled up by
#' a few draws, can lie above the upper limit of the interval: report the
#' median and the interval there.
#'
#' The Monte Carlo standard error `mc.se` is the standard deviation of the
#' per-draw probabilities over \eqn{\sqrt{n_{sim}}}. It is reliable while
#' many draws carry the estimate, and not when the p-value rests on a few
#' draws far out in a tail. Measured by `data-raw/mc-se.R` against the exact
#' answer of the raw-score test (3,000 runs), the exact p-value lay within
#' two reported standard errors in 95% of runs with at least 300 effective
#' draws \eqn{(\sum p_i)^2 / \sum p_i^2}, in 89-94% from 30 to 300, and
#' in 65% below 30, where the real error was about seven times the
#' reported one. A warning says so when the effective draws are fewer than
#' 300 and under a tenth of the run: the runs it warned about held the exact
#' value within two standard errors 74% of the time (standard error 1.2%),
#' the others 95.1% (0.5%). The warning says how many draws would bring
#' the effective draws to 300 (they grow in proportion to the run). A run
#' of fewer than 30 draws, whose p-value rests on fewer than 30 effective
#' draws whatever the data, is warned of before it starts: its p-value,
#' standard error and intervals are not reliable. A
#' p-value of exactly 0, every draw's tail probability below the smallest
#' double, prints as "< 4.9e-324".
#'
#' @section Reporting a result:
#' Say what was compared, the method with its prior and number of draws,
#' the effect size with its interval, the percentage more extreme with its
#' interval, and the p-value: [reporting_sentence()] writes the sentence.
#' For the example data, `set.seed(1)` and
#' `reporting_sentence(bayes_diff_test(memory_case, memory_controls))` give:
#'
#' "The patient's scores on verbal and visual (36 and 53) were compared
#' with those of 28 controls (means 47.3 and 48.7, SDs 10.6 and 8.51, r =
#' 0.64) by the Bayesian test for a difference between two z-scores, with
#' the matching prior and 100,000 Monte Carlo draws. The effect size was
#' -1.85 (95% credible interval -2.44 to -1.19). An estimated 4.3% of the
#' control population (posterior median 3.6%; 95% credible interval 0.7% to
#' 11.7%) would show a difference this far below theirs; two-sided p =
#' 0.085."
#'
#' @section Units, names and memory:
#' Only differences in the measures' own units matter: a change of origin
#' and unit of the two measures (the same unit for both with raw scores)
#' gives the same answer, to rounding. The native code works in units scaled
#' by powers of two, which changes no digit, so data of any magnitude work.
#' When the case and the controls both name the two measures (a named
#' vector, column names, or names of `mean`, `sd` and `r`) the case is
#' matched to the controls by name, and each statistic's names are matched
#' too; names that disagree are an error. A named case against unnamed
#' statistics or columns is matched by position, with a warning; so is a
#' statistic left unnamed beside named ones (`sd` unnamed beside a named
#' `mean`), which is taken in the order of the other's names. Names given to
#' some values only, or to two values alike, are an error. A data
#' frame of controls may hold more columns (an ID, age, other tasks): the
#' case's names pick the two tasks, in the controls' order.
#'
#' Every random number comes from R's generator, so [set.seed()] reproduces a
#' result bit for bit. Long runs are drawn in chunks: they can be
#' interrupted, show a progress bar on standard error when `progress` is
#' `TRUE` and the run is expected to take more than a second, and give
#' exactly the draws of one uninterrupted run with the same seed. Kept
#' draws take 16 bytes each (40 at the peak while summarising), and a run
#' that would keep more than the machine has free is refused; with
#' `keep.draws = FALSE` the draws are summarised chunk by chunk, and the
#' interval limits and medians come from a histogram of \eqn{Q} with
#' \eqn{2^{16}} bins, each within `quantile.error` (one bin width, in units
#' of \eqn{Q}) of the exact sample quantile.
#'
#' @param case The person's two scores, measure 1 then measure 2: a numeric
#'   vector, or a one-row matrix or data frame; named to pick the controls'
#'   columns, and with the covariates' values when there are covariates.
#' @param controls The control sample: a numeric matrix or data frame with two
#'   columns (measure 1, measure 2), or more whose names the case picks, and
#'   one row per control; or a list of two published regression equations
#'   ([norms_equation()]), named by task. Give either this or all of
#'   `mean`, `sd`, `r` and `n`.
#' @param mean,sd The control sample's two means and two standard deviations
#'   (the sample SD, with divisor \eqn{n - 1}).
#' @param r The correlation between the two measures in the control sample;
#'   with covariates, the correlation matrix of the tasks and the covariates;
#'   with two published equations, the correlation of the tasks' residuals
#'   (see [norms_equation()]).
#' @param n The size of the control sample, a whole number of at least 3
#'   (4 for the matching prior), plus one per covariate.
#' @param standardized `TRUE` to compare differences between z-scores,
#'   `FALSE` to compare differences between raw scores.
#' @param covariates The names of the covariates (columns of `controls`
#'   and entries of `case`), or `NULL` for none: see Covariates.
#' @param prior `"matching"`, `"standard"` or `"calibrated"`; `NULL` (the
#'   default) takes `"matching"` for z-scores and `"standard"` for raw
#'   scores. See The model.
#' @param alternative The alternative hypothesis: `"two.sided"` (the person's
#'   difference, measure 1 minus measure 2, is unusual in either direction),
#'   `"less"` (it is lower than in the control population) or `"greater"`
#'   (higher). Can be abbreviated. A one-sided test depends on the order of
#'   the difference, which is that of the controls' columns (of the summary
#'   statistics' names, of the list of equations): a case that names its
#'   scores in another order is warned of, with the alternative that asks
#'   the question in the case's order. An effect size beyond 1 on the other
#'   side than the alternative looks is warned of as in [deficit_test()].
#' @param conf.level The probability mass of the equal-tailed credible
#'   intervals.
#' @param nsim The number of Monte Carlo draws, a whole number from 1 to
#'   \eqn{10^8} when the draws are kept, \eqn{2^{31} - 1} otherwise.
#' @param na.rm `TRUE` to drop control rows with a missing value; otherwise a
#'   missing value is an error.
#' @param keep.draws `TRUE` to return every draw (`draws`, `effect.draws`);
#'   `FALSE` to return the summaries only.
#' @param progress `TRUE` to show a progress bar on long runs.
#' @param tasks The names of the tasks, picked from a case (and controls)
#'   with other entries, such as a wide row of a patients' table; `NULL`
#'   (default) lets the case's names pick them. The tasks are taken in the
#'   controls' order.
#'
#' @return An object of class `c("bayes_diff_test", "kestrium_test", "htest")`, a list with
#'   \item{statistic}{the point estimate of the effect size, from the
#'     control sample's statistics: the difference of the person's z-scores
#'     divided by \eqn{\sqrt{2 - 2r}} when standardized; the person's
#'     difference minus the control mean difference, divided by the control
#'     standard deviation of differences, when not.}
#'   \item{parameter}{the control sample size `n`.}
#'   \item{p.value}{the Monte Carlo estimate of the p-value, a proportion.}
#'   \item{conf.int}{the credible interval for the percentage of the control
#'     population more extreme than the person (in percent).}
#'   \item{effect.int}{the credible interval for the effect size \eqn{Q}.}
#'   \item{estimate}{the effect size, and the posterior mean and median of
#'     the percentage more extreme.}
#'   \item{alternative, method, data.name}{as in other `htest` objects.}
#'   \item{more.extreme}{`"below"` or `"above"`: the side of the case on
#'     which the percentage more extreme is counted.}
#'   \item{prior, standardized, nsim, conf.level}{the arguments.}
#'   \item{draws}{the `nsim` probabilities \eqn{\Phi(Q_i)}, in the order
#'     drawn (when `keep.draws`).}
#'   \item{effect.draws}{the `nsim` effect sizes \eqn{Q_i} (when
#'     `keep.draws`).}
#'   \item{mc.se}{the Monte Carlo standard error of `p.value`.}
#'   \item{quantile.error}{with `keep.draws = FALSE`, the bound on the error
#'     of the interval limits and medians in units of \eqn{Q}.}
#'
#'   "More extreme" means lower for `"less"`, higher for `"greater"`, and on
#'   the person's side of the population for `"two.sided"`.
#'
#' @seealso [plot.bayes_diff_test()] for the posteriors,
#'   [confint.bayes_diff_test()] for both intervals, [bayes_diff_power()] for
#'   power and error rates, [memory_controls] for the example data.
#' @examples
#' set.seed(1)
#' res <- bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' res
#' confint(res)
#'
#' # The same test from the same sample's summary statistics, which round
#' # the sample's own (see ?memory_controls)
#' set.seed(1)
#' bayes_diff_test(c(verbal = 36, visual = 53), mean = c(verbal = 47.29, visual = 48.71),
#'                 sd = c(verbal = 10.59, visual = 8.51), r = 0.642, n = 28, nsim = 10000)
#'
#' # Raw scores, the standard prior, and summaries only
#' bayes_diff_test(memory_case, memory_controls, standardized = FALSE,
#'                 prior = "standard", nsim = 10000, keep.draws = FALSE)
#' @export
bayes_diff_test <- function(case, controls = NULL, mean = NULL, sd = NULL,
                            r = NULL, n = NULL, covariates = NULL, standardized = TRUE,
                            prior = NULL, alternative = c("two.sided", "less", "greater"),
                            conf.level = 0.95, nsim = 100000, na.rm = FALSE,
                            keep.draws = TRUE, progress = interactive(), tasks = NULL) {
  alternative <- match_alternative(alternative)
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))

  setup <- case_setup(case, controls, mean, sd, r, n, 2L, covariates, standardized, na.rm, tasks)
  prior <- resolve_prior(prior, setup$standardized)
  check_prior_fits(setup, prior)
  run <- check_run(conf.level, nsim, keep.draws, progress)
  warn_mixed_units(setup)
  warn_case(setup)
  # A difference against the alternative only because of the order is
  # said once, by the order's warning.
  if (!warn_task_order(case, tasks, setup, alternative)) {
    warn_other_way(effect_size(setup$case, setup$model, setup$standardized), alternative,
                   paste("The case's difference", test_label(setup$names, 2L)), "difference", setup)
  }

  run_test(describe_setup(setup, "bayes", alternative, run, prior,
                           data_name(setup, case_name, controls_name)))
}

# With a one-sided alternative the order of the difference matters: when
# the case names its scores in another order than the test takes them (the
# controls', the summary statistics' or the equations'), say which
# difference is tested and how to test the other. TRUE when it warned.
warn_task_order <- function(case, tasks, setup, alternative) {
  if (alternative == "two.sided" || is.null(setup$names)) return(FALSE)
  given <- if (!is.null(tasks)) tasks else
    if (is.data.frame(case) || is.matrix(case)) colnames(case) else names(case)
  given <- given[given %in% setup$names]
  if (length(given) != 2L || identical(given, setup$names)) return(FALSE)
  source <- if (!is.null(setup$norms)) "equations'" else
    if (setup$summary) "summary statistics'" else "controls'"
  reorder <- if (!is.null(setup$norms)) "list the equations" else
    if (setup$summary) "give `mean` and `sd`" else "put the controls' columns"
  warning(sprintf(paste0("The difference is taken in the %s order, %s, not in the case's (%s): ",
                         "alternative = \"%s\" asks whether %s is unusually %s. To ask that of %s, ",
                         "use alternative = \"%s\", or %s in the order %s."),
                  source, test_label(setup$names, 2L), test_label(given, 2L), alternative,
                  test_label(setup$names, 2L), if (alternative == "less") "low" else "high",
                  test_label(given, 2L), if (alternative == "less") "greater" else "less",
                  reorder, paste(given, collapse = ", ")), call. = FALSE)
  TRUE
}

# The point estimate of the effect size, from the control model: the
# case's z-scores at the controls' (conditional) means and residual SDs,
# their difference over sqrt(2 - 2r); or the raw difference over the SD of
# the controls' differences.
effect_size <- function(case, model, standardized) {
  if (standardized) {
    z <- (case - model$centre) / model$sd
    (z[1L] - z[2L]) / sqrt(2 - 2 * model$r)
  } else {
    sd <- model$sd
    sd_diff <- sqrt(sd[1L]^2 + sd[2L]^2 - 2 * model$r * sd[1L] * sd[2L])
    ((case[1L] - case[2L]) - (model$centre[1L] - model$centre[2L])) / sd_diff
  }
}

# What a report says of the case and its controls, in the data's own units.
case_summary <- function(setup) {
  model <- setup$model
  unit <- model$frame$unit
  cs <- list(tasks = setup$names, scores = setup$scores,
             mean = model$centre * unit + model$frame$origin, sd = model$sd * unit,
             r = model$r, n = model$n, covariates = setup$covariates,
             cov_values = setup$cov_values, summary = setup$summary)
  cs$norms <- setup$norms$report  # published equations: their n (R/norms.R)
  cs
}

# The same for task j of a two-task summary.
task_summary <- function(summary, j) {
  summary$tasks <- summary$tasks[j]
  summary$scores <- summary$scores[j]
  summary$mean <- summary$mean[j]
  summary$sd <- summary$sd[j]
  summary$r <- NA_real_
  if (!is.null(summary$norms)) summary$norms <- list(n = summary$norms$n[[j]], shared = TRUE)
  summary
}
