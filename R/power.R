#' Power and error rates of the test, by simulation
#'
#' How often does [bayes_diff_test()] flag a case, for a control sample of
#' size `n` from a given bivariate normal population? Each of `nsim`
#' simulations draws a control sample, takes the case's scores, and runs the
#' test with `draws` posterior draws; the power is the share of p-values
#' below `alpha`. With `case = NULL` the case is a fresh member of the same
#' population, and the result is the test's false-positive rate.
#'
#' The simulations run on the future framework: [future.apply::future_lapply()]
#' with the random-number streams that `future.seed = TRUE` makes, so that
#' each simulation has its own stream, and with the same [set.seed()] the
#' `p.values` are the same whatever [future::plan()] is set and however many
#' workers it has. The package sets no plan: the default (sequential) runs
#' the simulations in the R session itself, on the same streams, without
#' the futures' own setting up; set one for more cores or machines, for
#' example
#'
#' ```
#' future::plan(future::multisession, workers = 4)   # background R sessions
#' future::plan(future::multicore, workers = 4)      # forked (not on Windows)
#' future::plan(future::cluster, workers = c("n1", "n2", "n2"))  # other machines
#' future::plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl")  # a cluster's queue
#' ```
#'
#' Simulations are grouped, at most 100 groups whose size depends on `nsim`
#' alone; each group has its own random-number stream and the groups are
#' handed out in two futures per worker, so that each future carries
#' enough work. Progress is reported through \pkg{progressr}
#' and so works on any backend: with `progress = TRUE` the run is wrapped in
#' [progressr::with_progress()]; otherwise set the handlers yourself (for
#' example `progressr::handlers(global = TRUE)`). A run expected to take
#' more than a minute on the plan's workers says so in a message, with the
#' expected time, and reports its progress unless `progress = FALSE` is
#' given.
#'
#' A simulated sample that the test refuses (a measure constant or the two
#' perfectly correlated, or, with the calibrated prior, correlated beyond
#' what it can draw in bounded time) has p-value `NA`, counts as not
#' significant, and is counted in `refused`; such samples occur only for
#' populations with a correlation within about \eqn{10^{-3}} of \eqn{\pm 1}
#' and very small `n`.
#'
#' @param case The case's true scores (measure 1, measure 2), or `NULL` for
#'   a case drawn from the control population.
#' @param mean,sd,r The control population's means, standard deviations and
#'   correlation.
#' @param n The size of each simulated control sample, at least 3; several
#'   sizes give a power curve.
#' @param standardized,prior,alternative As in [bayes_diff_test()].
#' @param alpha The significance level.
#' @param nsim The number of simulated data sets.
#' @param draws The number of posterior draws per test.
#' @param progress `TRUE` to report progress through \pkg{progressr}; by
#'   default in an interactive session, and in any session for a run
#'   expected to last more than a minute.
#' @return For one `n`, an object of class `c("bayes_diff_power",
#'   "power.htest")`: a list with the arguments, `power` (the share of
#'   p-values below `alpha`), `mc.se` (its Monte Carlo standard error,
#'   \eqn{\sqrt{power (1 - power) / n_{sim}}}), `p.values` (the `nsim`
#'   p-values in simulation order), `refused`, `method` and `note`. It
#'   prints like [stats::power.t.test()]. For several `n`, a power curve:
#'   a data frame of class `c("power_curve", "data.frame")` with columns
#'   `n`, `case`, `power` and `mc.se`, one row per size, the sizes
#'   simulated in turn; see [plot.power_curve()].
#' @seealso [deficit_power()], [dissociation_power()],
#'   `vignette("planning", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' # A dissociation of 2 SDs of the difference, 20 controls
#' bayes_diff_power(case = c(0, 2), r = 0.5, n = 20, nsim = 200, draws = 2000)
#' # The false-positive rate at n = 10
#' bayes_diff_power(n = 10, nsim = 200, draws = 2000)
#' # A power curve
#' curve <- bayes_diff_power(case = c(0, 2.5), n = c(5, 10, 20), nsim = 100, draws = 1000)
#' plot(curve)
#' @export
bayes_diff_power <- function(case = NULL, mean = c(0, 0), sd = c(1, 1), r = 0.5, n,
                             standardized = TRUE, prior = NULL,
                             alternative = c("two.sided", "less", "greater"), alpha = 0.05,
                             nsim = 1000, draws = 10000, progress = interactive()) {
  alternative <- match_alternative(alternative)
  standardized <- check_flag(standardized, "standardized")
  prior <- resolve_prior(prior, standardized)
  if (!is.null(case)) case <- unname(check_finite(case, "case", 2L, case_what))
  if (!is.null(case)) {
    d <- if (standardized) (case[1L] - mean[1L]) / sd[1L] - (case[2L] - mean[2L]) / sd[2L] else
      (case[1L] - mean[1L]) - (case[2L] - mean[2L])
    warn_against_alternative(d, alternative, "a true difference")
  }
  m <- check_moments(mean, sd, r, "population")
  mean <- m$mean
  sd <- m$sd
  r <- m$r
  if (missing(n)) stop_arg("n", "given: the size of each control sample", "missing")
  n <- check_sizes(n, "n", 3L)
  for (size in n) check_matching_size(prior, size)
  alpha <- check_probability(alpha, "alpha")
  nsim <- check_whole(nsim, "nsim", 1)
  draws <- check_whole(draws, "draws", 1, max_kept_draws)
  progress <- check_progress(progress, missing(progress),
                             length(n) * nsim * (draws * proposals_per_draw(r, prior) *
                                                   seconds_per_proposal + seconds_per_data_set))

  population <- list(mean = mean, factor = chol(covariance_matrix(sd, r)))
  run <- function() {
    step <- progressr::progressor(steps = length(n) * nsim)
    lapply(n, function(size) {
      diff_power_at(population, case, size, standardized, prior, alternative, nsim, draws, step)
    })
  }
  p_values <- with_optional_progress(progress, run())

  results <- lapply(seq_along(n), function(k) {
    significant <- !is.na(p_values[[k]]) & p_values[[k]] < alpha
    power <- mean(significant)
    structure(list(
      n = n[k],
      case = case,
      mean = mean, sd = sd, r = r,
      standardized = standardized, prior = prior, alternative = alternative,
      alpha = alpha, nsim = nsim, draws = draws,
      power = power,
      mc.se = binomial_se(power, nsim),
      p.values = p_values[[k]],
      refused = sum(is.na(p_values[[k]])),
      method = paste0("Power of the Bayesian test for a difference between two scores (",
                      if (standardized) "z-scores" else "raw scores", ", ", prior, " prior)"),
      note = paste0(if (is.null(case)) "case drawn from the control population: power is the false-positive rate; "
                    else "", "by simulation of ", format(nsim, big.mark = ","), " data sets")
    ), class = c("bayes_diff_power", "kestrium_power", "power.htest"))
  })
  if (length(n) == 1L) return(results[[1L]])
  power_curve(results, label = if (is.null(case)) "drawn from the control population" else
    profile_label(case), what = results[[1L]]$method,
    title = sprintf("Difference test (%s prior)", prior), alpha = alpha)
}

# The nsim p-values of one sample size: the simulations in at most 100
# groups whose size depends on nsim alone (see simulate_on_future()).
diff_power_at <- function(population, case, n, standardized, prior, alternative, nsim, draws,
                          step) {
  simulate_on_future(nsim, function(i) {
    simulated_p_value(population, case, n, standardized, prior, alternative, draws)
  }, double(1), step)
}

# One simulated data set's p-value: a control sample of size n from the
# population, the case (drawn from it too when NULL), and the test. NA when
# the test would refuse the sample.
simulated_p_value <- function(population, case, n, standardized, prior, alternative, draws) {
  x <- matrix(stats::rnorm(2L * n), n) %*% population$factor
  x <- x + rep(population$mean, each = n)
  if (is.null(case)) case <- drop(stats::rnorm(2L) %*% population$factor) + population$mean
  model <- tryCatch({
    desc <- summarise_controls(x, standardized)
    model <- control_model(desc)
    check_proposals(model$r, prior, "controls")
    model
  }, error = function(e) NULL)
  if (is.null(model)) return(NA_real_)
  test <- test_description(model, in_frame(case, model$frame), "bayes", alternative,
                           nsim = draws, prior = prior, standardized = standardized)
  run_test(test, "p.value")$p.value
}

#' Power of the deficit test
#'
#' How likely is [deficit_test()] to find a deficit in a patient whose true
#' score lies `case` population standard deviations from the controls'
#' population mean, against `n` controls? Or, given the power wanted, how
#' many controls are needed?
#'
#' The patient's score is taken as exact (the patient's true score) and the
#' controls as a sample from a normal population, the population mean 0 and
#' SD 1 without loss of generality. For the modified t-test (`method =
#' "t"`) the power has a closed form. The control mean \eqn{m} is \eqn{N(0,
#' 1/n)} and \eqn{s^2} is \eqn{\chi^2_{n-1}/(n - 1)}, independent, so \eqn{T
#' = \sqrt n (x - m) / s} is noncentral t on \eqn{n - 1} degrees of freedom
#' with noncentrality \eqn{\delta = x \sqrt n}, \eqn{x} the true score, and
#' the modified t is \eqn{T / \sqrt{n + 1}}. With \eqn{t_a} the
#' \eqn{a}-quantile of t on \eqn{n - 1} degrees of freedom, the power is
#' \deqn{P(T'_{n-1}(\delta) < t_\alpha \sqrt{n + 1})}
#' for `"less"`, \eqn{P(T'_{n-1}(\delta) > t_{1 - \alpha} \sqrt{n + 1})} for
#' `"greater"`, and the sum of the two at \eqn{\alpha / 2} for
#' `"two.sided"`.
#'
#' As \eqn{n} grows the modified t tends to the true score itself, so the
#' power tends to 1 for a true score beyond the normal quantile
#' \eqn{z_\alpha} (beyond -1.645 for `"less"` at `alpha = 0.05`) and to 0
#' for one within it: a patient only slightly below the population mean is
#' not unusual, and more controls say so more surely. Within it the power
#' first rises with `n` and then falls.
#'
#' Given `power` instead of `n`, the result is the smallest whole `n`
#' (from 2) whose power reaches it, found by a search upward over `n` and
#' bisection; a power that no `n` up to a million reaches is refused.
#'
#' The Bayesian test (`method = "bayes"`) is simulated: each of `nsim` data
#' sets is a sample of `n` controls from \eqn{N(0, 1)} and the test with
#' `draws` posterior draws, and the power is the share of p-values below
#' `alpha`. Its p-value is the modified t's in expectation, so its power is
#' close to the closed form. The simulations run on the future framework
#' as those of [bayes_diff_power()] do, with the same reproducibility on
#' any [future::plan()], progress and messages.
#'
#' @param case The patient's true score, in population SDs from the mean
#'   (negative for a deficit with `alternative = "less"`); several give a
#'   power curve. `NULL` draws the patient from the control population, so
#'   that the power is the false-positive rate (for the modified t-test
#'   exactly `alpha`); `case = 0` is a patient exactly at the population
#'   mean, a different question. An effect on the other side of the mean
#'   than `alternative` looks is warned of.
#' @param n The number of controls, at least 2; several give a power curve.
#'   Give `n` or `power`, not both.
#' @param power The power wanted, strictly between 0 and 1 (modified
#'   t-test, one `case`): the result then gives the smallest `n` that
#'   reaches it.
#' @param method `"t"` (default; the modified t-test, in closed form) or
#'   `"bayes"` (the Bayesian test, by simulation).
#' @param alpha The significance level.
#' @param alternative As in [deficit_test()]: `"less"` (default),
#'   `"greater"` or `"two.sided"`.
#' @param nsim,draws For `method = "bayes"`: the number of simulated data
#'   sets and of posterior draws per test.
#' @param progress As in [bayes_diff_power()].
#' @return For one `case` and one `n`, an object of class
#'   `c("deficit_power", "power.htest")`: a list with `n`, `case`, `alpha`,
#'   `alternative`, `power`, `mc.se` (the Monte Carlo standard error of a
#'   simulated power; 0 for the closed form), `method` and `note`; for the
#'   Bayesian test also `nsim`, `draws` and `p.values` (in simulation
#'   order); when solving for `n`, `target` (the power asked for) and
#'   `power` is the power at the `n` found. It prints like
#'   [stats::power.t.test()]. For several `case` or `n` values, a power
#'   curve: a data frame of class `c("power_curve", "data.frame")` with
#'   columns `n`, `case`, `power` and `mc.se`, one row per combination (for
#'   each `case`, the sizes in turn); see [plot.power_curve()].
#' @seealso [deficit_test()], [dissociation_power()], [bayes_diff_power()],
#'   `vignette("planning", package = "kestrium")`.
#' @examples
#' # A deficit of 2 SD against 20 controls
#' deficit_power(-2, n = 20)
#' # The controls needed for 80% power
#' deficit_power(-2, power = 0.8)
#' # Power against n, for deficits of 2 and 3 SD
#' curve <- deficit_power(c(-2, -3), n = c(5, 10, 20, 40, 80))
#' plot(curve)
#' # The Bayesian test, by simulation
#' set.seed(1)
#' deficit_power(-2, n = 20, method = "bayes", nsim = 200, draws = 2000)
#' @export
deficit_power <- function(case, n = NULL, power = NULL, method = c("t", "bayes"), alpha = 0.05,
                          alternative = c("less", "greater", "two.sided"), nsim = 1000,
                          draws = 10000, progress = interactive()) {
  method <- match_choice(method, "method", c("t", "bayes"),
                         "\"t\" for the modified t-test or \"bayes\" for the Bayesian test")
  alternative <- match_alternative(alternative, c("less", "greater", "two.sided"))
  if (missing(case)) {
    stop_arg("case", "given: the patient's true score in population SDs, or NULL for a patient drawn from the control population", "missing")
  }
  drawn <- is.null(case)
  case <- if (drawn) NA_real_ else
    check_numbers(case, "case", "the patient's true score(s), finite numbers of population SDs")
  if (is.null(n) == is.null(power)) {
    stop("Give exactly one of `n` (the number of controls, for the power) and `power` ",
         "(the power wanted, for the number of controls).", call. = FALSE)
  }
  alpha <- check_probability(alpha, "alpha")
  nsim <- check_whole(nsim, "nsim", 1)
  draws <- check_whole(draws, "draws", 1, max_kept_draws)
  given_progress <- !missing(progress)
  progress <- check_flag(progress, "progress")

  if (!is.null(power)) {
    power <- check_probability(power, "power")
    if (method != "t") {
      stop("`power` can be given only with method = \"t\": the Bayesian test's power is ",
           "simulated; give several `n` for its power curve instead.", call. = FALSE)
    }
    if (drawn || length(case) != 1L) {
      stop_arg("case", "a single number when `power` is given", if (drawn) "NULL" else describe(case))
    }
    return(deficit_power_result(case, deficit_n(case, power, alpha, alternative), method, alpha,
                                alternative, target = power))
  }
  n <- check_sizes(n, "n", min_controls(1L, 0L))
  if (!drawn) warn_against_alternative(case, alternative, "a true score")
  grid <- expand.grid(n = n, case = case)
  if (method == "bayes") {
    progress <- check_progress(progress, !given_progress,
                               nrow(grid) * nsim * (draws * seconds_per_deficit_draw +
                                                      seconds_per_data_set))
  }
  run <- function() {
    step <- if (method == "bayes") progressr::progressor(steps = nrow(grid) * nsim)
    lapply(seq_len(nrow(grid)), function(k) {
      deficit_power_result(grid$case[k], grid$n[k], method, alpha, alternative,
                           nsim = nsim, draws = draws, step = step)
    })
  }
  results <- if (method == "bayes") with_optional_progress(progress, run()) else run()
  if (length(results) == 1L) return(results[[1L]])
  power_curve(results, label = if (drawn) "drawn from the control population" else grid$case,
              what = results[[1L]]$method,
              title = if (method == "t") "Deficit, modified t-test" else "Deficit, Bayesian test",
              alpha = alpha)
}

# The power of the deficit test at one true score and one n: in closed
# form, or by simulation of nsim data sets.
deficit_power_result <- function(case, n, method, alpha, alternative, target = NULL,
                                 nsim = NULL, draws = NULL, step = NULL) {
  what <- "one score against the controls"
  drawn <- is.na(case)
  if (method == "t") {
    power <- if (drawn) alpha else deficit_t_power(case, n, alpha, alternative)
    note <- if (drawn) {
      paste("patient drawn from the control population: the modified t-test is exact, so its",
            "power is alpha, the false-positive rate")
    } else {
      "closed form: the modified t is a noncentral t over sqrt(n + 1)"
    }
    if (!is.null(target)) {
      below <- if (n > 2L) deficit_t_power(case, n - 1L, alpha, alternative)
      # Enough digits to show that the power one control short falls short.
      digits <- 4L
      while (!is.null(below) && signif(below, digits) >= target && digits < 15L) {
        digits <- digits + 1L
      }
      note <- paste0("n is the smallest number of controls whose power reaches ", format(target),
                     if (!is.null(below)) sprintf(" (at n = %d: %s)", n - 1L,
                                                  format(signif(below, digits), digits = digits)),
                     "; ", note)
    }
    return(structure(list(
      n = n, case = if (!drawn) case, alpha = alpha, alternative = alternative, power = power,
      mc.se = 0, target = target, method = sprintf("Power of the modified t-test for a deficit (%s)", what),
      note = note, test = "t"
    ), class = c("deficit_power", "kestrium_power", "power.htest")))
  }
  p_values <- simulate_on_future(nsim, function(i) {
    simulated_deficit_p_value(case, n, alternative, draws)
  }, double(1), step)
  power <- mean(p_values < alpha)
  structure(list(
    n = n, case = if (!drawn) case, alpha = alpha, alternative = alternative, power = power,
    mc.se = binomial_se(power, nsim), nsim = nsim, draws = draws, p.values = p_values,
    method = sprintf("Power of the Bayesian test for a deficit (%s)", what),
    note = paste0(if (drawn) "patient drawn from the control population: power is the false-positive rate; ",
                  "by simulation of ", format(nsim, big.mark = ","), " data sets"), test = "bayes"
  ), class = c("deficit_power", "kestrium_power", "power.htest"))
}

# The modified t-test's power in closed form: T = t sqrt(n + 1) is
# noncentral t on n - 1 degrees of freedom with noncentrality case sqrt(n),
# and the test rejects beyond the t quantiles times sqrt(n + 1). The
# noncentral t's probabilities are taken where pt() is accurate and by
# quadrature elsewhere (see noncentral_t_prob()).
deficit_t_power <- function(case, n, alpha, alternative) {
  df <- n - 1
  ncp <- case * sqrt(n)
  below <- function(a) noncentral_t_prob(stats::qt(a, df) * sqrt(n + 1), df, ncp)
  above <- function(a) {
    noncentral_t_prob(stats::qt(a, df, lower.tail = FALSE) * sqrt(n + 1), df, ncp,
                      lower.tail = FALSE)
  }
  switch(alternative, less = below(alpha), greater = above(alpha),
         two.sided = below(alpha / 2) + above(alpha / 2))
}

# The most controls the search for n looks at.
max_controls_searched <- 1e6

# The sizes the search for the smallest n looks at: every n from `from` up
# to 100 in turn, then sizes 5% apart up to max_controls_searched.
search_sizes <- function(from) {
  sizes <- unique(c(seq.int(from, max(from, 100L)),
                    round(100 * 1.05^seq_len(ceiling(log(max_controls_searched / 100) / log(1.05))))))
  unique(pmin(sizes[sizes >= from], max_controls_searched))
}

# The smallest whole n >= 2 whose power reaches `target` (smallest_n()).
# The power rises with n up to its largest value (and, for a true score
# within the normal quantile, falls after it), so within the bracket the
# sizes that reach the target are those from the smallest on.
deficit_n <- function(case, target, alpha, alternative) {
  power <- function(n) deficit_t_power(case, n, alpha, alternative)
  found <- smallest_n(power, target, 2L)
  if (!is.null(found)) return(found)
  best <- max(vapply(search_sizes(2L), power, double(1)))
  critical <- switch(alternative, less = stats::qnorm(alpha), greater = stats::qnorm(1 - alpha),
                     two.sided = stats::qnorm(1 - alpha / 2))
  beyond <- switch(alternative, less = case < critical, greater = case > critical,
                   two.sided = abs(case) > critical)
  stop(sprintf(paste0("No n up to %s gives power %s for a true score of %s (alternative \"%s\", ",
                      "alpha = %s): the most found is %s.%s"),
               format_count(max_controls_searched), format(target), format(case), alternative,
               format(alpha), format(signif(best, 3L)),
               if (beyond) "" else sprintf(paste0(" A true score within the normal quantile (%s) ",
                                                  "is not unusual, and the power falls to 0 as n ",
                                                  "grows."), format(signif(critical, 4L)))),
       call. = FALSE)
}

# One simulated data set of the Bayesian deficit test: a sample of n
# controls from N(0, 1) and the test of the true score `case` against it,
# as deficit_test() runs it.
simulated_deficit_p_value <- function(case, n, alternative, draws) {
  desc <- summarise_controls(matrix(stats::rnorm(n)), TRUE, 1L, min_controls(1L, 0L))
  if (is.na(case)) case <- stats::rnorm(1L)
  model <- control_model(desc)
  test <- test_description(model, in_frame(case, model$frame), "bayes", alternative, nsim = draws)
  run_test(test, "p.value")$p.value
}

#' Power of the dissociation analysis
#'
#' How often does [dissociation()] give each of its five verdicts for a
#' patient whose true z-scores on the two tasks are `case`, against `n`
#' controls from a bivariate normal population (means 0, SDs 1,
#' correlation `r`)? Each of `nsim` simulated data sets is a control sample
#' and the three tests of [dissociation()] (a deficit test on each task and
#' the test of the difference) on it, with the patient's true scores; the
#' probability of a verdict is the share of data sets that give it. With
#' `case = NULL` the patient is drawn from the control population: every
#' verdict but `"no deficit"` is a false one, and the probabilities are the
#' error rates.
#'
#' The simulations run on the future framework as those of
#' [bayes_diff_power()] do: at most 100 groups of data sets, each with its
#' own random-number stream ([future.apply::future_lapply()] with
#' `future.seed = TRUE`), so that with the same [set.seed()] the verdicts
#' are the same under any [future::plan()] and any number of workers;
#' progress through \pkg{progressr}; a message for a run expected to take
#' more than a minute.
#'
#' A simulated sample that the tests refuse (its two tasks correlated so
#' closely that \eqn{1 - r^2} is below \eqn{10^{-10}}, which happens only for
#' a population correlation about as close to \eqn{\pm 1}) has no verdict,
#' counts towards none of the five, and is counted in `refused`.
#'
#' @param case The patient's true z-scores on the two tasks, or `NULL` for
#'   a patient drawn from the control population (each simulated data set
#'   draws one after its controls): then every verdict but `"no deficit"`
#'   is an error, and their probabilities are the analysis' error rates.
#'   `c(0, 0)` is a patient exactly at the population mean, whose false
#'   verdicts are rarer.
#' @param r The population correlation of the two tasks.
#' @param n The number of controls: at least 4 for the Bayesian tests
#'   (whose matching prior needs 4), at least 3 for the frequentist ones;
#'   several give a power curve.
#' @param method,deficit,alpha As in [dissociation()].
#' @param verdict The verdict whose probability is the `power`: one of
#'   `"classical dissociation"` (default), `"strong dissociation"`,
#'   `"deficit on one task"`, `"deficits on both tasks"` and `"no
#'   deficit"`.
#' @param nsim The number of simulated data sets.
#' @param draws The number of posterior draws of each Bayesian test.
#' @param progress As in [bayes_diff_power()].
#' @return For one `n`, an object of class `c("dissociation_power",
#'   "power.htest")`: a list with the arguments, `power` (the probability
#'   of `verdict`) and `mc.se` (its Monte Carlo standard error), `verdicts`
#'   (a data frame of the five verdicts with their `probability` and
#'   `mc.se`), `outcomes` (each data set's verdict, a factor in simulation
#'   order), `p.values` (a matrix of each data set's three p-values, task
#'   1, task 2 and the difference), `refused`, `method` and `note`. For
#'   several `n`, a power curve (see [plot.power_curve()]) of the
#'   probability of `verdict`.
#' @seealso [dissociation()], [deficit_power()], [bayes_diff_power()],
#'   `vignette("planning", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' # A deficit of 3 SD on the first task only, tasks correlated 0.5
#' dissociation_power(c(-3, 0), r = 0.5, n = 20, nsim = 100, draws = 2000)
#' # The frequentist tests, against n
#' curve <- dissociation_power(c(-3, 0), r = 0.5, n = c(5, 10, 20), method = "frequentist",
#'                             nsim = 200)
#' plot(curve)
#' @export
dissociation_power <- function(case, r, n, method = c("bayes", "frequentist"), alpha = 0.05,
                               deficit = "lower", verdict = "classical dissociation",
                               nsim = 1000, draws = 10000, progress = interactive()) {
  method <- match_choice(method, "method", c("bayes", "frequentist"),
                         "\"bayes\" or \"frequentist\"")
  if (missing(case)) {
    stop_arg("case", "given: the patient's two true z-scores, or NULL for a patient drawn from the control population", "missing")
  }
  if (!is.null(case)) {
    case <- unname(check_finite(case, "case", 2L, "the patient's two true z-scores (task 1, task 2)"))
  }
  if (missing(r)) stop_arg("r", "given: the population correlation of the two tasks", "missing")
  r_what <- "the population correlation of the two tasks, strictly between -1 and 1"
  r <- check_finite(r, "r", 1L, r_what)
  if (abs(r) >= 1) stop_arg("r", r_what, format(r))
  if (missing(n)) stop_arg("n", "given: the number of controls", "missing")
  n <- check_sizes(n, "n", if (method == "bayes") 4L else min_controls(2L, 0L))
  alpha <- check_probability(alpha, "alpha")
  deficit <- unname(match_deficit(check_deficit(deficit), default_task_names(2L)))
  if (!is.null(case)) {
    towards <- ifelse(deficit == "lower", case < 0, case > 0)
    if (!any(towards) && any(case != 0)) {
      warning(sprintf(paste0("Neither true score (%s) lies on the side of its deficit (%s): ",
                             "the verdicts are those of a patient without a deficit. Did you ",
                             "mean case = c(%s)?"),
                      paste(format(case), collapse = ", "), paste(deficit, collapse = ", "),
                      paste(format(-case), collapse = ", ")), call. = FALSE)
    }
  }
  if (!is.character(verdict) || length(verdict) != 1L || !verdict %in% verdicts) {
    stop_arg("verdict", paste0("one of ", paste0("\"", verdicts, "\"", collapse = ", ")),
             describe(verdict))
  }
  nsim <- check_whole(nsim, "nsim", 1)
  draws <- check_whole(draws, "draws", 1, max_kept_draws)
  prior <- resolve_prior(NULL, TRUE)
  settings <- dissociation_settings(method, deficit, alpha, prior, 0.95, draws, FALSE)
  per_set <- if (method == "bayes") {
    draws * (2 * seconds_per_deficit_draw + proposals_per_draw(r, prior) * seconds_per_proposal)
  } else {
    seconds_per_data_set # the two t-tests and the difference test
  }
  progress <- check_progress(progress, missing(progress),
                             length(n) * nsim * (per_set + seconds_per_data_set))

  root <- chol(covariance_matrix(c(1, 1), r))
  run <- function() {
    step <- progressr::progressor(steps = length(n) * nsim)
    lapply(n, function(size) {
      simulate_on_future(nsim, function(i) {
        simulated_dissociation(root, case, size, settings)
      }, double(3), step)
    })
  }
  p_values <- with_optional_progress(progress, run())

  results <- lapply(seq_along(n), function(k) {
    p <- p_values[[k]]
    colnames(p) <- c(default_task_names(2L), "difference")
    outcomes <- factor(vapply(seq_len(nsim), function(i) {
      if (anyNA(p[i, ])) NA_character_ else dissociation_verdict(p[i, 1:2], p[i, 3], alpha)
    }, ""), levels = verdicts)
    probability <- as.vector(table(outcomes)) / nsim
    tab <- data.frame(verdict = verdicts, probability = probability,
                      mc.se = binomial_se(probability, nsim), stringsAsFactors = FALSE)
    chosen <- tab$verdict == verdict
    structure(list(
      n = n[k], case = case, r = r, alpha = alpha, deficit = deficit, verdict = verdict,
      nsim = nsim, draws = if (method == "bayes") draws,
      power = tab$probability[chosen], mc.se = tab$mc.se[chosen],
      verdicts = tab, outcomes = outcomes, p.values = p, refused = sum(is.na(outcomes)),
      method = sprintf("Power of the dissociation analysis (%s)",
                       if (method == "bayes") paste0("Bayesian tests, ", prior, " prior")
                       else "modified t-tests and revised standardized difference test"),
      note = paste0(if (is.null(case)) "patient drawn from the control population: every verdict but \"no deficit\" is false, and their probabilities are the error rates; "
                    else if (all(case == 0)) "true scores at the population mean: every verdict but \"no deficit\" is false, for a patient exactly at the mean (case = NULL draws the patient from the control population, for the error rates); "
                    else "", "by simulation of ", format(nsim, big.mark = ","), " data sets")
    ), class = c("dissociation_power", "kestrium_power", "power.htest"))
  })
  if (length(n) == 1L) return(results[[1L]])
  power_curve(results, label = if (is.null(case)) "drawn from the control population" else
    profile_label(case),
              what = sprintf("%s: probability of \"%s\"", results[[1L]]$method, verdict),
              title = sprintf("%s%s, %s tests", toupper(substr(verdict, 1L, 1L)),
                              substring(verdict, 2L),
                              if (method == "bayes") "Bayesian" else "frequentist"),
              alpha = alpha)
}

# One simulated data set of the dissociation analysis: a sample of n
# controls from the population (`root` the Cholesky factor of its
# covariance), read as dissociation() reads a sample, and the three
# p-values of its tests; NA where a test refuses the sample.
simulated_dissociation <- function(root, case, n, settings) {
  x <- matrix(stats::rnorm(2L * n), n) %*% root
  if (is.null(case)) case <- drop(stats::rnorm(2L) %*% root)
  setup <- tryCatch(dissociation_setup(case, x, NULL, NULL, NULL, NULL, NULL, settings,
                                       warn = FALSE), error = function(e) NULL)
  if (is.null(setup)) return(rep(NA_real_, 3L))
  plan_p_values(dissociation_plan(setup, settings), "p.value")$p
}

# Rough costs, for the expected time of a run: a deficit test's posterior
# draw (a chi-square and a normal variate, under the L'Ecuyer generator
# that the futures' streams use) and the setting up of one data set. A
# difference test's draw costs seconds_per_proposal per proposal.
seconds_per_deficit_draw <- 3e-7
seconds_per_data_set <- 2e-4

# The progress flag, checked. A run expected to take more than a minute on
# the plan's workers (the groups of simulate_on_future() spread over at
# most 100) says so, and reports progress unless progress was asked not to
# be (`default`: the argument was not given).
check_progress <- function(progress, default, seconds) {
  progress <- check_flag(progress, "progress")
  workers <- min(100, future::nbrOfWorkers())
  expected <- seconds / workers
  if (expected <= 60) return(progress)
  message(sprintf(paste0("This power calculation is expected to take about %s on %d worker%s ",
                         "(set more with future::plan())%s."),
                  format_duration(expected), workers, if (workers == 1) "" else "s",
                  if (default || progress) "; progress is reported through progressr" else ""))
  progress || default
}

binomial_se <- function(p, nsim) sqrt(p * (1 - p) / nsim)

# An effect on the other side of the population mean than the alternative
# looks: its power is near 0, which is seldom what was meant.
warn_against_alternative <- function(effect, alternative, what) {
  against <- switch(alternative, less = effect > 0, greater = effect < 0,
                    two.sided = rep(FALSE, length(effect)))
  if (!any(against)) return(invisible())
  warning(other_way_text(sprintf("%s of %s", paste0(toupper(substr(what, 1L, 1L)), substring(what, 2L)),
                                 paste(format(effect[against]), collapse = ", ")),
                         opposite_side(alternative), "the population mean", alternative,
                         "its power is near 0", ", or the opposite sign"), call. = FALSE)
}

# The side of the mean that a one-sided alternative does not look at.
opposite_side <- function(alternative) if (alternative == "less") "above" else "below"

# The one wording of an effect against a one-sided alternative, for the
# power functions and the tests: "X lies <side> <where>, and alternative =
# "less" looks the other way: <consequence>. Did you mean ...?"
other_way_text <- function(subject, side, where, alternative, consequence, advice = "") {
  sprintf(paste0("%s lies %s %s, and alternative = \"%s\" looks the other way: %s. ",
                 "Did you mean alternative = \"%s\"%s?"),
          subject, side, where, alternative, consequence,
          if (alternative == "less") "greater" else "less", advice)
}

# One or more finite numbers; one or more whole numbers from `min`.
check_numbers <- function(x, arg, what) {
  if (!is.numeric(x) || length(x) == 0L) stop_arg(arg, what, describe(x))
  if (!all(is.finite(x))) stop_arg(arg, what, "a missing or infinite value")
  as.double(x)
}

check_sizes <- function(n, arg, min) {
  if (!is.numeric(n) || length(n) == 0L) {
    stop_arg(arg, sprintf("one or more whole numbers from %d", min), describe(n))
  }
  vapply(n, function(size) check_whole(size, arg, min), integer(1))
}

# Two true scores as a label: "(-3, 0)".
profile_label <- function(case) {
  sprintf("(%s)", paste(vapply(case, function(v) format(v), ""), collapse = ", "))
}
