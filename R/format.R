# How the package writes its numbers: p-values, percentages, effect sizes
# and intervals, for print, the reporting sentences, the app and its CSVs.
# Every number is formatted on its own, to its own significant digits, so
# that one tiny value never switches its neighbours to scientific notation
# or stretches them to fifty decimals.

# The smallest positive double. A p-value of exactly 0 means that every
# draw's tail probability fell below it, so the p-value is below it too;
# that is the one answer for p = 0, in print as "< 4.9e-324" and in prose
# under the prose's own floor, "< 0.001".
p_floor <- .Machine$double.xmin * .Machine$double.eps

# Each value of `x` by `f`, as a character vector of the same length.
each_value <- function(x, f) vapply(as.double(x), f, "")

# A number to `digits` significant digits, with thousands marks: "1,234",
# "-1.85", "3.2e-07". NA stays "NA".
format_number <- function(x, digits = 3L) {
  each_value(x, function(v) {
    if (is.na(v)) return("NA")
    format(signif(v, digits), big.mark = ",", trim = TRUE)
  })
}
num <- format_number

# Numbers for a message, each formatted on its own: "-1 and 1".
format_each <- function(x) {
  paste(vapply(x, function(v) format(v, digits = 7L), ""), collapse = " and ")
}

# A count with thousands marks and no exponent: "100,000". A single whole
# number below 10^15 has every digit printed (as format() prints it), so
# its marks go straight in between the digits' groups of three; format()
# takes anything else.
format_count <- function(x) {
  if (is.numeric(x) && length(x) == 1L && is.null(attributes(x)) && is.finite(x) &&
      x == trunc(x) && abs(x) < 1e15) {
    digits <- gsub("(?<=[0-9])(?=(?:[0-9]{3})+$)", ",", sprintf("%.0f", abs(as.double(x))),
                   perl = TRUE)
    return(if (x < 0) paste0("-", digits) else digits)
  }
  format(x, big.mark = ",", scientific = FALSE, trim = TRUE)
}

format_bytes <- function(x) sprintf("%.1f GB", x / 1e9)

format_duration <- function(seconds) {
  if (seconds < 120) return(sprintf("%.0f seconds", seconds))
  if (seconds < 7200) return(sprintf("%.0f minutes", seconds / 60))
  sprintf("%.1f hours", seconds / 3600)
}

# A p-value for print, with its relation: "= 0.0852", "< 2.2e-16", and
# "< 4.9e-324" for an exact 0.
format_p <- function(p, digits = getOption("digits")) {
  if (is.na(p)) return("= NA")
  if (p == 0) return(sprintf("< %s", format(p_floor, digits = 2L)))
  fp <- format.pval(p, digits = max(1L, digits - 3L))
  if (startsWith(fp, "<")) fp else paste("=", fp)
}

# A p-value for prose, with its relation: "= 0.012", "= 0.0031", "< 0.001".
format_p_text <- function(p) {
  if (is.na(p)) return("= NA")
  if (p < 0.001) return("< 0.001")
  paste("=", p_digits(p))
}

# The digits of a p-value of at least 0.001 in prose: one significant digit
# below 0.01, two from it on, trailing zeros kept (formatC(p, digits, format
# = "fg", flag = "#")); a p that rounds up to 0.01 is written with two,
# "0.010", as any other p of 0.01 is.
#
# From 0.001 to 1, formatC() writes C's "%#*.*g" at width digits + 1 and
# precision digits: the exponent, -3 to 0, is below the digits, so "fg" has
# no exponent to avoid, and every such string ("1.", "0.05", "0.0012", ...)
# is at least digits + 1 characters long, so the width pads nothing. That
# is sprintf("%#.1g", p) and sprintf("%#.2g", p), without formatC()'s
# checks of its arguments, where formatC() marks the decimals with a point
# (its decimal.mark, getOption("OutDec")); other values (above 1) and other
# marks go through formatC().
p_digits <- function(p) {
  if (is.double(p) && !is.object(p) && p <= 1 && identical(getOption("OutDec"), ".")) {
    return(printed_p_digits(p))
  }
  one <- formatC(p, digits = 1L, format = "fg", flag = "#")
  if (as.double(one) < 0.01) one else formatC(p, digits = 2L, format = "fg", flag = "#")
}

# p_digits() by sprintf() for p-values from 0.001 to 1, a vector at once.
printed_p_digits <- function(p) {
  one <- sprintf("%#.1g", p)
  two <- as.double(one) >= 0.01
  one[two] <- sprintf("%#.2g", p[two])
  one
}

# The same without the equals sign, for a table's cell: "0.012", "< 0.001",
# "NA"; the p-values from 0.001 to 1 written at once (p_digits()).
format_p_number <- function(p) {
  p <- as.double(p)
  out <- rep("NA", length(p))
  known <- !is.na(p)
  small <- known & p < 0.001
  out[small] <- "< 0.001"
  usual <- known & !small & p <= 1 & identical(getOption("OutDec"), ".")
  if (any(usual)) out[usual] <- printed_p_digits(p[usual])
  rest <- known & !small & !usual
  if (any(rest)) out[rest] <- vapply(p[rest], p_digits, "")
  out
}

# A p-value for a small cell of a plot: "<.001", ".023".
format_p_cell <- function(p) ifelse(p < 0.001, "<.001", sub("^0", "", sprintf("%.3f", p)))

# A percentage for prose and tables: one decimal from 0.1% on (and for 0),
# two significant digits below: "4.3%", "0.012%", "3.2e-08%".
format_percent <- function(x) {
  each_value(x, function(v) {
    if (is.na(v)) return("NA")
    paste0(if (v >= 0.1 || v == 0) sprintf("%.1f", v) else formatC(v, digits = 2L, format = "g"),
           "%")
  })
}

# An effect size for tables: three significant digits, trailing zeros kept
# ("-1.80"), each value on its own; below 1e-4 in size, with an exponent.
format_effect <- function(x, digits = 3L) {
  each_value(x, function(v) {
    if (is.na(v)) return("NA")
    tiny <- v != 0 && abs(v) < 1e-4
    out <- formatC(signif(v, digits), digits = digits, format = if (tiny) "g" else "fg", flag = "#")
    # ("#" keeps trailing zeros, and leaves a dot after a whole number: "112000.")
    sub("\\.$", "", out)
  })
}

# An interval's two limits, each by `f`: "-2.44 to -1.19".
format_interval <- function(limits, f = format_number, sep = " to ") {
  if (is.null(limits) || all(is.na(limits))) return("")
  paste(f(limits[1L]), f(limits[2L]), sep = sep)
}

# Interval limits for print: each limit to digits - 3 significant digits,
# on its own, so that a limit far below the other is written in scientific
# notation and the other is not.
format_limits <- function(v, digits) {
  paste(each_value(v, function(x) format(x, digits = max(1L, digits - 3L))), collapse = " ")
}
