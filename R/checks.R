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
    return(sprintf("a %s matrix with %d column%s", typeof(x), ncol(x),
                   if (ncol(x) == 1L) "" else "s"))
  }
  if (is.numeric(x)) return(sprintf("a numeric vector of length %d", length(x)))
  if (is.character(x) && length(x) == 1L) return(sprintf("\"%s\"", x))
  sprintf("%s of length %d", class(x)[1L], length(x))
}

# Numbers for a message, each formatted on its own: "-1 and 1".
format_each <- function(x) {
  paste(vapply(x, function(v) format(v, digits = 7L), ""), collapse = " and ")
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
  what <- sprintf("a whole number from %s to %s",
                  format(min, big.mark = ",", scientific = FALSE),
                  format(max, big.mark = ",", scientific = FALSE))
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) ||
      x != round(x) || x < min || x > max) {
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

# Two means, two standard deviations and a correlation, of the control
# sample or of the population (`whose`).
check_moments <- function(mean, sd, r, whose) {
  mean <- unname(check_finite(mean, "mean", 2L, sprintf("the two finite %s means", whose)))
  sd_what <- sprintf("the two %s standard deviations, finite and > 0", whose)
  sd <- unname(check_finite(sd, "sd", 2L, sd_what))
  if (any(sd <= 0)) stop_arg("sd", sd_what, format_each(sd))
  r_what <- sprintf("the %s correlation of the two measures, strictly between -1 and 1", whose)
  r <- unname(check_finite(r, "r", 1L, r_what))
  if (abs(r) >= 1) stop_arg("r", r_what, format(r))
  list(mean = mean, sd = sd, r = r)
}
