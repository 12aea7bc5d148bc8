# A published regression equation as the norms for a task.
#
# A test manual or a norms paper prints "expected score = b0 + b'x", the
# standard error of estimate sigma, the size n of the normative sample and
# its predictors' means, SDs and correlations. These are the statistics of
# a control sample regressed on its covariates, so an equation becomes the
# same control model as such a sample (see control_model()): at the
# patient's predictors x*, with m predictors, d = x* - xbar and S_x the
# predictors' sample covariance (from their SDs and correlations),
#
#   centre  = b0 + b'x*                          the expected score
#   df      = n - m - 1
#   scale   = sigma^2 df                         the residual sum of squares
#   h       = 1/n + d' ((n - 1) S_x)^-1 d        the patient's leverage
#   divisor = 1 / sqrt(h)
#
# and every test draws from it exactly as from that sample.
#
# Two tasks, each with its own equation, need one model of both: the
# expected scores, the residual SDs with the correlation r of the two
# tasks' residuals, one df and one h. When both equations were fitted to
# the same normative sample (the same n, predictors and predictor
# statistics) h is the same for both and the model is that sample's,
# exactly. Otherwise the errors of the two expected scores are not those of
# one sample; with u_j the weights by which equation j's expected score
# averages its sample's residuals (|u_j|^2 = h_j), the error of the
# expected difference w1 yhat1 - w2 yhat2 has variance, given Sigma,
#
#   w1^2 s1^2 h1 + w2^2 s2^2 h2 - 2 w1 w2 r s1 s2 u1'u2,
#
# with u1'u2 = 0 for independent samples and |u1'u2| <= sqrt(h1 h2) for
# any two (Cauchy-Schwarz). The joint model gives it h (w1^2 s1^2 + w2^2
# s2^2 - 2 w1 w2 r s1 s2); its h is taken as the least that covers the
# bound with |u1'u2| = sqrt(h1 h2), for the difference the test takes (w =
# 1/s for z-scores, 1 for raw scores), and its df as the smaller of the
# two: a conservative draw, said so in the result's note.

intercept_names <- c("(intercept)", "intercept")

# A predictor this many of the normative sample's SDs from its mean is far
# outside the data the equation was estimated from.
norms_far_sds <- 4

#' A published regression equation as the norms for a task
#'
#' Much normative data is not a control sample but a regression equation
#' from a test manual or a norms paper: "expected score = \eqn{b_0 + b_1}
#' age \eqn{+ b_2} education", with the standard error of estimate, the
#' size of the normative sample and the means, SDs and correlations of the
#' predictors. `norms_equation()` describes such an equation, and
#' [deficit_test()], [dissociation()] and [bayes_diff_test()] take it in
#' place of a control sample: `case` then holds the patient's score (named
#' by `task`, or the one entry that is not a predictor) and the patient's
#' values of the predictors, by name.
#'
#' @section The model:
#' The equation is the regression of the normative sample's scores on the
#' \eqn{m} predictors, \eqn{y = b_0 + b'x + e}, \eqn{e \sim N(0,
#' \sigma^2)}. With \eqn{x^*} the patient's predictors, \eqn{\bar x} and
#' \eqn{S_x} the normative sample's means and covariance matrix (from `sd`
#' and `cor`), the patient's expected score is \eqn{\hat y = b_0 +
#' b'x^*}, known only up to the error of the equation's coefficients, of
#' variance \eqn{h \sigma^2} with
#' \deqn{h = \frac{1}{n} + \frac{(x^* - \bar x)' S_x^{-1} (x^* - \bar x)}{n - 1}.}
#' The regression t, \eqn{t = (y - \hat y) / (s \sqrt{1 + h})} on \eqn{n - m -
#' 1} degrees of freedom (\eqn{s} the standard error of estimate), is the
#' classical test (`method = "t"`), with the effect size \eqn{(y - \hat y)
#' / s}, its noncentral-t interval, and the percentage of people with the
#' patient's predictors who score lower, with its interval. The Bayesian
#' test (`method = "bayes"`) draws the population's regression from its
#' posterior given these statistics: centre \eqn{\hat y}, residual sum of
#' squares \eqn{s^2 (n - m - 1)}, and \eqn{h}. These are the statistics of
#' the normative sample itself, so both tests give exactly what the same
#' tests give with that sample as `controls` and the predictors as
#' covariates (the same draws, for the same seed).
#'
#' Treating \eqn{\hat y} as exact and dividing by the standard error of
#' estimate, \eqn{z = (y - \hat y) / s}, ignores \eqn{h} and the
#' uncertainty of \eqn{s}; the error is largest where patients often are,
#' far from the normative sample's mean age, and with small normative
#' samples (see Error rates).
#'
#' A predictor more than 4 of the normative sample's SDs from its mean is
#' warned of: the equation is then applied far outside its data, where a
#' straight line is not to be trusted, however small the test's own
#' allowance for extrapolation.
#'
#' @section Two tasks:
#' `dissociation(case, list(naming = eq1, recall = eq2), r = 0.45)` tests
#' each task against its own equation and the difference between the two
#' z-scores, with `r` the correlation between the two tasks' residuals (the
#' scores' deviations from their expected scores) in the normative
#' population, as [dissociation()] does for a control sample with
#' covariates. The list's names (or each equation's `task`) name the
#' tasks, and `case` holds both scores and every predictor.
#'
#' When both equations were fitted to the same normative sample (the same
#' `n`, the same predictors with the same means, SDs and correlations) the
#' difference test is exactly that of the sample. Otherwise the two
#' expected scores carry errors from different samples (or different
#' predictors), and the joint draw needs one df and one \eqn{h}: the
#' smaller of the two equations' residual df, and the \eqn{h} under which
#' the uncertainty of the expected difference is at least the largest it
#' can be, \eqn{(h_1 + h_2 + 2 |r| \sqrt{h_1 h_2}) / (2 - 2r)} for z-scores.
#' That draw is conservative; the deficit tests still use each equation on
#' its own, exactly, and the result's `note` says so.
#'
#' @section When a paper gives only the correlation between the tasks:
#' The difference test needs the correlation of the residuals, and papers
#' often print the correlation \eqn{r_y} between the two tasks' scores
#' instead. When the predictors move both tasks alike (both fall with
#' age), \eqn{r_y} is larger than the residual correlation, and assuming it
#' makes the difference between the z-scores look more unusual than it is.
#' If both equations come from the same normative sample,
#' [norms_residual_cor()] turns \eqn{r_y} into the residual correlation
#' exactly (the tasks' variances follow from the equations). If they do
#' not, a smaller correlation is the safe side: the difference test's
#' p-value only grows as \eqn{r} falls, so \eqn{r = 0} is conservative
#' unless the residuals correlate negatively.
#' Measured by `data-raw/norms-residual-cor.R` (normative samples of 50,
#' age normal, both tasks falling with age, population correlation 0.5
#' between the tasks and 0.3 between their residuals; 10,000 patients from
#' the population, 2,000 draws each, the default matching prior; rate and
#' standard error), the two-sided difference test at alpha = 0.05 flags:
#'
#' \preformatted{
#' r given                                          false-positive rate
#' norms_residual_cor() of the tasks' correlation   0.053 (0.002)
#' the sample's correlation between the tasks       0.101 (0.003)
#' r = 0                                            0.019 (0.001)
#' }
#'
#' Taking the tasks' correlation for the residuals' doubles the rate here;
#' \eqn{r = 0} brings it down to 0.019, at a cost in power. For a large
#' sample the rate of a test that assumes \eqn{r_a} when the residuals
#' correlate \eqn{\rho} is \eqn{2 \Phi(-1.96 \sqrt{(1 - r_a) / (1 -
#' \rho)})}: 0.098 for \eqn{r_a = 0.5, \rho = 0.3}, 0.166 for \eqn{r_a =
#' 0.7, \rho = 0.4}. The same script
#' measures the conservative draw for equations from two independent
#' samples (of 50 and 25, given the population's residual correlation):
#' 0.042 (0.002).
#'
#' @section Error rates:
#' For a patient from the normative population, at alpha = 0.05
#' (one-sided), measured by `data-raw/norms-false-positives.R` (10,000
#' normative samples of n per cell; age normal, the score linear in age;
#' the patient's age 0, 2 or 3 of the population's SDs from its mean age;
#' the Bayesian test with 2,000 draws; rate and standard error; the figures
#' are in `system.file("extdata", "norms-false-positives.csv", package =
#' "kestrium")`):
#'
#' \preformatted{
#'                        the patient's age, from the normative mean age
#'                        0 SD           2 SD           3 SD
#' regression t  n =  20  0.050 (0.002)  0.053 (0.002)  0.046 (0.002)
#'               n =  50  0.053 (0.002)  0.049 (0.002)  0.046 (0.002)
#'               n = 100  0.046 (0.002)  0.046 (0.002)  0.050 (0.002)
#' Bayesian      n =  20  0.049 (0.002)  0.053 (0.002)  0.046 (0.002)
#'               n =  50  0.053 (0.002)  0.048 (0.002)  0.047 (0.002)
#'               n = 100  0.046 (0.002)  0.046 (0.002)  0.050 (0.002)
#' naive z       n =  20  0.062 (0.002)  0.083 (0.003)  0.100 (0.003)
#'               n =  50  0.059 (0.002)  0.061 (0.002)  0.067 (0.003)
#'               n = 100  0.049 (0.002)  0.051 (0.002)  0.059 (0.002)
#' }
#'
#' The regression t and the Bayesian test stay within two standard errors
#' of 0.05 wherever the patient is; the naive z, \eqn{(y - \hat y)/s}
#' referred to the normal, flags too many patients, the more so the
#' smaller the sample and the further the patient's age from the
#' normative mean: twice the nominal rate for a patient 3 SDs from the
#' mean age of a normative sample of 20.
#'
#' @section Rounding:
#' A paper prints its figures rounded; the test can be no more exact than
#' they are. Measured by `data-raw/norms-rounding.R` (1,000 simulated
#' normative samples of 60 on age and education; a patient 2 of the
#' sample's SDs above its mean age, 2 standard errors of estimate below the
#' expected score, median p about 0.03): with the coefficients printed to 3
#' decimals and sigma, the means, SDs and the correlation to 2, the
#' regression t's p-value moved from the sample's by a median 0.0004 (95th
#' percentile 0.0008, largest 0.0009); with the coefficients to 2 decimals
#' by a median 0.004 (95th percentile 0.008, largest 0.010): the
#' coefficient of age, off by up to 0.005 and multiplied by an age of 80,
#' moves the expected score by up to 0.4 points. Use the most digits the
#' paper gives.
#'
#' @param coef The equation's coefficients: the intercept, named
#'   `"(Intercept)"` (as [coef()] names it) or `"intercept"`, and one per
#'   predictor, named by the predictor.
#' @param sigma The standard error of estimate (the residual SD, on \eqn{n
#'   - m - 1} degrees of freedom).
#' @param n The size of the normative sample: more than \eqn{m + 1} for
#'   \eqn{m} predictors (at least \eqn{m + 3} for two tasks).
#' @param mean,sd The normative sample's means and SDs of the predictors,
#'   named by predictor.
#' @param cor With two or more predictors their correlation matrix in the
#'   normative sample, with the predictors' names as row and column names
#'   (with two, their correlation alone will do); `NULL` for one.
#' @param task The name of the task the equation predicts, as the case
#'   names the score; `NULL` to take the one entry of the case that is not
#'   a predictor (or, for two tasks, the name in the list).
#' @return An object of class `"norms_equation"`: a list with `intercept`,
#'   `coef` (the predictors' coefficients), `sigma`, `n`, `df`, `mean`,
#'   `sd`, `cor`, `predictors` and `task`.
#' @seealso [deficit_test()], [dissociation()], [norms_residual_cor()],
#'   [naming_norms] for example equations.
#' @examples
#' naming_norms
#' patient <- c(naming = 24, recall = 14, age = 84, education = 9)
#' deficit_test(patient[c("naming", "age", "education")], naming_norms, method = "t")
#' set.seed(1)
#' deficit_test(patient[c("naming", "age", "education")], naming_norms, nsim = 10000)
#'
#' # An equation typed in from a paper
#' eq <- norms_equation(c("(Intercept)" = 61.2, age = -0.231, education = 0.655),
#'                      sigma = 4.85, n = 90, mean = c(age = 66.4, education = 12.8),
#'                      sd = c(age = 9.7, education = 3.4), cor = -0.18)
#' deficit_test(c(score = 42, age = 81, education = 10), eq, method = "t")
#'
#' # Two tasks from one normative sample, r the residual correlation
#' set.seed(1)
#' dissociation(patient, list(naming = naming_norms, recall = recall_norms),
#'              r = 0.30, nsim = 10000)
#'
#' # When the paper prints only the correlation between the tasks
#' norms_residual_cor(naming_norms, recall_norms, r = 0.71)
#' @export
norms_equation <- function(coef, sigma, n, mean, sd, cor = NULL, task = NULL) {
  if (missing(coef)) coef <- NULL
  if (missing(sigma)) sigma <- NULL
  if (missing(n)) n <- NULL
  if (missing(mean)) mean <- NULL
  if (missing(sd)) sd <- NULL
  coef_what <- paste0("the equation's intercept and one coefficient per predictor, named, ",
                      "e.g. c(\"(Intercept)\" = 52.1, age = -0.21, education = 0.63)")
  if (!is.numeric(coef) || length(coef) < 2L) stop_arg("coef", coef_what, describe(coef))
  nm <- usable_names(names(coef))
  if (is.null(nm)) stop_arg("coef", coef_what, "coefficients without distinct names")
  if (!all(is.finite(coef))) stop_arg("coef", coef_what, "a missing or infinite coefficient")
  is_intercept <- tolower(nm) %in% intercept_names
  if (sum(is_intercept) != 1L) {
    stop_arg("coef", coef_what,
             if (any(is_intercept)) "two intercepts" else "coefficients without an intercept")
  }
  predictors <- nm[!is_intercept]
  m <- length(predictors)
  sigma_what <- "the equation's standard error of estimate, a single finite number > 0"
  if (!is.numeric(sigma) || length(sigma) != 1L || !is.finite(sigma)) {
    stop_arg("sigma", sigma_what, describe(sigma))
  }
  if (sigma <= 0) stop_arg("sigma", sigma_what, format(sigma))
  if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n != round(n) || n < m + 2 ||
      n > .Machine$integer.max) {
    stop_arg("n", sprintf(paste0("the size of the normative sample, a whole number of at least %d ",
                                 "(more than the equation's %d coefficients)"), m + 2L, m + 1L),
             describe(n))
  }
  mean <- by_predictor(mean, "mean", "mean", predictors)
  sd <- by_predictor(sd, "sd", "SD", predictors, positive = TRUE)
  cor <- predictor_cor(cor, predictors)
  if (!is.null(task) && (!is.character(task) || length(task) != 1L || is.na(task) ||
                         !nzchar(task) || task %in% predictors)) {
    stop_arg("task", "NULL or the name of the task's score, which is not a predictor",
             describe(task))
  }
  structure(list(intercept = unname(as.double(coef[is_intercept])),
                 coef = stats::setNames(as.double(coef[predictors]), predictors),
                 sigma = as.double(sigma), n = as.integer(n), df = as.integer(n) - m - 1L,
                 mean = mean, sd = sd, cor = cor, predictors = predictors, task = task),
            class = "norms_equation")
}

# The normative sample's statistic of every predictor, named, in the
# predictors' order.
by_predictor <- function(x, arg, what, predictors, positive = FALSE) {
  expected <- sprintf("the normative sample's %s of every predictor (%s), named%s", what,
                      paste(predictors, collapse = ", "), if (positive) ", each > 0" else "")
  if (!is.numeric(x)) stop_arg(arg, expected, describe(x))
  nm <- usable_names(names(x))
  plural <- if (what == "SD") "SDs" else "means"
  if (is.null(nm)) stop_arg(arg, expected, sprintf("%s without distinct names", plural))
  absent <- setdiff(predictors, nm)
  if (length(absent)) {
    stop_arg(arg, expected, sprintf("%s without %s", plural, paste(absent, collapse = ", ")))
  }
  extra <- setdiff(nm, predictors)
  if (length(extra)) {
    stop_arg(arg, expected, sprintf("%s also of %s, which the equation does not use", plural,
                                    paste(extra, collapse = ", ")))
  }
  x <- x[predictors]
  if (!all(is.finite(x))) stop_arg(arg, expected, "a missing or infinite value")
  if (positive && any(x <= 0)) stop_arg(arg, expected, format_each(x))
  stats::setNames(as.double(x), predictors)
}

# The predictors' correlation matrix, named and in the predictors' order.
predictor_cor <- function(cor, predictors) {
  m <- length(predictors)
  named <- function(x) {
    dimnames(x) <- list(predictors, predictors)
    x
  }
  if (m == 1L) {
    if (is.null(cor) || (is.numeric(cor) && length(cor) == 1L && isTRUE(cor == 1))) {
      return(named(matrix(1)))
    }
    stop_arg("cor", sprintf("NULL for an equation with one predictor (%s)", predictors),
             describe(cor))
  }
  what <- sprintf("the normative correlation matrix of the predictors (%s), with their names%s",
                  paste(predictors, collapse = ", "),
                  if (m == 2L) ", or their correlation" else "")
  if (m == 2L && is.numeric(cor) && is.null(dim(cor)) && length(cor) == 1L) {
    if (!is.finite(cor) || abs(cor) >= 1) {
      stop_arg("cor", "the predictors' correlation, strictly between -1 and 1", describe(cor))
    }
    return(named(matrix(c(1, cor, cor, 1), 2L)))
  }
  if (!is.matrix(cor) || !is.numeric(cor)) stop_arg("cor", what, describe(cor))
  if (!identical(dim(cor), c(m, m))) {
    stop_arg("cor", what, sprintf("a %d x %d matrix", nrow(cor), ncol(cor)))
  }
  rn <- usable_names(rownames(cor))
  cn <- usable_names(colnames(cor))
  if (is.null(rn) || is.null(cn)) stop_arg("cor", what, "a matrix without row and column names")
  if (!setequal(rn, predictors) || !setequal(cn, predictors)) {
    stop_arg("cor", what, sprintf("a matrix of %s", paste(rn, collapse = ", ")))
  }
  cor <- check_correlation_matrix(cor[predictors, predictors], m, "normative", arg = "cor")
  if (!(rcond(cor) >= 1e-10)) {
    stop_arg("cor", "a correlation matrix in which no predictor is a linear function of the others",
             "collinear predictors")
  }
  named(cor)
}

#' @export
print.norms_equation <- function(x, digits = 5L, ...) {
  f <- function(v) format(signif(v, digits), trim = TRUE)
  terms <- paste0(ifelse(x$coef < 0, " - ", " + "), f(abs(x$coef)), " ", x$predictors,
                  collapse = "")
  cat(sprintf("Published regression norms%s: expected score = %s%s\n",
              if (is.null(x$task)) "" else paste(" for", x$task), f(x$intercept), terms))
  cat(sprintf("  standard error of estimate %s on %d df; normative sample of n = %d\n",
              f(x$sigma), x$df, x$n))
  cat("  predictors: ", paste(sprintf("%s mean %s (SD %s)", x$predictors, f(x$mean), f(x$sd)),
                              collapse = ", "), "\n", sep = "")
  if (length(x$predictors) > 1L) {
    cat("  correlations:\n")
    print(round(x$cor, 3L))
  }
  invisible(x)
}

#' The correlation of two tasks' residuals from the correlation of the tasks
#'
#' For two published equations fitted to the same normative sample (see
#' [norms_equation()]), the correlation of the two tasks' residuals from
#' the correlation \eqn{r_y} between the tasks' scores, which is what
#' papers often print. With \eqn{S_x} the predictors' covariance matrix,
#' \eqn{b_1, b_2} the equations' coefficients of the predictors and
#' \eqn{s_1, s_2} their standard errors of estimate, the tasks'
#' variances in the sample are \eqn{V_j = b_j' S_x b_j + s_j^2 (n - m -
#' 1)/(n - 1)} (or the squares of `sd` when the paper prints the tasks'
#' SDs), their covariance \eqn{r_y \sqrt{V_1 V_2}}, and the residual
#' correlation
#' \deqn{r = \frac{r_y \sqrt{V_1 V_2} - b_1' S_x b_2}{s_1 s_2 (n - m - 1)/(n - 1)}.}
#'
#' @param eq1,eq2 Two results of [norms_equation()] from the same normative
#'   sample.
#' @param r The correlation between the two tasks' scores in the normative
#'   sample.
#' @param sd The two tasks' SDs in the normative sample when the paper
#'   gives them; `NULL` to take them from the equations.
#' @return The residual correlation, a number.
#' @examples
#' norms_residual_cor(naming_norms, recall_norms, r = 0.71)
#' @export
norms_residual_cor <- function(eq1, eq2, r, sd = NULL) {
  if (!inherits(eq1, "norms_equation")) stop_arg("eq1", "a result of norms_equation()", describe(eq1))
  if (!inherits(eq2, "norms_equation")) stop_arg("eq2", "a result of norms_equation()", describe(eq2))
  if (!is.null(why <- different_samples(eq1, eq2))) {
    stop(sprintf(paste0("The two equations do not share one normative sample (%s): the residual ",
                        "correlation cannot be found from the tasks' correlation."), why),
         call. = FALSE)
  }
  r_what <- "the correlation between the two tasks' scores, strictly between -1 and 1"
  r <- check_finite(r, "r", 1L, r_what)
  if (abs(r) >= 1) stop_arg("r", r_what, format(r))
  p <- eq1$predictors
  s_x <- eq1$cor * outer(eq1$sd, eq1$sd)
  b1 <- eq1$coef[p]
  b2 <- eq2$coef[p]
  shrink <- eq1$df / (eq1$n - 1)
  v <- if (is.null(sd)) {
    c(drop(b1 %*% s_x %*% b1) + eq1$sigma^2 * shrink, drop(b2 %*% s_x %*% b2) + eq2$sigma^2 * shrink)
  } else {
    sd_what <- "the two tasks' SDs in the normative sample, finite and > 0"
    sd <- check_finite(sd, "sd", 2L, sd_what)
    if (any(sd <= 0)) stop_arg("sd", sd_what, format_each(sd))
    sd^2
  }
  res <- (r * sqrt(v[1L] * v[2L]) - drop(b1 %*% s_x %*% b2)) / (eq1$sigma * eq2$sigma * shrink)
  if (!(abs(res) < 1)) {
    stop(sprintf(paste0("A correlation of %s between the tasks is not possible with these two ",
                        "equations (it leaves a residual correlation of %s): check `r` and the ",
                        "equations."), format(r), format(signif(res, 3L))), call. = FALSE)
  }
  res
}

# ---- the equations as a control model, read by case_setup() ----

# Whether `controls` is a published equation, or a list of them.
is_norms <- function(x) {
  inherits(x, "norms_equation") ||
    (is.list(x) && !is.data.frame(x) && length(x) > 0L &&
       any(vapply(x, inherits, logical(1), "norms_equation")))
}

# Why two equations are not from one normative sample, or NULL when they
# are: the same n and predictors, with the same means, SDs and
# correlations.
different_samples <- function(eq1, eq2) {
  if (eq1$n != eq2$n) return(sprintf("n = %d and %d", eq1$n, eq2$n))
  p <- eq1$predictors
  if (!setequal(p, eq2$predictors)) {
    return(sprintf("predictors %s and %s", paste(p, collapse = ", "),
                   paste(eq2$predictors, collapse = ", ")))
  }
  if (!all(eq1$mean[p] == eq2$mean[p]) || !all(eq1$sd[p] == eq2$sd[p]) ||
      !all(eq1$cor[p, p] == eq2$cor[p, p])) {
    return("different means, SDs or correlations of the predictors")
  }
  NULL
}

# The k equations of `controls`, named by task (NA when one equation's
# task is left to the case).
norms_tasks <- function(norms, k) {
  if (k == 1L) {
    if (is.list(norms) && !inherits(norms, "norms_equation") && length(norms) == 1L) {
      norms <- norms[[1L]]
    }
    if (!inherits(norms, "norms_equation")) {
      stop_arg("controls", "one published equation (norms_equation()) for one task",
               sprintf("a list of %d", length(norms)))
    }
    return(stats::setNames(list(norms), if (is.null(norms$task)) NA_character_ else norms$task))
  }
  what <- "a list of two published equations (norms_equation()), one per task, named by task"
  if (inherits(norms, "norms_equation") || length(norms) != 2L ||
      !all(vapply(norms, inherits, logical(1), "norms_equation"))) {
    stop_arg("controls", what, if (inherits(norms, "norms_equation")) "one equation" else
      if (all(vapply(norms, inherits, logical(1), "norms_equation"))) {
        sprintf("a list of %d equation%s", length(norms), if (length(norms) == 1L) "" else "s")
      } else {
        sprintf("a list of %d holding other objects", length(norms))
      })
  }
  listed <- names(norms)
  tasks <- vapply(seq_len(2L), function(j) {
    given <- norms[[j]]$task
    by_list <- if (is.null(listed) || is.na(listed[j]) || !nzchar(listed[j])) NULL else listed[j]
    if (!is.null(given) && !is.null(by_list) && given != by_list) {
      stop(sprintf(paste0("The list names an equation %s whose task is %s: name it alike, ",
                          "or leave its `task` NULL."), by_list, given), call. = FALSE)
    }
    if (is.null(by_list) && is.null(given)) {
      stop_arg("controls", what, "an equation without the name of its task")
    }
    if (is.null(by_list)) given else by_list
  }, "")
  if (tasks[1L] == tasks[2L]) stop_arg("controls", what, sprintf("two equations for %s", tasks[1L]))
  stats::setNames(norms, tasks)
}

# The case against the equations: its task scores and its predictors'
# values, by name.
norms_case <- function(case, tasks, predictors) {
  k <- length(tasks)
  what <- sprintf("the patient's %s and the predictors (%s), named",
                  if (k == 1L) "score" else "two scores", paste(predictors, collapse = ", "))
  x <- case_values(case, what)
  nm <- usable_names(names(x))
  if (is.null(nm)) stop_arg("case", what, "a case without names")
  absent <- setdiff(predictors, nm)
  if (length(absent)) {
    stop_arg("case", what, sprintf("a case without %s", paste(absent, collapse = ", ")))
  }
  values <- x[predictors]
  if (!all(is.finite(values))) {
    stop_arg("case", sprintf("finite in its predictors (%s)", paste(predictors, collapse = ", ")),
             "a missing or infinite value")
  }
  if (k == 1L && is.na(tasks)) {
    others <- setdiff(nm, predictors)
    if (length(others) == 0L) stop_arg("case", what, "a case with no score besides the predictors")
    if (length(others) > 1L) {
      stop(sprintf(paste0("The case holds %s besides the equation's predictors: say which is the ",
                          "score with norms_equation(..., task = \"%s\")."),
                   paste(others, collapse = ", "), others[1L]), call. = FALSE)
    }
    tasks <- others
  }
  absent <- setdiff(tasks, nm)
  if (length(absent)) {
    stop_arg("case", what, sprintf("a case without a score for %s", paste(absent, collapse = ", ")))
  }
  scores <- check_finite(x[tasks], "case", k, what)
  list(scores = unname(scores), tasks = tasks, values = stats::setNames(as.double(values), predictors))
}

# Predictors far beyond the normative sample, warned of once each.
warn_far_predictors <- function(eqs, values) {
  msgs <- character(0)
  for (eq in eqs) {
    for (p in eq$predictors) {
      away <- (values[[p]] - eq$mean[[p]]) / eq$sd[[p]]
      if (abs(away) <= norms_far_sds) next
      msgs <- c(msgs, sprintf(paste0("The patient's %s (%s) lies %s of the normative sample's SDs %s ",
                                     "its mean (%s, SD %s): the equation is applied far outside ",
                                     "the data it was estimated from."),
                              p, num(values[[p]]), formatC(abs(away), digits = 1L, format = "f"),
                              if (away > 0) "above" else "below", num(eq$mean[[p]]),
                              num(eq$sd[[p]])))
    }
  }
  for (msg in unique(msgs)) warning(msg, call. = FALSE)
}

# One equation at the patient's predictors, in the data's units.
norms_part <- function(eq, values) {
  x <- values[eq$predictors]
  d <- x - eq$mean
  s_x <- eq$cor * outer(eq$sd, eq$sd)
  h <- 1 / eq$n + drop(crossprod(d, solve((eq$n - 1) * s_x, d)))
  list(centre = eq$intercept + sum(eq$coef * x), sd = eq$sigma, h = unname(h), df = eq$df,
       n = eq$n, m = length(eq$predictors))
}

# The h of the joint draw for two equations that are not one sample's (see
# the top of this file), for sd in the frame and the residual correlation r.
bounding_h <- function(h, sd, r, standardized) {
  w <- if (standardized) 1 / sd else c(1, 1)
  ws <- w * sd
  bound <- ws[1L]^2 * h[1L] + ws[2L]^2 * h[2L] + 2 * ws[1L] * ws[2L] * abs(r) * sqrt(h[1L] * h[2L])
  bound / (ws[1L]^2 + ws[2L]^2 - 2 * ws[1L] * ws[2L] * r)
}

# The setup of case_setup() for k equations named by task, the case's
# scores and predictors read; see the top of this file.
norms_build <- function(eqs, tasks, scores, values, r, standardized, frame = NULL) {
  k <- length(eqs)
  parts <- unname(lapply(eqs, norms_part, values))
  centre <- vapply(parts, function(p) p$centre, double(1))
  sd <- vapply(parts, function(p) p$sd, double(1))
  if (is.null(frame)) frame <- frame_of(centre, sd, standardized)
  why <- if (k == 2L) different_samples(eqs[[1L]], eqs[[2L]])
  sd <- sd / frame$unit
  centre <- in_frame(centre, frame)
  if (k == 1L) {
    p <- parts[[1L]]
    model <- list(n = p$n, m = p$m, k = 1L, centre = centre, scale = p$df * sd^2, h = p$h,
                  divisor = 1 / sqrt(p$h), df = p$df, sd = sd, r = NA_real_, frame = frame,
                  norms = TRUE)
  } else {
    df <- vapply(parts, function(p) p$df, integer(1))
    small <- which.min(df)
    hs <- vapply(parts, function(p) p$h, double(1))
    h <- if (is.null(why)) parts[[1L]]$h else bounding_h(hs, sd, r, standardized)
    model <- list(n = parts[[small]]$n, m = parts[[small]]$m, k = 2L, centre = centre,
                  scale = df[small] * covariance_matrix(sd, r), h = h, divisor = 1 / sqrt(h),
                  df = df[small], sd = sd, r = r, frame = frame, norms = TRUE)
    # With one task's scale reversed (reversed_model()) the bound is taken
    # for the sum, r negated.
    if (!is.null(why)) model$reversed_h <- bounding_h(hs, sd, -r, standardized)
  }
  predictors <- names(values)
  note <- if (!is.null(why)) {
    sprintf(paste0("The two equations do not share one normative sample (%s): the difference ",
                   "test draws with the smaller residual df (%d) and the leverage h that bounds ",
                   "the uncertainty of the expected difference, which is conservative; each ",
                   "deficit test uses its own equation exactly."), why, model$df)
  }
  setup <- list(case = in_frame(scores, frame), scores = scores, names = tasks, matched = TRUE,
                desc = list(n = model$n, k = k, m = model$m, frame = frame), model = model,
                summary = TRUE, standardized = standardized, covariates = predictors,
                cov_values = unname(values), k = k,
                norms = list(equations = eqs, r = r, note = note,
                             report = list(n = vapply(eqs, function(e) e$n, integer(1)),
                                           shared = k == 1L || is.null(why))))
  if (k == 2L) {
    setup$model$tasks <- lapply(1:2, function(j) {
      used <- values[eqs[[j]]$predictors]
      norms_build(eqs[j], tasks[j], scores[j], used, NULL, TRUE,
                  list(origin = frame$origin[j], unit = frame$unit[j]))$model
    })
  }
  setup
}

# case_setup() for `controls` a published equation (one task) or a list of
# two (two tasks, `r` the correlation of their residuals).
norms_setup <- function(case, norms, mean, sd, r, n, k, covariates, standardized) {
  given <- c(mean = !is.null(mean), sd = !is.null(sd), n = !is.null(n))
  if (any(given)) {
    stop(sprintf("A published equation carries its own n, means and SDs: leave out %s.",
                 paste0("`", names(given)[given], "`", collapse = " and ")), call. = FALSE)
  }
  standardized <- check_flag(standardized, "standardized")
  eqs <- norms_tasks(norms, k)
  predictors <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
  if (!is.null(covariates) && !(is.character(covariates) && setequal(covariates, predictors))) {
    stop_arg("covariates", sprintf("NULL with a published equation, whose predictors (%s) are the covariates",
                                   paste(predictors, collapse = ", ")), describe(covariates))
  }
  if (k == 1L && !is.null(r)) {
    stop_arg("r", "NULL for one task against a published equation", describe(r))
  }
  if (k == 2L) {
    r_what <- paste0("the correlation of the two tasks' residuals in the normative population, ",
                     "a number with 1 - r^2 of at least 1e-10")
    if (is.null(r)) stop_arg("r", r_what, "NULL")
    r <- check_finite(r, "r", 1L, r_what)
    if (!(1 - r^2 >= 1e-10)) stop_arg("r", r_what, format(r, digits = 15L))
    for (j in 1:2) {
      eq <- eqs[[j]]
      need <- min_controls(2L, length(eq$predictors))
      if (eq$n < need) {
        stop(sprintf(paste0("Two tasks need a normative sample of at least %d for an equation with ",
                            "%d predictor%s; the equation for %s has n = %d."),
                     need, length(eq$predictors), if (length(eq$predictors) > 1L) "s" else "",
                     names(eqs)[j], eq$n), call. = FALSE)
      }
    }
  }
  x <- norms_case(case, names(eqs), predictors)
  names(eqs) <- x$tasks
  warn_far_predictors(eqs, x$values)
  norms_build(eqs, x$tasks, x$scores, x$values, r, standardized)
}

norms_data_name <- function(setup, case_name) {
  rep <- setup$norms$report
  on <- paste(setup$covariates, collapse = " and ")
  if (setup$k == 1L) {
    return(sprintf("%s and a published regression equation on %s (n = %d)", case_name, on, rep$n))
  }
  tasks <- if (setup$k == 2L) paste(setup$names, collapse = " and ") else
    sprintf("%d tasks (%s)", setup$k, paste(setup$names, collapse = ", "))
  if (rep$shared) {
    sprintf("%s and published regression equations for %s on %s (one normative sample, n = %d)",
            case_name, tasks, on, rep$n[1L])
  } else {
    sprintf("%s and published regression equations for %s on %s (normative samples of n = %s)",
            case_name, tasks, on, app_list(format(rep$n)))
  }
}

# What a report says the case was compared with (see controls_text()).
norms_controls_text <- function(rep) {
  if (length(rep$n) == 1L) {
    return(sprintf("a published regression equation's normative sample of %d people", rep$n))
  }
  how_many <- if (length(rep$n) == 2L) "two" else format(length(rep$n))
  if (rep$shared) {
    sprintf("%s published regression equations' normative sample of %d people", how_many, rep$n[1L])
  } else {
    sprintf("%s published regression equations' normative samples of %s people", how_many,
            app_list(format(rep$n)))
  }
}

# ---- A battery of published equations ------------------------------------------

# The equations of a battery: a list of at least two, named by task (by
# the list or by each equation's `task`), each task once.
norms_battery_tasks <- function(norms) {
  what <- "a list of published equations (norms_equation()), one per task, named by task"
  if (inherits(norms, "norms_equation") || length(norms) < 2L ||
      !all(vapply(norms, inherits, logical(1), "norms_equation"))) {
    stop_arg("controls", what, if (inherits(norms, "norms_equation")) "one equation" else
      sprintf("a list of %d holding other objects or too few equations", length(norms)))
  }
  listed <- names(norms)
  tasks <- vapply(seq_along(norms), function(j) {
    given <- norms[[j]]$task
    by_list <- if (is.null(listed) || is.na(listed[j]) || !nzchar(listed[j])) NULL else listed[j]
    if (!is.null(given) && !is.null(by_list) && given != by_list) {
      stop(sprintf(paste0("The list names an equation %s whose task is %s: name it alike, ",
                          "or leave its `task` NULL."), by_list, given), call. = FALSE)
    }
    if (is.null(by_list) && is.null(given)) stop_arg("controls", what, "an equation without its task")
    if (is.null(by_list)) given else by_list
  }, "")
  if (anyDuplicated(tasks)) {
    stop_arg("controls", what, sprintf("two equations for %s", tasks[duplicated(tasks)][1L]))
  }
  stats::setNames(norms, tasks)
}

# The residual correlation matrix of a battery's equations, in the tasks'
# order: k x k, named by the tasks (or unnamed, in their order),
# symmetric, with a unit diagonal and every pair short of perfect.
norms_battery_cor <- function(r, tasks) {
  k <- length(tasks)
  what <- sprintf(paste0("the %d x %d correlation matrix of the tasks' residuals in the normative ",
                         "population, named by the tasks"), k, k)
  if (k == 2L && is.numeric(r) && length(r) == 1L) r <- matrix(c(1, r, r, 1), 2L)
  if (!is.matrix(r) || !is.numeric(r) || !identical(dim(r), c(k, k)) || anyNA(r)) {
    stop_arg("r", what, describe(r))
  }
  if (!is.null(rownames(r))) {
    if (!setequal(rownames(r), tasks) || (!is.null(colnames(r)) && !identical(rownames(r), colnames(r)))) {
      stop_arg("r", what, sprintf("a matrix named %s", paste(rownames(r), collapse = ", ")))
    }
    r <- r[tasks, tasks]
  }
  dimnames(r) <- list(tasks, tasks)
  if (!isTRUE(all.equal(r, t(r))) || any(diag(r) != 1) || any(abs(r[upper.tri(r)]) >= 1)) {
    stop_arg("r", paste(what, "(symmetric, 1 on the diagonal, each pair between -1 and 1)"),
             "a matrix that is not")
  }
  r
}

# The setup of a battery against published equations (see norms_build()):
# each task's model its own equation's, each pair's the two equations'
# with their residual correlation, and, when the equations share one
# normative sample, the model of all the tasks with the residual
# covariance sigma_j sigma_l r_jl on the sample's residual df, for the
# profile; otherwise the profile is left out.
norms_battery_setup <- function(case, norms, mean, sd, r, n, covariates) {
  given <- c(mean = !is.null(mean), sd = !is.null(sd), n = !is.null(n))
  if (any(given)) {
    stop(sprintf("A published equation carries its own n, means and SDs: leave out %s.",
                 paste0("`", names(given)[given], "`", collapse = " and ")), call. = FALSE)
  }
  eqs <- norms_battery_tasks(norms)
  tasks <- names(eqs)
  k <- length(eqs)
  predictors <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
  if (!is.null(covariates) && !(is.character(covariates) && setequal(covariates, predictors))) {
    stop_arg("covariates", sprintf("NULL with published equations, whose predictors (%s) are the covariates",
                                   paste(predictors, collapse = ", ")), describe(covariates))
  }
  if (is.null(r)) stop_arg("r", "the correlation matrix of the tasks' residuals", "NULL")
  r <- norms_battery_cor(r, tasks)
  for (j in seq_len(k)) {
    need <- min_controls(2L, length(eqs[[j]]$predictors))
    if (eqs[[j]]$n < need) {
      stop(sprintf("The equation for %s needs a normative sample of at least %d; it has n = %d.",
                   tasks[j], need, eqs[[j]]$n), call. = FALSE)
    }
  }
  x <- norms_case(case, tasks, predictors)
  warn_far_predictors(eqs, x$values)
  parts <- unname(lapply(eqs, norms_part, x$values))
  centre <- vapply(parts, function(p) p$centre, double(1))
  sd <- vapply(parts, function(p) p$sd, double(1))
  frame <- frame_of(centre, sd, TRUE)
  shared <- all(vapply(eqs[-1L], function(e) is.null(different_samples(eqs[[1L]], e)), logical(1)))
  small <- which.min(vapply(parts, function(p) p$df, double(1)))
  sd_f <- sd / frame$unit
  df <- parts[[small]]$df
  h <- parts[[small]]$h
  model <- list(n = parts[[small]]$n, m = parts[[small]]$m, k = k, centre = in_frame(centre, frame),
                scale = df * r * outer(sd_f, sd_f), h = h, divisor = 1 / sqrt(h), df = df,
                sd = sd_f, r = NA_real_, frame = frame, norms = TRUE)
  model$tasks <- lapply(seq_len(k), function(j) {
    norms_build(eqs[j], tasks[j], x$scores[j], x$values[eqs[[j]]$predictors], NULL, TRUE,
                list(origin = frame$origin[j], unit = frame$unit[j]))$model
  })
  note <- if (!shared) {
    paste("The equations do not share one normative sample: each task is tested against its own",
          "equation and each pair as two such equations are, and the profile is left out.")
  }
  list(case = in_frame(x$scores, frame), scores = x$scores, names = tasks, matched = TRUE,
       desc = list(n = model$n, k = k, m = model$m, frame = frame), model = model,
       summary = TRUE, standardized = TRUE, covariates = predictors,
       cov_values = unname(x$values), k = k, case_names = tasks,
       joint = shared && model$n - model$m - 1 > k && positive_definite(r),
       norms = list(equations = eqs, r = r, note = note, values = x$values,
                    report = list(n = vapply(eqs, function(e) e$n, integer(1)), shared = shared)))
}

# The two-task model of a pair of a battery's equations, in the battery's
# frame.
norms_pair_model <- function(setup, pair) {
  nm <- setup$norms
  eqs <- nm$equations[pair]
  used <- unique(unlist(lapply(eqs, function(e) e$predictors), use.names = FALSE))
  frame <- setup$model$frame
  norms_build(eqs, names(eqs), setup$scores[pair], nm$values[used], nm$r[pair[1L], pair[2L]], TRUE,
              list(origin = frame$origin[pair], unit = frame$unit[pair]))$model
}
