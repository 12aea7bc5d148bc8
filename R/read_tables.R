# The readers of tables of scores: the controls' scores typed into the app
# or uploaded to it, and a series' patients. Every cell is read as text
# first, so that a message can name the row and the cell that is not a
# number, in the words a user of a spreadsheet would use.

# The lines of an uploaded file. A file that is not text (a spreadsheet's
# binary, a picture, ...) holds NUL bytes or is not valid text in UTF-8 or
# Latin-1: it is refused as such, before any line is read as a table.
# `what` names the file in messages.
read_lines <- function(path, what = "The file") {
  size <- file.size(path)
  bytes <- if (is.na(size) || size == 0) raw(0) else readBin(path, "raw", size)
  if (any(bytes == as.raw(0L))) stop(not_text(what), call. = FALSE)
  text <- rawToChar(bytes[bytes != as.raw(0L)])
  Encoding(text) <- "UTF-8"
  if (!validUTF8(text)) text <- iconv(text, "latin1", "UTF-8")
  if (is.na(text) || grepl("[\001-\010\016-\037]", text, useBytes = TRUE)) {
    stop(not_text(what), call. = FALSE)
  }
  text_lines(text)
}

not_text <- function(what) {
  sprintf(paste0("%s is not a table of text: save it as CSV (comma-, semicolon- or ",
                 "tab-separated, with a header line) and upload that."), what)
}

text_lines <- function(text) {
  if (is.null(text) || !length(text)) return(character(0))
  strsplit(paste(text, collapse = "\n"), "\r?\n|\r")[[1L]]
}

# A table of scores: a header, then one row per line, the columns separated
# by tabs, semicolons or commas (whichever the header uses, in that order of
# preference; a first line "sep=;" says so too). Every cell is kept as
# text, the column names made syntactic as read.csv() makes them. `what`
# names the table in messages.
read_scores_table <- function(lines, what = "The file") {
  lines <- sub("^\ufeff", "", lines)
  number <- which(nzchar(trimws(lines)))
  lines <- lines[number]
  sep <- NULL
  if (length(lines) && grepl("^sep=.$", lines[1L])) {
    sep <- substr(lines[1L], 5L, 5L)
    lines <- lines[-1L]
    number <- number[-1L]
  }
  if (length(lines) == 0L) stop(what, " is empty.", call. = FALSE)
  if (length(lines) == 1L) stop(what, " has a header but no scores.", call. = FALSE)
  if (is.null(sep)) {
    sep <- if (grepl("\t", lines[1L])) "\t" else if (grepl(";", lines[1L])) ";" else ","
  }
  fields <- utils::count.fields(textConnection(lines), sep = sep, quote = "\"",
                                comment.char = "", blank.lines.skip = FALSE)
  if (is.na(fields[1L])) {
    stop(sprintf("%s: its header (line %d) cannot be split into names; a quote may be unmatched.",
                 what, number[1L]), call. = FALSE)
  }
  # (a header one short names the rows, as read.table() reads it)
  width <- if (isTRUE(fields[1L] == fields[2L] - 1L)) fields[2L] else fields[1L]
  bad <- which(is.na(fields[-1L]) | fields[-1L] != width)
  if (length(bad)) {
    j <- bad[1L] + 1L
    if (is.na(fields[j])) {
      stop(sprintf("%s: line %d cannot be split into values; a quote may be unmatched.", what,
                   number[j]), call. = FALSE)
    }
    stop(sprintf("%s: line %d has %d value%s where the header has %d.", what, number[j],
                 fields[j], if (fields[j] == 1L) "" else "s", width), call. = FALSE)
  }
  x <- utils::read.table(text = lines, header = TRUE, sep = sep, quote = "\"",
                         colClasses = "character", strip.white = TRUE, check.names = TRUE,
                         na.strings = c("", "NA"), comment.char = "")
  attr(x, "decimal.comma") <- sep != ","
  x
}

# The numbers of a column of text; with `decimal_comma`, "1,5" is 1.5.
as_numbers <- function(v, decimal_comma = TRUE) {
  v <- trimws(v)
  if (decimal_comma) {
    comma <- !is.na(v) & grepl("^[-+]?[0-9]*,[0-9]+([eE][-+]?[0-9]+)?$", v)
    v[comma] <- sub(",", ".", v[comma], fixed = TRUE)
  }
  suppressWarnings(as.numeric(v))
}

# A column of scores: at least half of its cells, and one at least, numbers.
numbers_like <- function(v) {
  given <- !is.na(v)
  any(given) && sum(!is.na(as_numbers(v[given]))) >= sum(given) / 2
}

# The named columns of a table as numbers, the rows incomplete in them
# dropped and counted.
pick_scores <- function(table, columns) {
  absent <- setdiff(columns, names(table))
  if (length(absent)) {
    stop(sprintf("The controls' scores have no column %s; their columns are %s.",
                 paste(absent, collapse = ", "), paste(names(table), collapse = ", ")),
         call. = FALSE)
  }
  comma <- !isFALSE(attr(table, "decimal.comma"))
  scores <- lapply(columns, function(col) {
    v <- as_numbers(table[[col]], comma)
    bad <- which(is.na(v) & !is.na(table[[col]]))
    if (length(bad)) {
      stop(sprintf("Column \"%s\" must hold numbers; row %d holds \"%s\".", col, bad[1L],
                   table[[col]][bad[1L]]), call. = FALSE)
    }
    v
  })
  scores <- as.data.frame(stats::setNames(scores, columns), check.names = FALSE)
  complete <- stats::complete.cases(scores)
  scores <- scores[complete, , drop = FALSE]
  rownames(scores) <- NULL
  list(scores = scores, dropped = sum(!complete))
}

# A file of control scores: its first `k` columns of numbers (or the
# `columns` named), incomplete rows dropped and counted.
read_scores_file <- function(path, columns = NULL, k = 2L) {
  table <- read_scores_table(read_lines(path, "The file"), "The file")
  if (is.null(columns)) {
    numeric <- names(table)[vapply(table, numbers_like, TRUE)]
    columns <- utils::head(c(numeric, setdiff(names(table), numeric)), k)
  }
  if (length(columns) < k) {
    stop(sprintf("The file must have two columns of scores (task 1, then task 2); it has %d.",
                 length(columns)), call. = FALSE)
  }
  c(pick_scores(table, columns), list(table = table))
}

# A series' patients: one per row, the columns read the tasks (`tasks`, as
# the controls name them), then the covariates (`covariates`). With the
# tasks unnamed (summary statistics without names) the names cannot pick
# them, so, as read_patient_rows() does, the file's columns of scores
# besides the covariates are the tasks only when there are just two;
# otherwise the file is refused, its columns named. A first column that
# holds text, or is headed as ids are (id, patient, case, ...), names the
# patients, who must then be told apart (check_patient_ids()); otherwise
# they are numbered.
read_patients <- function(lines, tasks = NULL, covariates = character(0)) {
  table <- read_scores_table(lines, "The patients' file")
  needed <- c(tasks, covariates)
  first <- names(table)[1L]
  # The one rule of id_column(), on a column read as text: text is what
  # does not read as numbers.
  text <- any(is.na(as_numbers(table[[1L]])) & !is.na(table[[1L]]))
  ids <- ncol(table) > 1L && id_column(first, if (text) table[[1L]] else 0, needed)
  patients <- if (ids) ifelse(is.na(table[[1L]]), "", table[[1L]]) else
    as.character(seq_len(nrow(table)))
  if (ids) check_patient_ids(patients)
  rest <- if (ids) table[-1L] else table
  attr(rest, "decimal.comma") <- attr(table, "decimal.comma")
  if (is.null(tasks)) {
    scores <- names(rest)[vapply(rest, numbers_like, TRUE)]
    numeric <- setdiff(scores, covariates)
    if (length(numeric) != 2L) {
      stop(sprintf(paste0("The patients' file has %s: with the tasks unnamed, it cannot say ",
                          "which two are the tasks. Type the tasks' names (%s, %s) as their ",
                          "columns are headed%s."),
                   if (length(scores)) sprintf("the columns of scores %s", app_list(scores)) else
                     "no column of scores",
                   app_labels[["name1"]], app_labels[["name2"]],
                   if (length(covariates)) "" else
                     sprintf(", and any covariates among them in %s", app_labels[["covariate_names"]])),
           call. = FALSE)
    }
    tasks <- numeric
    needed <- c(tasks, covariates)
  }
  absent <- setdiff(needed, names(rest))
  if (length(absent)) {
    need <- c(if (length(tasks)) sprintf("each task (%s)", app_list(tasks)),
              if (length(covariates)) sprintf("each covariate (%s)", app_list(covariates)))
    stop(sprintf(paste0("The patients' file has no column %s; its columns are %s. The analysis ",
                        "needs a column for %s, headed as the form names them."),
                 sub(" and ([^,]*)$", " or \\1", app_list(absent)), app_list(names(table)),
                 paste(need, collapse = " and ")),
         call. = FALSE)
  }
  picked <- tryCatch(pick_scores(rest, needed), error = function(e) {
    stop(sub("^Column", "The patients' file: column", conditionMessage(e)), call. = FALSE)
  })
  if (picked$dropped > 0L) {
    values <- as.data.frame(lapply(rest[needed], as_numbers))
    missing <- patients[!stats::complete.cases(values)]
    stop(sprintf("The patients' file lacks a score or covariate value for patient%s %s.",
                 if (length(missing) > 1L) "s" else "", app_list(missing)), call. = FALSE)
  }
  x <- picked$scores
  rownames(x) <- patients
  x
}


# The correlation matrix typed in: the lower triangle (its diagonal of 1s
# included) or the full matrix, a row per line, the numbers separated by
# spaces, commas, semicolons or tabs. A comma is a decimal comma when
# semicolons or tabs separate the numbers, or when only that reading gives
# a matrix of the right size; a text that two readings make into two
# different correlation matrices is refused. `vars` names the rows and
# columns, in order; `label` names the field in messages. Returns the matrix, or a message in the form's words.
app_correlations <- function(text, vars, label = app_labels[["r_matrix"]]) {
  p <- length(vars)
  shown <- sub("^task([12])$", "task \\1", vars)
  order <- app_list(shown)
  lines <- trimws(text_lines(text))
  lines <- lines[nzchar(lines)]
  fail <- function(...) simpleError(sprintf(...))
  if (!length(lines)) {
    return(fail("%s is empty: give the correlations of %s, in that order.", label, order))
  }
  text <- paste(lines, collapse = "\n")
  # Each reading: the separators, and whether a comma is a decimal comma.
  readings <- if (grepl("[;\t]", text)) {
    list(list("[[:space:];]+", TRUE))
  } else if (grepl(",", text, fixed = TRUE)) {
    list(list("[[:space:],]+", FALSE), list("[[:space:]]+", TRUE))
  } else {
    list(list("[[:space:]]+", FALSE))
  }
  read <- lapply(readings, function(rd) {
    tokens <- lapply(strsplit(lines, rd[[1L]]), function(t) t[nzchar(t)])
    values <- lapply(tokens, as_numbers, decimal_comma = rd[[2L]])
    counts <- lengths(values)
    bad <- NULL
    for (i in seq_along(values)) {
      j <- which(is.na(values[[i]]))
      if (length(j)) {
        bad <- list(row = i, token = tokens[[i]][j[1L]])
        break
      }
    }
    shape <- if (length(counts) != p) NA_character_ else if (all(counts == seq_len(p))) "lower" else
      if (all(counts == p)) "full" else NA_character_
    x <- NULL
    if (is.null(bad) && !is.na(shape)) {
      x <- matrix(0, p, p)
      if (shape == "lower") {
        x[upper.tri(x, diag = TRUE)] <- unlist(values)  # row by row into the transpose
        x <- t(x)
        x[upper.tri(x)] <- t(x)[upper.tri(x)]
      } else {
        x <- matrix(unlist(values), p, p, byrow = TRUE)
      }
      dimnames(x) <- list(vars, vars)
    }
    list(bad = bad, counts = counts, x = x,
         problem = if (is.null(x)) NULL else app_correlation_problem(x, shown, label))
  })
  fits <- Filter(function(r) !is.null(r$x), read)
  if (!length(fits)) {
    numbers <- Filter(function(r) is.null(r$bad), read)
    if (!length(numbers)) {
      bad <- read[[1L]]$bad
      return(fail("%s: row %d holds \"%s\", which is not a number.", label, bad$row, bad$token))
    }
    counts <- numbers[[1L]]$counts
    return(fail(paste0("%s must be the lower triangle (%d rows, of %s numbers) or the full ",
                       "matrix (%d rows of %d numbers) of the correlations of %s, in that ",
                       "order; it has %s."),
                label, p, app_list(seq_len(p)), p, p, order,
                if (length(counts) == 1L) sprintf("1 row, of %d numbers", counts) else
                  sprintf("%d rows, of %s numbers", length(counts), app_list(counts))))
  }
  valid <- Filter(function(r) is.null(r$problem), fits)
  if (!length(valid)) return(simpleError(fits[[1L]]$problem))
  if (length(valid) > 1L && !identical(valid[[1L]]$x, valid[[2L]]$x)) {
    return(fail(paste0("%s reads two ways, with commas between the numbers or as decimal commas: ",
                       "write the decimals with points, or separate the numbers with spaces only."),
                label))
  }
  valid[[1L]]$x
}

# What stops a matrix from being a correlation matrix, in the form's words
# (NULL when nothing does); the tolerances are check_correlation_matrix()'s.
app_correlation_problem <- function(x, vars, label) {
  pair <- function(i, j) sprintf("%s and %s", vars[i], vars[j])
  d <- which(abs(diag(x) - 1) > 1e-8)
  if (length(d)) {
    return(sprintf("%s must have 1s on its diagonal; row %d (%s) has %s there.", label, d[1L],
                   vars[d[1L]], format(x[d[1L], d[1L]])))
  }
  asym <- which(abs(x - t(x)) > 1e-8 & lower.tri(x), arr.ind = TRUE)
  if (nrow(asym)) {
    i <- asym[1L, 1L]
    j <- asym[1L, 2L]
    return(sprintf(paste0("%s is not symmetric: the correlation of %s is %s in row %d and %s ",
                          "in row %d."), label, pair(j, i), format(x[i, j]), i, format(x[j, i]), j))
  }
  off <- which(abs(x) >= 1 & lower.tri(x), arr.ind = TRUE)
  if (nrow(off)) {
    i <- off[1L, 1L]
    j <- off[1L, 2L]
    return(sprintf("%s: the correlation of %s must be strictly between -1 and 1, not %s.", label,
                   pair(j, i), format(x[i, j])))
  }
  s <- (x + t(x)) / 2
  if (!(min(eigen(s, symmetric = TRUE, only.values = TRUE)$values) > 1e-10)) {
    return(sprintf(paste0("%s is not positive definite: no sample can have these correlations ",
                          "together; check the entries."), label))
  }
  NULL
}

# "a, b and c".
app_list <- function(x) {
  x <- as.character(x)
  if (length(x) < 2L) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}


# The numbers typed in one field, separated by commas, semicolons, tabs or
# spaces (with semicolons or tabs, decimal commas): the numbers, or the
# first token that is not one (attribute "bad").
typed_numbers <- function(text) {
  text <- trimws(paste(as.character(text), collapse = " "))
  if (!nzchar(text)) return(numeric(0))
  comma <- grepl("[;\t]", text)
  tokens <- strsplit(text, if (comma) "[[:space:];]+" else "[[:space:],]+")[[1L]]
  tokens <- tokens[nzchar(tokens)]
  values <- as_numbers(tokens, decimal_comma = comma)
  if (anyNA(values)) return(structure(numeric(0), bad = tokens[is.na(values)][1L]))
  values
}
