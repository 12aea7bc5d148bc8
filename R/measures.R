# The case and the control sample: reading them, matching the two measures
# by name, and the control statistics the posterior needs, in units in
# which the native arithmetic can neither overflow nor underflow.

case_what <- "the person's two finite scores (measure 1, measure 2)"

# Two usable names for the two measures, or NULL.
measure_names <- function(nm) {
  if (length(nm) != 2L || anyNA(nm) || any(!nzchar(nm)) || nm[1L] == nm[2L]) NULL else nm
}

# The person's two scores, from a numeric vector or a one-row matrix or data
# frame, with the names of the measures when they carry them.
read_case <- function(case) {
  if (is.data.frame(case) || is.matrix(case)) {
    if (NROW(case) != 1L) stop_arg("case", case_what, sprintf("%d rows", NROW(case)))
    if (is.data.frame(case) && !all(vapply(case, is.numeric, logical(1)))) {
      stop_arg("case", case_what, "a data frame with non-numeric columns")
    }
    nm <- colnames(case)
    case <- if (is.data.frame(case)) unlist(case, use.names = FALSE) else as.vector(case)
    names(case) <- nm
  }
  nm <- measure_names(names(case))
  list(scores = unname(check_finite(case, "case", 2L, case_what)), names = nm)
}

# The control sample as a numeric matrix, incomplete rows dropped when
# `na.rm` is TRUE.
read_controls <- function(controls, na.rm) {
  what <- "a numeric matrix or data frame with two columns (measure 1, measure 2)"
  if (is.data.frame(controls)) {
    if (!all(vapply(controls, is.numeric, logical(1)))) {
      stop_arg("controls", "numeric, with one column per measure",
               "a data frame with non-numeric columns")
    }
    controls <- as.matrix(controls)
  }
  if (!is.matrix(controls) || !is.numeric(controls) || ncol(controls) != 2L) {
    stop_arg("controls", what, describe(controls))
  }
  if (na.rm) controls <- controls[stats::complete.cases(controls), , drop = FALSE]
  if (anyNA(controls)) {
    stop_arg("controls", "free of missing values (or use na.rm = TRUE to drop incomplete rows)",
             "a sample with missing values")
  }
  if (!all(is.finite(controls))) stop_arg("controls", "finite", "a sample with infinite values")
  if (nrow(controls) < 3L) {
    stop_arg("controls", "a sample of at least 3 controls",
             sprintf("%d complete rows", nrow(controls)))
  }
  storage.mode(controls) <- "double"
  controls
}

# The case's scores in the order of the controls' measures. When both carry
# names the case is matched by name; otherwise by position.
match_measures <- function(case, control_names, controls_arg) {
  if (is.null(case$names) || is.null(control_names)) return(c(case, matched = FALSE))
  if (!setequal(case$names, control_names)) {
    stop(sprintf(paste0("The names of the case's scores (%s) are not those of the control %s (%s): ",
                        "name them alike, or remove the names to match the measures by position."),
                 paste(case$names, collapse = ", "), controls_arg,
                 paste(control_names, collapse = ", ")), call. = FALSE)
  }
  order <- match(control_names, case$names)
  list(scores = case$scores[order], names = control_names, matched = TRUE)
}

# Powers of two are exact units: dividing by one changes no digit of any
# result (short of overflow or underflow), so ordinary data give the same
# draws as without it.
unit_of <- function(x) 2^round(log2(x))

# The frame in which the native code works: origin `origin` and unit `unit`
# per measure, (x - origin) / unit. For raw-score differences the two
# measures share one unit. A measure is moved to its mean only when its
# location is so large next to its spread that the mean draws would lose
# digits (beyond 2^26, where a spread below sqrt(eps) of the values
# remains).
frame_of <- function(location, spread, standardized) {
  unit <- unname(if (standardized) unit_of(spread) else rep(unit_of(max(spread)), 2L))
  origin <- unname(ifelse(abs(location) > 2^26 * spread, location, 0))
  list(origin = origin, unit = unit)
}

in_frame <- function(x, frame) (x - frame$origin) / frame$unit

# The 2x2 covariance matrix of two measures with SDs `sd` and correlation r.
covariance_matrix <- function(sd, r) {
  cov12 <- r * sd[1L] * sd[2L]
  matrix(c(sd[1L]^2, cov12, cov12, sd[2L]^2), 2L)
}

# The control statistics, given in the frame: size, means, SDs, correlation
# and the scale matrix S of the posterior (sums of squares and products).
control_statistics <- function(n, mean, sd, r) {
  list(n = n, mean = mean, sd = sd, r = r, scale = (n - 1) * covariance_matrix(sd, r))
}

# From a raw sample. Constancy and perfect correlation are judged on the
# centred data, as they are for summary statistics.
summarise_controls <- function(x, standardized) {
  n <- nrow(x)
  location <- colMeans(x)
  d <- abs(x - rep(location, each = n))
  spread <- c(max(d[, 1L]), max(d[, 2L]))
  if (any(spread == 0)) {
    stop_arg("controls", "a sample whose covariance is positive definite",
             "a sample in which a measure is constant")
  }
  frame <- frame_of(location, spread, standardized)
  y <- (x - rep(frame$origin, each = n)) / rep(frame$unit, each = n)
  covariance <- stats::cov(y)
  sd <- sqrt(diag(covariance))
  r <- unname(covariance[1L, 2L] / (sd[1L] * sd[2L]))
  check_not_degenerate(sd^2 * (n - 1), r, from_sample = TRUE)
  stats <- control_statistics(n, unname(colMeans(y)), unname(sd), r)
  stats$frame <- frame
  stats
}

# From summary statistics.
check_summary <- function(mean, sd, r, n, standardized) {
  missing <- c(mean = is.null(mean), sd = is.null(sd), r = is.null(r), n = is.null(n))
  if (any(missing)) {
    stop(sprintf("Summary statistics need all of `mean`, `sd`, `r` and `n`; missing: %s.",
                 paste0("`", names(missing)[missing], "`", collapse = ", ")), call. = FALSE)
  }
  names <- measure_names(names(mean))
  m <- check_moments(mean, sd, r, "control")
  n <- check_whole(n, "n", 3)
  frame <- frame_of(m$mean, m$sd, standardized)
  stats <- control_statistics(n, in_frame(m$mean, frame), m$sd / frame$unit, m$r)
  check_not_degenerate(diag(stats$scale), m$r, from_sample = FALSE)
  stats$frame <- frame
  stats$names <- names
  stats
}

# The posterior needs a positive-definite S: neither measure constant (or so
# small next to the other that its sums of squares vanish), and the two not
# perfectly correlated (1 - r^2 below 1e-10).
check_not_degenerate <- function(ss, r, from_sample) {
  constant <- !all(ss >= .Machine$double.xmin)
  correlated <- !(1 - r^2 >= 1e-10)
  if (from_sample && (constant || correlated)) {
    stop_arg("controls", "a sample whose covariance is positive definite",
             if (constant) "a sample in which a measure is constant" else
               sprintf("a sample in which the two measures are perfectly correlated (r = %s)",
                       format(r, digits = 15L)))
  }
  if (constant) {
    stop_arg("sd", "two standard deviations of comparable size for raw scores",
             paste(format_each(ss), "in sums of squares, one vanishing next to the other"))
  }
  if (correlated) {
    stop_arg("r", "a correlation with 1 - r^2 of at least 1e-10 (measures not perfectly correlated)",
             format(r, digits = 15L))
  }
}

# The calibrated prior draws about 1 / sqrt(1 - r^2) proposals per draw.
proposals_per_draw <- function(r, prior) if (prior == "calibrated") 1 / sqrt(1 - r^2) else 1

# Draws per native call: about 50,000 proposals, so that a run can be
# interrupted within a fraction of a second whatever the prior.
draws_per_chunk <- function(r, prior) ceiling(50000 / proposals_per_draw(r, prior))
max_proposals_per_draw <- 1000
