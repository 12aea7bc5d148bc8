# The case and the control sample: reading them, matching the tasks and the
# covariates by name, and the one description of the controls that every
# test draws from, in units in which the native arithmetic can neither
# overflow nor underflow.
#
# Whatever the route (a raw sample or its summary statistics, one task or
# two, with or without covariates) the controls end up as their size n and
# the means, standard deviations and correlations of the tasks and the
# covariates. control_model() turns those into what a test needs: the
# controls' expected scores at the case's covariate values, the residual
# sums of squares and products, and h, the case's leverage.

# The case's scores (and covariate values) as a numeric vector, from a
# vector or a one-row matrix or data frame, with the names it carries.
case_values <- function(case, what) {
  if (is.data.frame(case) || is.matrix(case)) {
    if (NROW(case) != 1L) {
      stop_arg("case", paste0(what, ", one person's row"),
               sprintf("a %s with %d rows", if (is.data.frame(case)) "data frame" else "matrix",
                       NROW(case)))
    }
    if (is.data.frame(case) && !all(vapply(case, is.numeric, logical(1)))) {
      stop_arg("case", what, "a data frame with non-numeric columns")
    }
    nm <- colnames(case)
    case <- if (is.data.frame(case)) unlist(case, use.names = FALSE) else as.vector(case)
    names(case) <- nm
  }
  if (!is.numeric(case)) stop_arg("case", what, describe(case))
  case
}

# Usable names: all present, distinct and non-empty; otherwise NULL.
usable_names <- function(nm, len = length(nm)) {
  if (is.null(nm) || length(nm) != len || anyNA(nm) || any(!nzchar(nm)) || anyDuplicated(nm)) {
    NULL
  } else {
    nm
  }
}
measure_names <- function(nm) usable_names(nm, 2L)

case_what <- "the person's two finite scores (measure 1, measure 2)"

task_words <- function(k) {
  if (k == 1L) "score on the task" else if (k == 2L) "two scores (task 1, task 2)" else
    sprintf("%d scores, one per task", k)
}

# The case: its k task scores and, with covariates, their values, each
# named where the case names them. Task scores must be finite; a missing
# covariate value is an error of its own.
read_case <- function(case, k = 2L, covariates = NULL) {
  what <- if (is.null(covariates)) {
    sprintf("the person's finite %s", task_words(k))
  } else {
    sprintf("the person's %s and the covariates %s, named", task_words(k),
            paste(covariates, collapse = ", "))
  }
  x <- case_values(case, what)
  nm <- usable_names(names(x))
  if (is.null(covariates)) {
    if (is.numeric(x) && length(x) > 0L && length(x) != k) stop_case_length(x, nm, k, what)
    scores <- check_finite(x, "case", k, what)
    return(list(scores = unname(scores), names = nm, covariates = NULL, cov_values = NULL))
  }
  if (is.null(nm)) stop_arg("case", what, "a case without names")
  missing_cov <- setdiff(covariates, nm)
  if (length(missing_cov)) {
    stop_arg("case", what, sprintf("a case without %s", paste(missing_cov, collapse = ", ")))
  }
  cov_values <- x[covariates]
  if (anyNA(cov_values) || !all(is.finite(cov_values))) {
    stop_arg("case", sprintf("finite in its covariates (%s)", paste(covariates, collapse = ", ")),
             "a missing or infinite covariate value")
  }
  tasks <- x[setdiff(nm, covariates)]
  if (length(tasks) != k) {
    stop(sprintf(paste0("The case has %s besides the covariate%s (%s), and the test uses %d: ",
                        "%s"),
                 if (length(tasks) == 0L) "no score" else
                   sprintf("%d score%s (%s)", length(tasks), if (length(tasks) == 1L) "" else "s",
                           paste(names(tasks), collapse = ", ")),
                 if (length(covariates) == 1L) "" else "s", paste(covariates, collapse = ", "), k,
                 if (length(tasks) < k) "is a task named as a covariate?" else
                   "name the tasks to use with `tasks`."), call. = FALSE)
  }
  scores <- check_finite(tasks, "case", k, what)
  list(scores = unname(scores), names = names(tasks), covariates = covariates,
       cov_values = unname(as.double(cov_values)))
}

# A case without covariates whose number of values is not the test's: how
# many it has, how many the test uses, and how to say which are which.
stop_case_length <- function(x, nm, k, what) {
  got <- sprintf("%d value%s%s", length(x), if (length(x) == 1L) "" else "s",
                 if (is.null(nm)) "" else sprintf(" (%s)", paste(nm, collapse = ", ")))
  uses <- if (k == 1L) "the test uses one" else sprintf("the test uses %d, one per task", k)
  advice <- if (length(x) < k) {
    "give a score for each task"
  } else if (is.null(nm)) {
    paste0("give only the tasks' scores, or name the values and pick the tasks with `tasks` ",
           "or name the covariates with `covariates`")
  } else {
    sprintf(paste0("pick the task%s with `tasks` (e.g. tasks = %s), or name the others with ",
                   "`covariates` if they are covariates (e.g. covariates = %s)"),
            if (k == 1L) "" else "s", r_names(nm[seq_len(k)]), r_names(nm[-seq_len(k)]))
  }
  stop_arg("case", what, sprintf("%s: %s; %s", got, uses, advice))
}

# Names as R code: "words" or c("words", "faces").
r_names <- function(nm) {
  quoted <- paste0("\"", nm, "\"", collapse = ", ")
  if (length(nm) == 1L) quoted else sprintf("c(%s)", quoted)
}

# Which of the controls' columns are the tasks, in the controls' order: the
# case's names pick them; a case without names needs exactly the columns
# the test uses. Returns the chosen column indices and whether they were
# matched by name.
pick_columns <- function(case, cols, ncols, k, covariates, what_given) {
  want <- k + length(covariates)
  if (!is.null(covariates)) {
    if (is.null(cols)) {
      stop_arg("controls", sprintf("a data frame or matrix with named columns for the tasks and the covariates (%s)",
                                   paste(covariates, collapse = ", ")), "one without column names")
    }
    absent <- setdiff(c(case$names, covariates), cols)
    if (length(absent)) {
      stop(sprintf("The control sample has no column %s; the columns of `controls` are %s.",
                   paste(absent, collapse = ", "), paste(cols, collapse = ", ")), call. = FALSE)
    }
    tasks <- cols[cols %in% case$names]
    return(list(tasks = match(tasks, cols), covariates = match(covariates, cols), matched = TRUE))
  }
  if (!is.null(case$names) && !is.null(cols) && all(case$names %in% cols)) {
    tasks <- cols[cols %in% case$names]
    return(list(tasks = match(tasks, cols), covariates = integer(0), matched = TRUE))
  }
  if (!is.null(case$names) && !is.null(cols)) {
    if (length(cols) == want) {
      stop_names_differ(case$names, what_given, cols)
    }
    stop(sprintf("The control sample has columns %s, and none named %s: name the case's scores after the columns to use.",
                 paste(cols, collapse = ", "),
                 paste(setdiff(case$names, cols), collapse = ", ")), call. = FALSE)
  }
  if (ncols != want) {
    if (is.null(cols)) {
      stop(sprintf(paste0("The control sample has %d unnamed columns, and the test uses %d: give ",
                          "only the task%s columns, or name the columns and the case's %s after them."),
                   ncols, want, if (want == 1L) "'s" else "s'", if (k == 1L) "score" else "scores"),
           call. = FALSE)
    }
    stop(sprintf(paste0("The control sample has %d columns (%s), and the test uses %d: name the ",
                        "case's %s after the columns to use, e.g. %s."),
                 ncols, paste(cols, collapse = ", "), want, if (k == 1L) "score" else "scores",
                 example_call(cols[seq_len(min(k, length(cols)))], k)),
         call. = FALSE)
  }
  if (!is.null(case$names) && k > 1L) {
    warning(sprintf(paste0("The case's scores are named (%s) but the control sample's columns are not: ",
                           "they are matched by position."), paste(case$names, collapse = ", ")),
            call. = FALSE)
  }
  list(tasks = seq_len(k), covariates = integer(0), matched = FALSE)
}

# The case's names are not those of the controls' `what` (their columns,
# or their means).
stop_names_differ <- function(case_names, what, names) {
  stop(sprintf(paste0("The names of the case's scores (%s) are not those of the control %s (%s): ",
                      "name them alike, or remove the names to match the measures by position."),
               paste(case_names, collapse = ", "), what, paste(names, collapse = ", ")),
       call. = FALSE)
}

example_call <- function(cols, k) {
  if (is.null(cols)) cols <- paste0("task", seq_len(k))
  sprintf("case = c(%s)", paste(sprintf("%s = ...", cols), collapse = ", "))
}

# The control sample as a numeric matrix of the chosen columns (tasks, then
# covariates), incomplete rows dropped when `na.rm` is TRUE.
read_controls <- function(controls, case, k, covariates, na.rm) {
  what <- if (k == 1L) {
    "a numeric vector, or a data frame or matrix with a column for the task"
  } else if (k == 2L) {
    "a numeric matrix or data frame with two columns (measure 1, measure 2)"
  } else {
    sprintf("a numeric matrix or data frame with a column for each of the %d tasks", k)
  }
  if (is.numeric(controls) && length(controls) == 0L && is.null(dim(controls))) {
    stop_arg("controls", if (k == 1L) "the controls' scores on the task, one per control" else what,
             "an empty vector")
  }
  if (k == 1L && is.numeric(controls) && is.null(dim(controls))) {
    controls <- matrix(controls, ncol = 1L)
  }
  if ((is.data.frame(controls) || is.matrix(controls)) && nrow(controls) == 0L) {
    stop_arg("controls", "a sample of controls, one per row",
             sprintf("an empty %s (no rows)", if (is.data.frame(controls)) "data frame" else "matrix"))
  }
  if (is.data.frame(controls)) {
    numeric <- vapply(controls, is.numeric, logical(1))
    if (!all(numeric)) {
      # Text columns (an ID, a group) are set aside unless the test needs them.
      needed <- c(case$names, covariates)
      if (any(names(controls)[!numeric] %in% needed) || sum(numeric) < k ||
          ncol(controls) == k + length(covariates)) {
        text <- names(controls)[!numeric]
        if (any(text %in% needed)) text <- intersect(text, needed)
        stop_arg("controls", "numeric, with one column per measure",
                 sprintf("a data frame whose column%s %s %s not numeric",
                         if (length(text) == 1L) "" else "s", paste(text, collapse = ", "),
                         if (length(text) == 1L) "is" else "are"))
      }
      controls <- controls[numeric]
    }
    controls <- as.matrix(controls)
  }
  if (!is.matrix(controls) || !is.numeric(controls) || ncol(controls) < k) {
    stop_arg("controls", what, describe(controls))
  }
  cols <- usable_names(colnames(controls))
  picked <- pick_columns(case, cols, ncol(controls), k, covariates,
                         if (k == 1L) "sample's column" else "sample's columns")
  x <- controls[, c(picked$tasks, picked$covariates), drop = FALSE]
  rows <- nrow(x)
  if (na.rm) x <- x[stats::complete.cases(x), , drop = FALSE]
  if (anyNA(x)) {
    holes <- which(!stats::complete.cases(x))
    stop_arg("controls", "free of missing values (or use na.rm = TRUE to drop incomplete rows)",
             sprintf("a sample with a missing value in %d of its %d rows%s", length(holes), rows,
                     column_list(colnames(x), colSums(is.na(x)) > 0)))
  }
  if (!all(is.finite(x))) {
    stop_arg("controls", "finite", sprintf("a sample with infinite values%s",
                                           column_list(colnames(x), colSums(is.infinite(x)) > 0)))
  }
  storage.mode(x) <- "double"
  attr(x, "rows") <- rows
  list(x = x, names = if (is.null(cols)) NULL else cols[picked$tasks], matched = picked$matched)
}

# Powers of two are exact units: dividing by one changes no digit of any
# result (short of overflow or underflow), so ordinary data give the same
# draws as without it.
unit_of <- function(x) 2^round(log2(x))

# The frame in which the native code works: origin `origin` and unit `unit`
# per task, (x - origin) / unit. For raw-score differences the two tasks
# share one unit. A task is moved to its mean only when its location is so
# large next to its spread that the mean draws would lose digits (beyond
# 2^26, where a spread below sqrt(eps) of the values remains).
frame_of <- function(location, spread, standardized) {
  unit <- unname(if (standardized) unit_of(spread) else rep(unit_of(max(spread)), length(spread)))
  origin <- unname(location)
  origin[which(!(abs(location) > 2^26 * spread))] <- 0
  list(origin = origin, unit = unit)
}

in_frame <- function(x, frame) (x - frame$origin) / frame$unit

# The 2x2 covariance matrix of two measures with SDs `sd` and correlation r.
covariance_matrix <- function(sd, r) {
  cov12 <- r * sd[1L] * sd[2L]
  matrix(c(sd[1L]^2, cov12, cov12, sd[2L]^2), 2L)
}

# The controls described by their statistics, tasks in the frame:
#   n, k tasks and m covariates; mean, sd and the correlation matrix `cor`
#   over the tasks then the covariates.
controls_description <- function(n, mean, sd, cor, k, frame) {
  list(n = n, k = k, m = length(mean) - k, mean = mean, sd = sd, cor = cor, frame = frame)
}

# From a raw sample (tasks, then covariates). Constancy and perfect
# correlation are judged on the centred data, as they are for summary
# statistics.
summarise_controls <- function(x, standardized, k = 2L, min_n = 3L, joint = TRUE) {
  size <- dim(x)
  n <- size[1L]
  p <- size[2L]
  if (n < min_n) stop_too_few_controls(n, attr(x, "rows"), colnames(x), k, p - k, min_n)
  tasks <- seq_len(k)
  location <- .colMeans(x, n, p)
  spread <- column_spread(x, location)
  if (any(spread[tasks] == 0)) {
    j <- which(spread[tasks] == 0)[1L]
    stop_arg("controls", "a sample in which every task varies",
             sprintf(paste0("a sample in which a measure is constant: every control scores %s on %s, ",
                            "which leaves no SD to compare the case with"),
                     format_number(x[1L, j], 6L), task_label(colnames(x), j, k)))
  }
  if (any(spread[-tasks] == 0)) {
    stop_arg("controls", "a sample in which every covariate varies",
             sprintf("a sample in which %s is constant",
                     paste(colnames(x)[-tasks][spread[-tasks] == 0], collapse = ", ")))
  }
  frame <- frame_of(location[tasks], spread[tasks], standardized)
  # The tasks in the frame; without covariates every column is a task, and
  # the whole matrix is taken at once.
  if (p == k) {
    y <- (x - rep(frame$origin, each = n)) / rep(frame$unit, each = n)
  } else {
    y <- x
    y[, tasks] <- (x[, tasks] - rep(frame$origin, each = n)) / rep(frame$unit, each = n)
  }
  # The sample covariance matrix: var() of a matrix is cov()'s computation
  # (the same call of the same C routine) behind a lighter wrapper.
  covariance <- stats::var(y)
  sd <- sqrt(covariance[seq.int(1L, p * p, by = p + 1L)])
  # outer(sd, sd), element by element
  cor <- covariance / (rep(sd, p) * rep(sd, each = p))
  cor[seq.int(1L, p * p, by = p + 1L)] <- 1
  dimnames(cor) <- NULL
  if (k == 2L) {
    check_not_degenerate(sd[tasks]^2 * (n - 1), cor[1L, 2L], from_sample = TRUE,
                         names = c(task_label(colnames(x), 1L, k), task_label(colnames(x), 2L, k)))
  }
  if (k > 2L && joint && !positive_definite(cor[tasks, tasks, drop = FALSE])) {
    stop_arg("controls", "a sample whose covariance is positive definite",
             "a sample in which a task is a linear function of the others")
  }
  desc <- controls_description(n, .colMeans(y, n, p), sd, cor, k, frame)
  check_covariates(desc, from_sample = TRUE)
  desc
}

# Each column's largest distance from its location: max |x - location| is
# the larger of max(x) - location and location - min(x), the same double
# (a rounded difference is monotone in x and changes sign with it).
column_spread <- function(x, location) {
  p <- dim(x)[2L]
  if (p == 1L) return(max(max(x) - location, location - min(x)))
  out <- double(p)
  for (j in seq_along(out)) {
    v <- x[, j]
    out[j] <- max(max(v) - location[j], location[j] - min(v))
  }
  out
}

# Task j of k as a message names it: its column's name, or its position.
task_label <- function(cols, j, k) {
  if (!is.null(cols) && !is.na(cols[j]) && nzchar(cols[j])) return(cols[j])
  if (k == 1L) "the task" else sprintf("task %d (column %d)", j, j)
}

# The columns marked by `hit`, by name or by position, for a message:
# " (words, age)", " (column 2)"; nothing for a single unnamed column.
column_list <- function(cols, hit) {
  if (is.null(cols) && length(hit) == 1L) return("")
  j <- which(hit)
  sprintf(" (%s)", paste(if (is.null(cols)) paste("column", j) else cols[j], collapse = ", "))
}

# Fewer controls than the test can use: how many there are (and, when
# incomplete rows were dropped, how many rows there were), how many are
# needed and why.
stop_too_few_controls <- function(n, rows, cols, k, m, min_n) {
  need <- sprintf("a sample of at least %d controls%s", min_n, controls_size_text(k, m))
  got <- if (n == 0L) "none" else sprintf("%d control%s", n, if (n == 1L) "" else "s")
  if (!is.null(rows) && rows > n) {
    got <- sprintf(paste0("%s: only %s of its %d rows %s every value used%s, and na.rm = TRUE ",
                          "dropped the rest"),
                   got, if (n == 0L) "none" else format(n), rows, if (n == 1L) "has" else "have",
                   if (is.null(cols)) "" else sprintf(" (%s)", paste(cols, collapse = ", ")))
  }
  stop_arg("controls", need, got)
}

# Why a test of k tasks with m covariates needs the controls it does
# (see min_controls()).
controls_size_text <- function(k, m) {
  if (k > 2L) return(profile_size_text(k, m))
  covs <- if (m > 0L) sprintf(" and %d covariate%s", m, if (m > 1L) "s" else "") else ""
  if (k == 1L) {
    if (m == 0L) return(" (an SD needs two)")
    return(sprintf(paste0(" for one task%s (more than the regression's %d coefficients, so that ",
                          "a residual SD remains)"), covs, m + 1L))
  }
  if (m == 0L) return(" for two tasks (the correlation of two controls' scores is always 1 or -1)")
  sprintf(" for two tasks%s (with fewer the residuals' correlation is always 1 or -1)", covs)
}

# Names shared by the summary statistics: those of `mean`, `sd` and the
# correlation matrix must agree where they are given. Returns the names (or
# NULL) and `sd` (and `r`) in the order of the names. A statistic left
# unnamed beside a named one is taken in the named one's order, with a
# warning (`assumed`, given once the statistics have passed their checks);
# names given to some values and not others, or twice, are refused.
align_summary_names <- function(mean, sd, r) {
  check_statistic_names(names(mean), "mean")
  check_statistic_names(names(sd), "sd")
  if (is.matrix(r)) {
    check_statistic_names(rownames(r), "r")
    check_statistic_names(colnames(r), "r")
  }
  r_names <- if (is.matrix(r)) usable_names(rownames(r)) else NULL
  if (is.matrix(r) && is.null(r_names)) r_names <- usable_names(colnames(r))
  given <- list(mean = usable_names(names(mean)), sd = usable_names(names(sd)), r = r_names)
  given <- given[!vapply(given, is.null, logical(1))]
  if (length(given) == 0L) return(list(names = NULL, mean = mean, sd = sd, r = r))
  nm <- given[[1L]]
  for (other in names(given)[-1L]) {
    if (!setequal(given[[other]], nm)) {
      stop(sprintf("The names of `%s` (%s) and of `%s` (%s) disagree: name the statistics alike.",
                   names(given)[1L], paste(nm, collapse = ", "), other,
                   paste(given[[other]], collapse = ", ")), call. = FALSE)
    }
  }
  # The order of equal values and of a 2 x 2 correlation matrix does not
  # matter; that of other means, SDs and larger matrices does.
  ordered <- c(mean = length(unique(mean)) > 1L, sd = length(unique(sd)) > 1L,
               r = is.matrix(r) && nrow(r) > 2L)
  unnamed <- names(ordered)[ordered & !names(ordered) %in% names(given)]
  assumed <- NULL
  if (length(unnamed)) {
    one <- length(unnamed) == 1L
    assumed <- sprintf(paste0("%s %s not named and `%s` is: %s taken in the order of the names of ",
                              "`%s` (%s). Name %s alike to be sure."),
                       paste0("`", unnamed, "`", collapse = " and "), if (one) "is" else "are",
                       names(given)[1L],
                       if (one) sprintf("the values of `%s` are", unnamed) else "their values are",
                       names(given)[1L], paste(nm, collapse = ", "),
                       if (one) sprintf("`%s`", unnamed) else "them")
  }
  if (!is.null(given$mean)) mean <- mean[nm]
  if (!is.null(given$sd) && length(sd) == length(nm)) sd <- sd[nm]
  if (!is.null(given$r)) {
    rows <- usable_names(rownames(r))
    cols <- usable_names(colnames(r))
    if (!is.null(rows) && !is.null(cols) && !setequal(rows, cols)) {
      stop("The row and column names of `r` disagree: give a symmetric correlation matrix.",
           call. = FALSE)
    }
    i <- match(nm, if (is.null(rows)) cols else rows)
    j <- if (is.null(cols)) i else match(nm, cols)
    r <- r[i, j, drop = FALSE]
    dimnames(r) <- list(nm, nm)
  }
  list(names = nm, mean = mean, sd = sd, r = r, assumed = assumed)
}

# Names that a statistic gives some of its values and not others, or twice,
# cannot say which value is which.
check_statistic_names <- function(nm, arg) {
  if (is.null(nm) || all(is.na(nm) | !nzchar(nm)) || !is.null(usable_names(nm))) {
    return(invisible())
  }
  twice <- unique(nm[duplicated(nm) & !is.na(nm) & nzchar(nm)])
  stop_arg(arg, "named once per value, every value, or not named at all",
           if (length(twice)) sprintf("one naming %s twice", paste(twice, collapse = ", ")) else
             sprintf("one with names for some values only (%s)",
                     paste(ifelse(is.na(nm) | !nzchar(nm), "\"\"", nm), collapse = ", ")))
}

# From summary statistics: `mean` and `sd` over the tasks (and covariates),
# `r` the correlation of two tasks, or the correlation matrix of all the
# variables when there are covariates; `n` the sample size.
check_summary <- function(mean, sd, r, n, standardized, k = 2L, covariates = NULL, case = NULL,
                          min_n = 3L) {
  needed <- if (k >= 2L || !is.null(covariates)) c("mean", "sd", "r", "n") else c("mean", "sd", "n")
  given <- list(mean = mean, sd = sd, r = r, n = n)
  missing <- needed[vapply(given[needed], is.null, logical(1))]
  if (length(missing)) {
    stop(sprintf("Summary statistics need all of %s; missing: %s.",
                 paste0("`", needed, "`", collapse = ", "),
                 paste0("`", missing, "`", collapse = ", ")), call. = FALSE)
  }
  p <- k + length(covariates)
  aligned <- align_summary_names(mean, sd, r)
  nm <- aligned$names
  order <- seq_len(p)
  matched <- FALSE
  if (!is.null(covariates)) {
    if (is.null(nm)) {
      stop_arg("mean", sprintf("named over the tasks and the covariates (%s)",
                               paste(covariates, collapse = ", ")), "unnamed means")
    }
    absent <- setdiff(c(case$names, covariates), nm)
    if (length(absent)) {
      stop(sprintf("The summary statistics (`mean`, `sd` and `r`) have no %s; they are named %s.",
                   paste(absent, collapse = ", "), paste(nm, collapse = ", ")), call. = FALSE)
    }
    tasks <- nm[nm %in% case$names]
    order <- match(c(tasks, covariates), nm)
    nm <- tasks
    matched <- TRUE
  } else if (!is.null(case$names) && !is.null(nm)) {
    if (length(nm) > length(case$names) && all(case$names %in% nm)) {
      others <- setdiff(nm, case$names)
      stop(sprintf(paste0("The summary statistics describe %s, and the case names only %s: name ",
                          "the others with `covariates` if they are covariates (e.g. covariates = ",
                          "%s), or give the statistics of the case's %s alone."),
                   paste(nm, collapse = ", "), paste(case$names, collapse = ", "), r_names(others),
                   if (k == 1L) "task" else "tasks"), call. = FALSE)
    }
    if (length(nm) != length(case$names) || !setequal(case$names, nm)) {
      stop_names_differ(case$names, "means", nm)
    }
    matched <- TRUE
  } else if (!is.null(case$names) && k >= 2L) {
    warning(sprintf(paste0("The case's scores are named (%s) but the summary statistics are not: ",
                           "they are matched by position."), paste(case$names, collapse = ", ")),
            call. = FALSE)
    nm <- NULL
  }
  m <- check_moments(aligned$mean, aligned$sd, aligned$r, "control", p)
  mean <- m$mean[order]
  sd <- m$sd[order]
  cor <- m$cor[order, order, drop = FALSE]
  if (k > 2L && is.numeric(n) && length(n) == 1L && is.finite(n) && n < min_n) {
    stop_arg("n", sprintf("at least %d%s", min_n, profile_size_text(k, length(covariates))),
             format(n))
  }
  n <- check_whole(n, "n", min_n)
  tasks <- seq_len(k)
  frame <- frame_of(mean[tasks], sd[tasks], standardized)
  mean[tasks] <- in_frame(mean[tasks], frame)
  sd[tasks] <- sd[tasks] / frame$unit
  if (k == 2L) check_not_degenerate((n - 1) * sd[tasks]^2, cor[1L, 2L], from_sample = FALSE)
  desc <- controls_description(n, mean, sd, cor, k, frame)
  check_covariates(desc, from_sample = FALSE)
  if (!is.null(aligned$assumed)) warning(aligned$assumed, call. = FALSE)
  desc$names <- nm
  desc$matched <- matched
  desc
}

# The posterior needs a positive-definite S: neither measure constant (or so
# small next to the other that its sums of squares vanish), and the two not
# perfectly correlated (1 - r^2 below 1e-10).
check_not_degenerate <- function(ss, r, from_sample, names = c("task 1", "task 2")) {
  constant <- !all(ss >= .Machine$double.xmin)
  correlated <- !(1 - r^2 >= 1e-10)
  if (from_sample && (constant || correlated)) {
    j <- which(!(ss >= .Machine$double.xmin))[1L]
    stop_arg("controls", "a sample whose covariance is positive definite",
             if (constant) {
               sprintf(paste0("a sample in which a measure is constant: %s varies so little ",
                              "beside %s that its sum of squares vanishes"), names[j], names[3L - j])
             } else {
               sprintf("a sample in which the two measures are perfectly correlated (r = %s)",
                       format(r, digits = 15L))
             })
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

# Covariates must not be collinear among themselves: their correlation
# matrix must be well conditioned.
check_covariates <- function(desc, from_sample) {
  if (desc$m == 0L) return(invisible())
  x <- desc$k + seq_len(desc$m)
  rx <- desc$cor[x, x, drop = FALSE]
  if (desc$m > 1L && !(rcond(rx) >= 1e-10)) {
    if (from_sample) {
      stop_arg("controls", "a sample in which no covariate is a linear function of the others",
               "collinear covariates")
    }
    stop_arg("r", "a correlation matrix in which no covariate is a linear function of the others",
             "collinear covariates")
  }
}

# What a test needs of the controls for a case with covariate values
# `cov_values`: the regression of the tasks y on x = (1, covariates),
#
#   y = B' x + e,  e ~ N(0, Sigma),
#
# fitted by least squares from the statistics alone. With C the sample
# covariance of (y, covariates) and d = x* - mean of the covariates,
#   centre = B-hat' x* = mean_y + Cyx Cxx^-1 d
#   S_res  = (n - 1) (Cyy - Cyx Cxx^-1 Cxy)        residual sums of squares and products
#   h      = x*' (X'X)^-1 x* = 1/n + d' ((n - 1) Cxx)^-1 d
# Without covariates centre = mean, S_res = S and h = 1 / n, computed
# exactly as before covariates existed, so the draws are the same bit for
# bit. `df` is the residual degrees of freedom, n - m - 1; `sd` and `r`
# are the residual SDs sqrt(S_res / df) and correlation.
control_model <- function(desc, cov_values = NULL) {
  n <- desc$n
  k <- desc$k
  tasks <- seq_len(k)
  if (desc$m == 0L) {
    sd <- desc$sd[tasks]
    r <- if (k == 2L) desc$cor[1L, 2L] else NA_real_
    scale <- if (k == 2L) (n - 1) * covariance_matrix(sd, r) else if (k == 1L) (n - 1) * sd^2 else
      (n - 1) * desc$cor[tasks, tasks, drop = FALSE] * outer(sd, sd)
    return(list(n = n, m = 0L, k = k, centre = desc$mean[tasks], scale = scale, h = 1 / n,
                divisor = sqrt(n), df = n - 1, sd = sd, r = r, frame = desc$frame))
  }
  x <- k + seq_len(desc$m)
  cov_all <- desc$cor * outer(desc$sd, desc$sd)
  cxx <- cov_all[x, x, drop = FALSE]
  cxy <- cov_all[x, tasks, drop = FALSE]
  b <- solve(cxx, cxy)
  d <- cov_values - desc$mean[x]
  centre <- desc$mean[tasks] + drop(crossprod(b, d))
  scale <- (n - 1) * (cov_all[tasks, tasks, drop = FALSE] - crossprod(cxy, b))
  scale <- (scale + t(scale)) / 2
  h <- 1 / n + drop(crossprod(d, solve((n - 1) * cxx, d)))
  df <- n - desc$m - 1
  sd <- sqrt(diag(scale) / df)
  r <- if (k == 2L) scale[1L, 2L] / sqrt(scale[1L, 1L] * scale[2L, 2L]) else NA_real_
  list(n = n, m = desc$m, k = k, centre = unname(centre),
       scale = if (k >= 2L) unname(scale) else unname(scale[1L, 1L]), h = h,
       divisor = 1 / sqrt(h), df = df, sd = unname(sd), r = r, frame = desc$frame)
}

# With covariates the residuals, too, must leave a positive-definite S.
check_residuals <- function(model, from_sample, joint = TRUE) {
  if (model$m == 0L) return(invisible())
  ss <- if (model$k >= 2L) diag(model$scale) else model$scale
  if (!all(ss > 0)) {
    if (from_sample) {
      stop_arg("controls", "a sample whose task scores are not predicted exactly by the covariates",
               "a task that is a linear function of the covariates")
    }
    stop_arg("r", "a correlation matrix under which no task is a linear function of the covariates",
             "a task predicted exactly")
  }
  if (model$k == 2L) check_not_degenerate(ss, model$r, from_sample)
  if (model$k > 2L && joint && !positive_definite(stats::cov2cor(model$scale))) {
    if (from_sample) {
      stop_arg("controls", "a sample whose residual covariance is positive definite",
               "a sample in which a task's residual is a linear function of the others'")
    }
    stop_arg("r", "a correlation matrix under which the tasks' residual covariance is positive definite",
             "a matrix under which a task's residual is a linear function of the others'")
  }
}

# Whether a correlation matrix is positive definite, with room to spare
# for the draws' triangular algebra.
positive_definite <- function(cor) {
  min(eigen(cor, symmetric = TRUE, only.values = TRUE)$values) > 1e-10
}

# For a profile of k > 2 tasks, why the controls must number at least k + m + 2.
profile_size_text <- function(k, m) {
  if (k <= 2L) return("")
  sprintf(" for %d tasks%s (more than k + 1%s)", k,
          if (m > 0L) sprintf(" and %d covariate%s", m, if (m > 1L) "s" else "") else "",
          if (m > 0L) " + m" else "")
}

