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
#' with `future.seed = TRUE`, so that each simulation has its own
#' random-number stream, and with the same [set.seed()] the `p.values` are
#' the same whatever [future::plan()] is set and however many workers it
#' has. The package sets no plan: the default runs in the R session itself;
#' set one for more cores or machines, for example
#'
#' ```
#' future::plan(future::multisession, workers = 4)   # background R sessions
#' future::plan(future::multicore, workers = 4)      # forked (not on Windows)
#' future::plan(future::cluster, workers = c("n1", "n2", "n2"))  # other machines
#' ```
#'
#' Simulations are grouped, at most 100 groups whose size depends on `nsim`
#' alone; each group has its own random-number stream and the groups are
#' handed out in two futures per worker, so that each future carries
#' enough work. Progress is reported through \pkg{progressr}
#' and so works on any backend: with `progress = TRUE` the run is wrapped in
#' [progressr::with_progress()]; otherwise set the handlers yourself (for
#' example `progressr::handlers(global = TRUE)`).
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
#' @param n The size of each simulated control sample, at least 3.
#' @param standardized,prior,alternative As in [bayes_diff_test()].
#' @param alpha The significance level.
#' @param nsim The number of simulated data sets.
#' @param draws The number of posterior draws per test.
#' @param progress `TRUE` to report progress through \pkg{progressr}.
#' @return An object of class `c("bayes_diff_power", "power.htest")`: a list
#'   with the arguments, `power` (the share of p-values below `alpha`),
#'   `mc.se` (its Monte Carlo standard error,
#'   \eqn{\sqrt{power (1 - power) / n_{sim}}}), `p.values` (the `nsim`
#'   p-values in simulation order), `refused`, `method` and `note`. It
#'   prints like [stats::power.t.test()].
#' @seealso `vignette("planning", package = "kestrium")`.
#' @examples
#' set.seed(1)
#' # A dissociation of 2 SDs of the difference, 20 controls
#' bayes_diff_power(case = c(0, 2), r = 0.5, n = 20, nsim = 200, draws = 2000)
#' # The false-positive rate at n = 10
#' bayes_diff_power(n = 10, nsim = 200, draws = 2000)
#' @export
bayes_diff_power <- function(case = NULL, mean = c(0, 0), sd = c(1, 1), r = 0.5, n,
                             standardized = TRUE, prior = NULL,
                             alternative = c("two.sided", "less", "greater"), alpha = 0.05,
                             nsim = 1000, draws = 10000, progress = interactive()) {
  alternative <- match.arg(alternative)
  standardized <- check_flag(standardized, "standardized")
  prior <- resolve_prior(prior, standardized)
  if (!is.null(case)) case <- unname(check_finite(case, "case", 2L, case_what))
  m <- check_moments(mean, sd, r, "population")
  mean <- m$mean
  sd <- m$sd
  r <- m$r
  if (missing(n)) stop_arg("n", "given: the size of each control sample", "missing")
  n <- check_whole(n, "n", 3)
  check_matching_size(prior, n)
  alpha <- check_probability(alpha, "alpha")
  nsim <- check_whole(nsim, "nsim", 1)
  draws <- check_whole(draws, "draws", 1)
  progress <- check_flag(progress, "progress")

  population <- list(mean = mean, factor = chol(covariance_matrix(sd, r)))
  # The simulations go in at most 100 groups whose size depends on nsim
  # alone. Each group has its own random-number stream (future.seed) and
  # runs its simulations in turn, so the p-values are the same on every plan
  # and with any number of workers, while seeds, progress signals and the
  # futures' own overhead stay few. The function carries what it needs in
  # its own environment (this call's frame, whose parent is the package
  # namespace), so the futures need no search for globals, which would cost
  # more than the simulations of a small study.
  groups <- split(seq_len(nsim), ceiling(seq_len(nsim) / ceiling(nsim / 100)))
  run <- function() {
    step <- progressr::progressor(steps = nsim)
    future.apply::future_lapply(groups, function(group) {
      p <- vapply(group, function(i) {
        simulated_p_value(population, case, n, standardized, prior, alternative, draws)
      }, double(1))
      step(amount = length(group))
      p
    }, future.seed = TRUE, future.scheduling = 2, future.packages = "kestrium",
    future.globals = FALSE)
  }
  p_values <- unlist(if (progress) progressr::with_progress(run()) else run(), use.names = FALSE)

  significant <- !is.na(p_values) & p_values < alpha
  power <- mean(significant)
  structure(list(
    n = n,
    case = case,
    mean = mean, sd = sd, r = r,
    standardized = standardized, prior = prior, alternative = alternative,
    alpha = alpha, nsim = nsim, draws = draws,
    power = power,
    mc.se = sqrt(power * (1 - power) / nsim),
    p.values = p_values,
    refused = sum(is.na(p_values)),
    method = paste0("Power of the Bayesian test for a difference between two scores (",
                    if (standardized) "z-scores" else "raw scores", ", ", prior, " prior)"),
    note = paste0(if (is.null(case)) "case drawn from the control population: power is the false-positive rate; "
                  else "", "by simulation of ", format(nsim, big.mark = ","), " data sets")
  ), class = c("bayes_diff_power", "power.htest"))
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
  spec <- draw_spec(model, in_frame(case, model$frame), standardized, prior)
  run <- tail_draws(spec, draws, alternative, keep = TRUE, chunk = draws)
  p_value_summary(run$acc, alternative, run$tail_probs)$p.value
}

#' @export
print.bayes_diff_power <- function(x, ...) {
  shown <- x[c("n", "case", "mean", "sd", "r", "standardized", "prior", "alternative", "alpha",
               "nsim", "draws", "power", "mc.se", "method", "note")]
  if (is.null(x$case)) shown$case <- "drawn from the control population"
  if (x$refused > 0) shown$note <- paste0(x$note, "; ", x$refused, " refused samples")
  names(shown)[names(shown) == "draws"] <- "posterior draws"
  print(structure(shown, class = "power.htest"), ...)
  invisible(x)
}
