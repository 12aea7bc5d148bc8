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
  if (is.numeric(x) && length(x) == 1L) return(format(x))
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
  unname(as.double(x))
}

check_whole <- function(x, arg, min, max = .Machine$integer.max) {
  what <- sprintf("a whole number from %s to %s", format(min), format(max))
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) ||
      x != round(x) || x < min || x > max) {
    stop_arg(arg, what, describe(x))
  }
  as.integer(x)
}

check_conf_level <- function(x) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x <= 0 || x >= 1) {
    stop_arg("conf.level", "a single number strictly between 0 and 1", describe(x))
  }
  as.double(x)
}

# Two finite scores, from a numeric vector or a one-row matrix or data frame.
check_case <- function(case) {
  if (is.data.frame(case) || is.matrix(case)) {
    if (NROW(case) != 1L) {
      stop_arg("case", "the person's two scores (measure 1, measure 2)",
               sprintf("%d rows", NROW(case)))
    }
    case <- unlist(case, use.names = FALSE)
  }
  check_finite(case, "case", 2L, "the person's two finite scores (measure 1, measure 2)")
}

# The control sample as size, means, standard deviations and correlation,
# from raw data. Incomplete rows are dropped when `na.rm` is TRUE.
summarise_controls <- function(controls, na.rm) {
  if (is.data.frame(controls)) {
    if (!all(vapply(controls, is.numeric, logical(1)))) {
      stop_arg("controls", "numeric, with one column per measure", "a data frame with non-numeric columns")
    }
    controls <- as.matrix(controls)
  }
  if (!is.matrix(controls) || !is.numeric(controls) || ncol(controls) != 2L) {
    stop_arg("controls", "a numeric matrix or data frame with two columns (measure 1, measure 2)",
             if (is.matrix(controls)) sprintf("%d columns", ncol(controls)) else describe(controls))
  }
  if (na.rm) controls <- controls[stats::complete.cases(controls), , drop = FALSE]
  if (anyNA(controls)) {
    stop_arg("controls", "free of missing values (or use na.rm = TRUE to drop incomplete rows)",
             "a sample with missing values")
  }
  if (!all(is.finite(controls))) stop_arg("controls", "finite", "a sample with infinite values")
  if (nrow(controls) < 3L) {
    stop_arg("controls", "a sample of at least 3 controls", sprintf("%d complete rows", nrow(controls)))
  }

  covariance <- stats::cov(controls)
  sd <- sqrt(diag(covariance))
  spread <- apply(abs(controls), 2L, max)
  if (any(sd <= sqrt(.Machine$double.eps) * spread)) {
    stop_arg("controls", "a sample whose covariance is positive definite",
             "a sample in which a measure is constant")
  }
  sd <- unname(sd)
  r <- covariance[1L, 2L] / (sd[1L] * sd[2L])
  if (1 - r^2 < 1e-10) {
    stop_arg("controls", "a sample whose covariance is positive definite",
             "a sample in which the two measures are perfectly correlated")
  }
  list(n = nrow(controls), mean = unname(colMeans(controls)), sd = sd, r = r)
}

check_summary <- function(mean, sd, r, n) {
  missing <- c(mean = is.null(mean), sd = is.null(sd), r = is.null(r), n = is.null(n))
  if (any(missing)) {
    stop(sprintf("Summary statistics need all of `mean`, `sd`, `r` and `n`; missing: %s.",
                 paste0("`", names(missing)[missing], "`", collapse = ", ")), call. = FALSE)
  }
  mean <- check_finite(mean, "mean", 2L, "the two finite control means")
  sd <- check_finite(sd, "sd", 2L, "the two control standard deviations, finite and > 0")
  if (any(sd <= 0)) stop_arg("sd", "two control standard deviations > 0", paste(format(sd), collapse = " and "))
  r <- check_finite(r, "r", 1L, "the correlation of the two measures, strictly between -1 and 1")
  if (abs(r) >= 1) stop_arg("r", "the correlation of the two measures, strictly between -1 and 1", format(r))
  n <- check_whole(n, "n", 3)
  list(n = n, mean = mean, sd = sd, r = r)
}
