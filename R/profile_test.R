#' Is a profile of scores on k tasks unusual as a whole?
#'
#' Hotelling's test for a single case: is the person's profile across `k`
#' tasks, taken together with the tasks' correlations, unusual among the
#' control population? With it, the abnormality of the profile: the
#' percentage of the control population whose profile is more unusual than
#' the person's, estimated from the noncentral F (median-unbiased) with
#' its confidence interval. Beside them the result keeps the posterior of
#' that percentage from Monte Carlo draws of the control population, which
#' is not the estimate: its median falls below the true percentage in most
#' data sets and its credible interval covers it less often than stated.
#'
#' @section The test:
#' With \eqn{d = x^* - \bar x} the case's scores minus the controls' means
#' and \eqn{S} the controls' covariance matrix (divisor \eqn{n - 1}),
#' \deqn{T^2 = \frac{n}{n + 1} d' S^{-1} d, \qquad
#'   F = \frac{n - k}{k (n - 1)} T^2,}
#' referred to F on \eqn{k} and \eqn{n - k} degrees of freedom. The test is
#' exact: a case drawn from the control population is called unusual in a
#' share alpha of data sets. With \eqn{m} covariates, \eqn{d} is the case's
#' residual from the controls' regression at the case's covariate values,
#' \eqn{S} the residual covariance (on \eqn{n - m - 1} degrees of freedom),
#' \eqn{1 + h} takes the place of \eqn{(n + 1)/n} (\eqn{h} the case's
#' leverage, as in [deficit_test()]) and
#' \eqn{F = \frac{n - m - k}{k (n - m - 1)} T^2} on \eqn{k} and
#' \eqn{n - m - k} degrees of freedom. The test needs more than \eqn{k + 1}
#' controls (\eqn{k + m + 1} with covariates) and says so otherwise.
#'
#' @section The abnormality:
#' A case at squared Mahalanobis distance \eqn{\delta^2} from the control
#' population's mean is more typical than a share \eqn{1 -
#' F_{\chi^2_k}(\delta^2)} of the population: the abnormality, as a
#' percentage, is \eqn{100 (1 - F_{\chi^2_k}(\delta^2))}. Its confidence
#' interval comes from the noncentral F: \eqn{n d' S^{-1} d (n - k) / (k (n
#' - 1))} is noncentral F on \eqn{k} and \eqn{n - k} degrees of freedom with
#' noncentrality \eqn{n \delta^2} (with covariates \eqn{d' S^{-1} d / h}
#' and \eqn{\delta^2 / h} in place of the products with \eqn{n}, and the
#' degrees of freedom above). The limits of the noncentrality are found
#' where the observed value is the \eqn{1 - a} and the \eqn{a} quantile,
#' \eqn{a = (1 - \mathrm{conf.level})/2} (0 where it is below them), and
#' mapped to the percentage. The estimate is the percentage at the
#' noncentrality where the observed value is the noncentral F's median (0,
#' the percentage 100%, where it is below the central F's median): it is
#' median-unbiased, above the true percentage in half of data sets and
#' below it in the other half, whatever the truth, as the interval covers
#' the truth in a share conf.level of them. Both are exact; they take no
#' draws.
#'
#' With \eqn{F' = (X/k)/(W/(n-k))}, \eqn{X} noncentral chi-square and
#' \eqn{W} chi-square, \eqn{P(F' \le q)} is computed as the integral of
#' the density of \eqn{\sqrt X} (by Hankel's series of the Bessel
#' function where its argument is large) against \eqn{W}'s tail, to a
#' relative 1e-10 or so in either tail and for any noncentrality (R's
#' [stats::pf()] with a noncentrality is good to about 1e-9 in absolute
#' terms, and fails beyond a noncentrality near 1e4); each limit is the
#' root of that monotone probability on the log scale of the
#' noncentrality. The three roots, in native code, took 0.8 to 1.3 ms a call
#' at the median and at most 8 ms (k = 30, where besselI() takes the
#' Bessel function) over F = 0.1 to 1e12, k = 2 to 100 and n = k + 2 to
#' 10,000 (`bench/profile-interval.R`, three runs on one core of a shared
#' development machine).
#'
#' The posterior draws the control population's mean and covariance from
#' their posterior, \eqn{\Sigma} from the inverse-Wishart(\eqn{n - m + k -
#' 2}, \eqn{S_{res}}), whose degrees of freedom give each task's variance
#' the one-task test's posterior, and \eqn{\mu} from \eqn{N(\hat\mu, h
#' \Sigma)}; per draw the case's \eqn{\delta^2} and percentage, kept as
#' `posterior`: the draws' median and their credible interval. The more
#' tasks and the fewer controls, the further out the posterior puts a
#' profile (with 30 tasks and 40 controls a profile at p = 0.59 can have a
#' posterior median near 1e-23%); the error rates below give its coverage.
#'
#' The posterior \emph{mean} of that percentage is not a p-value: used as
#' one, it calls far more than alpha of null cases unusual (see the error
#' rates). It describes how unusual the profile is; Hotelling's F tests it.
#'
#' @section Error rates:
#' Measured by `data-raw/battery-errors.R` (the figures, with their
#' standard errors, are in `system.file("extdata", "battery-errors.csv",
#' package = "kestrium")`). Hotelling's test, a case from the control
#' population, alpha = 0.05, equal correlations r between the tasks, 10,000
#' data sets per cell (standard error about 0.0022); m = 1 is one covariate:
#'
#' \preformatted{
#'                 m = 0                          m = 1
#'          n = 10  n = 20  n = 50        n = 10  n = 20  n = 50
#' r = 0.3
#'   k = 3   0.048   0.053   0.047         0.050   0.051   0.046
#'   k = 5   0.048   0.052   0.049         0.049   0.052   0.051
#'   k = 10      -   0.048   0.051             -   0.051   0.051
#' r = 0.7
#'   k = 3   0.052   0.047   0.050         0.050   0.050   0.051
#'   k = 5   0.049   0.052   0.052         0.052   0.053   0.049
#'   k = 10      -   0.050   0.049             -   0.052   0.054
#' }
#'
#' (k = 10 needs more than 11 controls.) The posterior mean of the
#' percentage more unusual, used as a p-value (called unusual when below
#' 5%), and the coverage of the two 95% intervals of the true percentage,
#' r = 0.5, 2,000 data sets of 2,000 draws per cell (standard errors 0.005
#' to 0.011):
#'
#' \preformatted{
#'                        posterior mean   confidence interval   credible interval
#'                        below 5%         covers                covers
#' k = 3, n = 6           0.343            0.952                 0.619
#' k = 3, n = 10          0.172            0.956                 0.779
#' k = 3, n = 20          0.103            0.951                 0.872
#' k = 5, n = 10          0.465            0.949                 0.400
#' k = 5, n = 20          0.209            0.955                 0.688
#' }
#'
#' The posterior mean is no test: it calls 10 to 46% of null cases unusual.
#' The noncentral-F confidence interval covers the true percentage at its
#' nominal rate; the credible interval, whose posterior takes each task's
#' variance from the one-task test but the tasks' joint precision from the
#' inverse-Wishart's n + k - 2 degrees of freedom, is too narrow and too
#' far out at small n, the more so the more tasks: report the confidence
#' interval with the test.
#'
#' The estimate and the two intervals against the true percentage, by
#' `data-raw/profile-estimate.R` (`system.file("extdata",
#' "profile-estimate.csv", package = "kestrium")`): a case from the control
#' population, r = 0.5, 2,000 data sets per cell, the posterior from 2,000
#' draws each (standard errors 0.0044 to 0.0050 for the confidence
#' interval's coverage, 0.0112 for the estimate's share below the truth,
#' at most 0.0112 for the posterior's figures):
#'
#' \preformatted{
#'                 confidence   estimate      posterior     credible
#'                 interval     below the     median below  interval
#'                 covers       truth         the truth     covers
#' k = 3, n = 10   0.9550       0.5235        0.8635        0.7795
#' k = 3, n = 20   0.9525       0.5040        0.7815        0.8710
#' k = 3, n = 30   0.9560       0.4835        0.7175        0.9055
#' k = 5, n = 10   0.9555       0.4970        0.9735        0.3995
#' k = 5, n = 20   0.9540       0.5115        0.9175        0.6890
#' k = 5, n = 30   0.9550       0.5120        0.8535        0.7835
#' k = 8, n = 10   0.9590       0.4995        0.9990        0.0255
#' k = 8, n = 20   0.9470       0.4860        0.9860        0.3030
#' k = 8, n = 30   0.9465       0.4900        0.9555        0.5040
#' }
#'
#' The median-unbiased estimate falls below the truth in 48.4 to 52.4% of
#' data sets (each within 2.1 standard errors of one half) and the
#' confidence interval covers it in 94.7 to 95.9%, as they should; the
#' posterior median falls below it in 71.8 to 99.9% of data sets and the 95%
#' credible interval covers it in 2.6 to 90.6%, the less the more tasks for
#' the controls. The estimate is 100% (the observed F below the
#' central F's median) in at most 2.6% of these data sets.
#'
#' @param case The person's scores on the tasks, named after the controls'
#'   columns (or in their order), with the covariates' values when there
#'   are covariates.
#' @param controls The control sample: a data frame or matrix with a
#'   column per task (and per covariate). Give either this or the summary
#'   statistics.
#' @param mean,sd The controls' means and SDs, named by task (and
#'   covariate).
#' @param r The controls' correlation matrix of the tasks (and
#'   covariates), with their names as row and column names.
#' @param n The number of controls.
#' @param covariates The names of the covariates; `NULL` for none.
#' @param conf.level The probability mass of the intervals.
#' @param nsim The number of posterior draws.
#' @param ... Not used; the arguments after it are named in full.
#' @param na.rm `TRUE` to drop controls with missing values.
#' @param progress `TRUE` for a progress bar on long runs.
#' @param tasks The names of the tasks, picked from a case and controls with
#'   other columns, e.g. `tasks = c("naming", "fluency", "copy")`; `NULL`
#'   (default) lets the case's names pick them.
#' @return A result of the package's one class of tests, class
#'   `c("profile_test", "kestrium_test", "htest")`, whose table is that of
#'   every test ([as.data.frame.kestrium]: `percent` the median-unbiased
#'   estimate, `percent.lower` and `percent.upper` the noncentral-F
#'   interval): `statistic` (F), `parameter` (its two degrees of freedom),
#'   `p.value`, `conf.int` (the noncentral-F confidence interval of the
#'   percentage more unusual), `estimate` (its median-unbiased estimate,
#'   from the same noncentral F), `mc.se` (`NA`: the estimate and the
#'   p-value are exact), `posterior` (the posterior's summary, not the
#'   estimate: `median`, `cred.int` its credible interval, `mean` its mean,
#'   not a p-value, `mc.se` the Monte Carlo standard error of the median,
#'   half the distance between the draws' order statistics one binomial
#'   standard error either side of it, and `note`, how they cover the
#'   truth), `cred.int` and `percent.mean` (the posterior's credible
#'   interval and mean again), `T2`, `mahalanobis` (the sample's \eqn{d'
#'   S^{-1} d}), `method`, `alternative`, `data.name`, `nsim`,
#'   `conf.level`, `draws` (the draws' percentages over 100), `case`, and
#'   the fields every test of the package has (`effect.int`, `NULL` here,
#'   `more.extreme`, `prior`, `test`, `note`, `label`).
#' @seealso [battery()] for the whole battery, [profile_power()].
#' @examples
#' set.seed(1)
#' profile_test(battery_patients["P3", 1:8], battery_controls[1:8], nsim = 10000)
#' @export
profile_test <- function(case, controls = NULL, mean = NULL, sd = NULL, r = NULL, n = NULL,
                         covariates = NULL, conf.level = 0.95, nsim = 100000, ...,
                         na.rm = FALSE, progress = interactive(), tasks = NULL) {
  if (...length()) {
    stop(sprintf("Unknown argument%s to profile_test(): %s.", if (...length() > 1L) "s" else "",
                 paste(names(list(...)), collapse = ", ")), call. = FALSE)
  }
  case_name <- deparse1(substitute(case))
  controls_name <- deparse1(substitute(controls))
  setup <- profile_setup(case, controls, mean, sd, r, n, covariates, na.rm, tasks)
  run <- check_run(conf.level, nsim, TRUE, progress)
  warn_case(setup)
  run_test(profile_description(setup, run, data_name(setup, case_name, controls_name)))
}

# The one reading of a case and its controls for a profile of k tasks: the
# case's number of tasks, the refusals that case_setup() does not make for
# k tasks (a task named twice, a correlation matrix without the tasks'
# names, too few controls for k = 2), then case_setup().
profile_setup <- function(case, controls, mean, sd, r, n, covariates, na.rm, tasks = NULL,
                          joint = TRUE, reading = NULL) {
  covariates <- check_covariate_names(covariates)
  if (!is.null(tasks)) {
    if (!is.character(tasks) || length(tasks) < 2L) {
      stop_arg("tasks", "the names of two or more tasks", describe(tasks))
    }
    case <- pick_tasks(case, tasks, covariates, length(tasks))
  }
  k <- profile_tasks(case, covariates)
  check_named_once(names(case_values(case, "the person's scores")), "case")
  if (!is.null(controls)) check_named_once(colnames(controls), "controls")
  summary_given <- !(is.null(mean) && is.null(sd) && is.null(r) && is.null(n))
  if (summary_given) {
    check_named_once(names(mean), "mean")
    check_named_once(names(sd), "sd")
    if (is.matrix(r)) {
      check_named_once(rownames(r), "r")
      check_named_once(colnames(r), "r")
      named <- !is.null(names(mean)) || !is.null(names(case_values(case, "")))
      if (named && is.null(rownames(r)) && is.null(colnames(r))) {
        stop_arg("r", "the correlation matrix named by the tasks (row and column names)",
                 "a matrix without names")
      }
      if (!is.null(rownames(r)) && !is.null(colnames(r)) && !identical(rownames(r), colnames(r))) {
        stop_arg("r", "a correlation matrix whose rows and columns are named alike, in the same order",
                 sprintf("rows %s and columns %s", paste(rownames(r), collapse = ", "),
                         paste(colnames(r), collapse = ", ")))
      }
    } else if (!is.null(r) && k > 1L) {
      stop_arg("r", sprintf("the %d x %d correlation matrix of the tasks%s, with their names", k + length(covariates),
                            k + length(covariates), if (is.null(covariates)) "" else " and covariates"),
               describe(r))
    }
  }
  # Without the joint model (a battery's tasks and pairs), three controls
  # beyond the covariates suffice.
  setup <- case_setup(case, controls, mean, sd, r, n, k, covariates, TRUE, na.rm,
                      reading = reading, min_n = if (!joint) min_controls(2L, length(covariates)),
                      joint = joint)
  m <- setup$model$m
  if (joint && setup$model$n - m - 1 <= k) {
    what <- if (setup$summary) "n" else "controls"
    stop(sprintf(paste0("A profile of %d tasks%s needs more than %d controls (n - %s1 > k); ",
                        "`%s` gives %d."), k,
                 if (m > 0L) sprintf(" with %d covariate%s", m, if (m > 1L) "s" else "") else "",
                 k + m + 1L, if (m > 0L) "m - " else "", what, setup$model$n), call. = FALSE)
  }
  setup$names <- named_tasks(setup$names, k)
  setup
}

# The number of tasks in the case: its scores other than the covariates.
profile_tasks <- function(case, covariates) {
  x <- case_values(case, "the person's scores on the tasks, named after the controls' columns")
  k <- if (is.null(covariates) || is.null(names(x))) length(x) else
    length(setdiff(names(x), covariates))
  if (k < 2L) {
    stop_arg("case", "the person's scores on at least two tasks",
             sprintf("%d task score%s", k, if (k == 1L) "" else "s"))
  }
  k
}

check_named_once <- function(nm, arg) {
  if (is.null(nm)) return(invisible())
  twice <- unique(nm[duplicated(nm) & !is.na(nm) & nzchar(nm)])
  if (length(twice)) {
    stop(sprintf("`%s` gives the name %s twice: name each task (and covariate) once.", arg,
                 paste(twice, collapse = ", ")), call. = FALSE)
  }
}

# Hotelling's statistic for the case against the control model (any frame:
# the distance does not depend on the tasks' origins and units).
#   D2 = d' S^-1 d, d the case minus the centre, S the residual covariance;
#   T2 = D2 / (1 + h);  F = (df - k + 1) / (k df) T2 on (k, df - k + 1),
# df = n - m - 1. The noncentral statistic for the interval is D2 / h
# (df - k + 1) / (k df), noncentral F with noncentrality delta^2 / h.
profile_statistics <- function(model, case) {
  k <- model$k
  df <- model$df
  d <- case - model$centre
  root <- chol(model$scale / df)
  D2 <- sum(backsolve(root, d, transpose = TRUE)^2)
  T2 <- D2 / (1 + model$h)
  df2 <- df - k + 1
  factor <- df2 / (k * df)
  F <- factor * T2
  list(D2 = D2, T2 = T2, F = F, df1 = k, df2 = df2,
       p.value = stats::pf(F, k, df2, lower.tail = FALSE), noncentral = factor * D2 / model$h)
}

# The noncentralities of a noncentral F on (df1, df2) observed at q: the
# confidence limits, where q is the 1 - a and the a quantile, a = (1 -
# conf.level) / 2, and the median-unbiased estimate, where q is the
# median; each 0 where q lies below that quantile of the central F.
noncentral_f_limits <- function(q, df1, df2, conf.level) {
  a <- (1 - conf.level) / 2
  c(noncentral_f_ncp(q, df1, df2, 1 - a), noncentral_f_ncp(q, df1, df2, a))
}
noncentral_f_median <- function(q, df1, df2) noncentral_f_ncp(q, df1, df2, 0.5)

# The noncentrality at which P(F' <= q) = p, 0 when the central F already
# has P(F <= q) <= p. P(F' <= q) falls as the noncentrality grows, so the
# root is the one root of a monotone function, found on the log scale of
# the noncentrality (it spans many orders of magnitude) by Brent's method,
# from a bracket grown from the guess that takes the numerator at its mean:
#   q df1 W / df2 = lambda + df1 at P(W >= w) = p, W chi-square on df2.
# In native code (src/difftest/noncentral_f.h), with every probability
# below.
noncentral_f_ncp <- function(q, df1, df2, p) {
  check_noncentral_f(q, df1, df2)
  if (q == Inf) stop_arg("q", "a number below Inf", "Inf")
  if (!is.numeric(p) || length(p) != 1L || is.na(p) || p <= 0 || p > 1) {
    stop_arg("p", "a probability above 0 and at most 1", describe(p))
  }
  .Call("NoncentralF_Call", 0L, as.double(q), as.double(df1), as.double(df2), as.double(p),
        1L, 0L, PACKAGE = "kestrium")
}

# P(F' <= q) for F' noncentral F on (df1, df2) with noncentrality ncp, or
# P(F' > q) when lower.tail is FALSE, each to a relative 1e-10 or so in
# either tail. R's pf() with a noncentrality (pnbeta) loses the upper tail
# below 1e-10 and fails beyond ncp = 1e4 or so, and pchisq()'s noncentral
# series takes time in proportion to ncp. Here F' = (X / df1) / (W /
# df2), X noncentral chi-square on df1, W chi-square on df2; with c = q
# df1 / df2 and Y = sqrt(X),
#   P(F' <= q) = int f_Y(y) P(W >= y^2 / c) dy,
# an integral of a narrow density (Y's SD is at most about 1) against a
# smooth tail, taken on the log scale over where it is not negligible;
# f_Y by Hankel's series of the Bessel function where its argument is
# large, by Debye's expansion or besselI() in between and by the power
# series near 0 (dchisq() with a noncentrality is off by 1e-6 and more in
# its upper tail). In native code (src/difftest/noncentral_f.h), the
# integral by QUADPACK's dqags as integrate() takes it.
noncentral_f_prob <- function(q, df1, df2, ncp, lower.tail = TRUE, log.p = FALSE) {
  check_noncentral_f(q, df1, df2)
  if (!is.numeric(ncp) || length(ncp) != 1L || is.na(ncp) || ncp < 0) {
    stop_arg("ncp", "a noncentrality of 0 or more", describe(ncp))
  }
  .Call("NoncentralF_Call", 1L, as.double(q), as.double(df1), as.double(df2), as.double(ncp),
        as.integer(check_flag(lower.tail, "lower.tail")), as.integer(check_flag(log.p, "log.p")),
        PACKAGE = "kestrium")
}

# The noncentral F's observed value and degrees of freedom: single numbers,
# q not NA (it may be infinite), df1 and df2 positive and finite.
check_noncentral_f <- function(q, df1, df2) {
  if (!is.numeric(q) || length(q) != 1L || is.na(q)) stop_arg("q", "a number", describe(q))
  dfs <- list(df1 = df1, df2 = df2)
  for (arg in names(dfs)) {
    df <- dfs[[arg]]
    if (!is.numeric(df) || length(df) != 1L || !is.finite(df) || df <= 0) {
      stop_arg(arg, "a positive number of degrees of freedom", describe(df))
    }
  }
}

# The percentage of a population more unusual than a profile at squared
# Mahalanobis distance delta2 from its mean.
percent_more_unusual <- function(delta2, k) 100 * stats::pchisq(delta2, k, lower.tail = FALSE)

# The profile draws of a description: `nsim` posterior draws, each the
# case's percentage more unusual, kept; with a `judge`, also a new
# control's scores per draw from the posterior predictive, handed chunk by
# chunk to judge(predicted) (one column per draw), which returns a logical
# per draw, counted.
profile_draws <- function(model, score, nsim, judge = NULL, progress = FALSE) {
  sampler <- profile_sampler(model, score, predictive = !is.null(judge))
  kept <- keep_draws()
  hits <- 0
  collect <- if (is.null(judge)) kept$collect else function(p, q, predicted) {
    kept$collect(p, q)
    hits <<- hits + sum(judge(predicted))
  }
  long <- nsim * model$k^2 * seconds_per_proposal > 1
  posterior_draws(sampler, nsim, collect, chunk = profile_chunk(model$k),
                  progress = progress && long)
  list(prob = kept$draws()$prob, hits = hits)
}

# Draws per native call for k tasks: a draw's triangular algebra grows as
# k^2 (and the Bartlett factor's variates as k^2 / 2), so that a call stays
# about as long as a chunk of one-task draws.
profile_chunk <- function(k) max(1000L, as.integer(ceiling(2e5 / k^2)))

# The description of a checked setup's profile test (see
# test_description()), for the checked run settings.
profile_description <- function(setup, run, data.name, judge = NULL) {
  case <- case_summary(setup)
  case$cor <- stats::cov2cor(setup$model$scale)
  test_description(setup$model, setup$case, "hotelling", "greater", run$conf.level, run$nsim,
                   TRUE, run$progress, label = "profile", data.name = data.name,
                   covariates = setup$covariates, case = case, kind = "profile", judge = judge)
}

# run_test() of a profile description: Hotelling's test with the
# noncentral-F interval of the percentage more unusual, and the posterior
# median and credible interval of that percentage from the draws; with a
# judge, the count of predictive draws it accepted in `hits`.
run_profile <- function(test) {
  model <- test$model
  st <- profile_statistics(model, test$score)
  limits <- noncentral_f_limits(st$noncentral, st$df1, st$df2, test$conf.level)
  conf_int <- rev(percent_more_unusual(limits * model$h, model$k))
  estimate <- percent_more_unusual(noncentral_f_median(st$noncentral, st$df1, st$df2) * model$h,
                                   model$k)
  draws <- profile_draws(model, test$score, test$nsim, test$judge, test$progress)
  # The median's Monte Carlo standard error: the draws' quantiles at
  # 1/2 -+ 1/(2 sqrt(nsim)), one binomial standard error of the rank either
  # side, bracket the posterior median with about 68% probability, so half
  # their distance estimates one standard error.
  percent <- 100 * draws$prob
  # One pass over the draws for the interval, the median and its error.
  half <- 0.5 / sqrt(test$nsim)
  q <- draw_quantiles(percent, c((1 - test$conf.level) / 2, (1 + test$conf.level) / 2, 0.5,
                                 0.5 - half, 0.5 + half))
  cred_int <- q[1:2]
  attr(cred_int, "conf.level") <- test$conf.level
  posterior <- list(median = q[3L], cred.int = cred_int, mean = mean(percent),
                    mc.se = if (test$nsim > 1L) (q[5L] - q[4L]) / 2 else NA_real_,
                    note = posterior_coverage_note)
  test_result(test, "profile_test", statistic = c(F = st$F),
              parameter = c(df1 = st$df1, df2 = st$df2), p.value = st$p.value,
              estimate = c("% more unusual" = estimate), conf.int = conf_int, effect.int = NULL,
              more.extreme = "above", mc.se = NA_real_, nsim = test$nsim, test_code = "hotelling",
              posterior = posterior, cred.int = cred_int, percent.mean = posterior$mean,
              T2 = st$T2, mahalanobis = st$D2, draws = draws$prob,
              hits = if (!is.null(test$judge)) draws$hits)
}

# What data-raw/profile-estimate.R measured of the posterior's summary.
posterior_coverage_words <- paste(
  "its median falls below the true share in most data sets and its credible interval covers",
  "it less often than stated")
posterior_coverage_note <- paste(
  "The posterior's median and credible interval are not the estimate: in simulated data sets",
  "with k = 3 to 8 tasks and n = 10 to 30 controls (data-raw/profile-estimate.R) the median",
  "fell below the true percentage in 71.8 to 99.9% of them and the 95% credible interval",
  "covered it in 2.6 to 90.6%; the median-unbiased estimate fell below it in 48.4 to 52.4%",
  "and the noncentral-F interval covered it in 94.7 to 95.9%.")

#' @export
print.profile_test <- function(x, digits = getOption("digits"), ...) {
  cat("\n")
  cat(strwrap(x$method, prefix = "\t"), sep = "\n")
  cat("\n")
  cat("data:  ", x$data.name, "\n", sep = "")
  cat(sprintf("F = %s, df1 = %d, df2 = %d, p-value %s\n",
              format(x$statistic, digits = max(1L, digits - 2L)), as.integer(x$parameter[1L]),
              as.integer(x$parameter[2L]), format_p(x$p.value, digits)))
  cat("alternative hypothesis: the case's profile is more unusual than a control's\n")
  cat(strwrap(profile_sentence(x)), sep = "\n")
  if (!is.null(x$posterior)) cat(strwrap(posterior_sentence(x)), sep = "\n")
  cat("\n")
  invisible(x)
}

# The abnormality in a sentence: the median-unbiased estimate with the
# noncentral-F interval.
profile_sentence <- function(x) {
  paste("The share of the control population with a profile more unusual than the case's is",
        estimate_text(x))
}

# The posterior's summary, which is not the estimate, and how it covers.
posterior_sentence <- function(x) {
  p <- x$posterior
  level <- format(100 * x$conf.level)
  sprintf(paste0("Posterior of the share (%s draws; not the estimate: %s): median %s ",
                 "(Monte Carlo SE %s), %s%% credible interval %s to %s."),
          format_count(x$nsim), posterior_coverage_words, format_percent(p$median),
          format_percent(p$mc.se), level, format_percent(p$cred.int[1L]),
          format_percent(p$cred.int[2L]))
}

# A profile result in a line, as the battery prints it.
profile_line <- function(p) {
  sprintf("Profile: F(%d, %d) = %s, p %s; %s", as.integer(p$parameter[1L]),
          as.integer(p$parameter[2L]), num(p$statistic), format_p_text(p$p.value),
          abnormality_text(p))
}

abnormality_text <- function(p) {
  paste("the control population's share with a more unusual profile is", estimate_text(p))
}

# The median-unbiased estimate (the noncentrality at which the observed F
# is the noncentral F's median) and the noncentral-F confidence interval,
# both exact.
estimate_text <- function(p) {
  sprintf("estimated at %s (median-unbiased; %s%% confidence interval %s to %s, noncentral F).",
          format_percent(p$estimate[[1L]]), format(100 * p$conf.level),
          format_percent(p$conf.int[1L]), format_percent(p$conf.int[2L]))
}

#' Plot a profile test: the percentage more unusual
#'
#' The estimate of the percentage of the control population whose profile
#' is more unusual than the case's (median-unbiased, solid) with its
#' noncentral-F confidence interval (dashed), over a histogram of the
#' posterior draws of that percentage with the posterior median and
#' credible interval (grey, dotted), which are not the estimate (see
#' [profile_test()]). Percentages spread over more than two orders of
#' magnitude are drawn on a log scale, its ticks labelled as percentages.
#'
#' @param x A result of [profile_test()].
#' @param breaks,col,border Passed to [graphics::hist()].
#' @param main,xlab Title and axis label.
#' @param ... Further graphical arguments for [graphics::plot.histogram()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' plot(profile_test(battery_patients["P3", 1:8], battery_controls[1:8], nsim = 5000))
#' @export
plot.profile_test <- function(x, breaks = 50, col = "grey85", border = "white", main = NULL,
                              xlab = NULL, ...) {
  percent <- 100 * x$draws
  estimate <- x$estimate[[1L]]
  interval <- c(x$conf.int)
  post <- x$posterior
  marks <- c(estimate, interval, post$median, c(post$cred.int))
  everything <- c(percent, marks)
  positive <- everything[everything > 0]
  low <- if (length(positive)) min(positive) else 1
  log <- length(positive) > 0L && max(everything) / low > 100
  transform <- if (log) function(v) log10(pmax(v, low)) else identity
  h <- graphics::hist(transform(percent), breaks = breaks, plot = FALSE)
  if (is.null(main)) main <- "Percentage of the control population with a more unusual profile"
  if (is.null(xlab)) {
    xlab <- "% of the control population with a more unusual profile"
    if (log) xlab <- paste(xlab, "(log scale)")
  }
  xlim <- range(h$breaks, transform(marks))
  # Headroom above the bars for the legend.
  top <- 1.45 * max(h$density)
  plot(h, freq = FALSE, col = col, border = border, main = main, xlab = xlab, xlim = xlim,
       ylim = c(0, top), xaxt = if (log) "n" else "s", ...)
  if (log) {
    ticks <- unique(round(pretty(xlim)))
    ticks <- ticks[ticks >= xlim[1L] & ticks <= xlim[2L]]
    graphics::axis(1, at = ticks, labels = format_percent(10^ticks))
  }
  mark <- "firebrick"
  shade <- "grey40"
  graphics::abline(v = transform(estimate), col = mark, lwd = 2)
  graphics::abline(v = transform(interval), col = mark, lty = 2)
  graphics::abline(v = transform(c(post$median, post$cred.int)), col = shade, lty = 3,
                   lwd = c(2, 1, 1))
  level <- format(100 * x$conf.level)
  graphics::legend("top", bty = "n", cex = 0.8, col = c(mark, mark, shade, shade),
                   lty = c(1, 2, 3, 3), lwd = c(2, 1, 2, 1), ncol = 2L,
                   legend = c(sprintf("estimate %s", format_percent(estimate)),
                              sprintf("%s%% confidence interval", level),
                              sprintf("posterior median %s", format_percent(post$median)),
                              sprintf("posterior %s%% credible interval", level)))
  invisible(x)
}
