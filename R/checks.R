# Argument checks. Each stops with a message that names the argument and says
# what was expected; nothing reaches the native code unchecked.

stop_arg <- function(arg, expected, got = NULL) {
  msg <- sprintf("`%s` must be %s", arg, expected)
  if (!is.null(got)) msg <- paste0(msg, ", not ", got)
  stop(msg, ".", call. = FALSE)
}

# A short description of a bad value, for the error message.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) == 1L && is.atomic(x) && is.na(x) && !is.nan(x)) return("NA")
  if (is.numeric(x) && length(x) == 1L) return(format(x))
  if (is.matrix(x)) {
    return(sprintf("a %s matrix with %d column%s",
                   if (is.numeric(x)) "numeric" else typeof(x), ncol(x),
                   if (ncol(x) == 1L) "" else "s"))
  }
  if (is.data.frame(x)) {
    return(sprintf("a data frame with %d column%s", ncol(x), if (ncol(x) == 1L) "" else "s"))
  }
  if (is.numeric(x) && length(x) == 0L) return("an empty numeric vector")
  if (is.numeric(x)) return(sprintf("a numeric vector of length %d", length(x)))
  if (is.character(x) && length(x) == 1L) return(sprintf("\"%s\"", x))
  sprintf("%s of length %d", class(x)[1L], length(x))
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg(arg, "TRUE or FALSE", describe(x))
  }
  x
}

check_finite <- function(x, arg, len, what) {
  if (!is.numeric(x) || length(x) != len) stop_arg(arg, what, describe(x))
  if (!all(is.finite(x))) stop_arg(arg, what, "a missing or infinite value")
  as.double(x)
}

check_whole <- function(x, arg, min, max = .Machine$integer.max) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) ||
      x != round(x) || x < min || x > max) {
    what <- sprintf("a whole number from %s to %s",
                    format(min, big.mark = ",", scientific = FALSE),
                    format(max, big.mark = ",", scientific = FALSE))
    stop_arg(arg, what, describe(x))
  }
  as.integer(x)
}

check_probability <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x <= 0 || x >= 1) {
    stop_arg(arg, "a single number strictly between 0 and 1", describe(x))
  }
  as.double(x)
}

check_conf_level <- function(x) check_probability(x, "conf.level")

# The means, standard deviations and correlations of p variables (p = 2:
# two measures and their correlation `r`; p = 1: no correlation; more: `r`
# is their correlation matrix), of the control sample or of the population
# (`whose`). Returns them with the correlation matrix `cor`.
check_moments <- function(mean, sd, r, whose, p = 2L) {
  what_mean <- if (p == 1L) sprintf("the finite %s mean", whose) else
    if (p == 2L) sprintf("the two finite %s means", whose) else
      sprintf("%d finite %s means (the tasks and the covariates)", p, whose)
  mean <- unname(check_finite(mean, "mean", p, what_mean))
  sd_what <- if (p == 1L) sprintf("the %s standard deviation, finite and > 0", whose) else
    if (p == 2L) sprintf("the two %s standard deviations, finite and > 0", whose) else
      sprintf("%d %s standard deviations, finite and > 0", p, whose)
  sd <- unname(check_finite(sd, "sd", p, sd_what))
  if (any(sd <= 0)) stop_arg("sd", sd_what, format_each(sd))
  if (p == 1L) return(list(mean = mean, sd = sd, r = NA_real_, cor = matrix(1)))
  if (p == 2L && !is.matrix(r)) {
    r_what <- sprintf("the %s correlation of the two measures, strictly between -1 and 1", whose)
    r <- unname(check_finite(r, "r", 1L, r_what))
    if (abs(r) >= 1) stop_arg("r", r_what, format(r))
    return(list(mean = mean, sd = sd, r = r, cor = matrix(c(1, r, r, 1), 2L)))
  }
  cor <- check_correlation_matrix(r, p, whose)
  list(mean = mean, sd = sd, r = if (p == 2L) cor[1L, 2L] else NA_real_, cor = cor)
}

# A p x p correlation matrix: finite, symmetric, unit diagonal, entries
# strictly between -1 and 1 off it, and positive definite.
check_correlation_matrix <- function(r, p, whose, arg = "r") {
  what <- sprintf("the %s correlation matrix of the %d variables, symmetric and positive definite",
                  whose, p)
  if (!is.matrix(r) || !is.numeric(r) || !identical(dim(r), c(p, p))) {
    stop_arg(arg, what, if (is.matrix(r)) sprintf("a %d x %d matrix", nrow(r), ncol(r)) else describe(r))
  }
  if (!all(is.finite(r))) stop_arg(arg, what, "a matrix with missing or infinite values")
  cor <- unname(r)
  storage.mode(cor) <- "double"
  if (max(abs(cor - t(cor))) > 1e-8) stop_arg(arg, what, "a matrix that is not symmetric")
  if (any(abs(diag(cor) - 1) > 1e-8)) stop_arg(arg, what, "a matrix whose diagonal is not 1")
  cor <- (cor + t(cor)) / 2
  diag(cor) <- 1
  off <- cor[upper.tri(cor)]
  ev <- eigen(cor, symmetric = TRUE, only.values = TRUE)$values
  if (any(abs(off) >= 1) || !(min(ev) > 1e-10)) {
    stop_arg(arg, what, "a matrix that is not positive definite")
  }
  cor
}

# One of `choices`, abbreviations allowed, or an error naming the argument
# and the choices in the user's terms.
match_choice <- function(x, arg, choices, what) {
  if (identical(x, choices)) return(choices[[1L]])
  if (!is.character(x) || length(x) != 1L || is.na(x)) stop_arg(arg, what, describe(x))
  hit <- pmatch(x, choices)
  if (is.na(hit)) stop_arg(arg, what, describe(x))
  choices[[hit]]
}

# The alternative hypothesis, one of `choices` (the first the default).
match_alternative <- function(alternative, choices = c("two.sided", "less", "greater")) {
  match_choice(alternative, "alternative", choices,
               paste0("one of ", paste0("\"", choices, "\"", collapse = ", ")))
}
