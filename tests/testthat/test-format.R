# The formatters: each value to its own significant digits, one answer at
# p = 0, the same percentage everywhere.

test_that("a p-value of 0 has one answer in print and in prose", {
  expect_identical(kestrium:::format_p(0), "< 4.9e-324")
  expect_identical(kestrium:::format_p_text(0), "< 0.001")
  expect_identical(kestrium:::format_p_text(1e-200), "< 0.001")
  expect_identical(kestrium:::format_p_number(c(0, 0.0123, 0.5)), c("< 0.001", "0.012", "0.50"))
})

test_that("each value keeps its own digits: a tiny one does not switch the others", {
  cases <- list(
    list(f = kestrium:::format_number, x = c(1e-12, -1.85, 12345.6),
         want = c("1e-12", "-1.85", "12,300")),
    list(f = kestrium:::format_percent, x = c(4.321, 0.0123, 3.2e-8, 0),
         want = c("4.3%", "0.012%", "3.2e-08%", "0.0%")),
    list(f = kestrium:::format_effect, x = c(-1.8, 2e-9), want = c("-1.80", "2.00e-09"))
  )
  for (k in cases) expect_identical(k$f(k$x), k$want)
  # A percentage interval whose lower limit is far below its upper one.
  line <- kestrium:::format_limits(c(1.234567e-50, 0.3123456), 7L)
  expect_identical(line, "1.235e-50 0.3123")
  expect_identical(kestrium:::format_interval(c(-2.444, -1.19)), "-2.44 to -1.19")
})

test_that("a dissociation's table writes each effect on its own", {
  set.seed(1)
  ctl <- data.frame(a = c(10, 12, 11, 13, 9, 10, 12, 11), b = c(20, 23, 21, 24, 19, 21, 22, 22))
  res <- dissociation(c(a = mean(ctl$a) + 1e-9, b = 12), ctl, method = "frequentist")
  out <- capture.output(print(res))
  rows <- grep("deficit \\(lower\\)", out, value = TRUE)
  expect_false(any(grepl("e[-+][0-9]", rows[2L])))
})

test_that("a count reads as format() writes it with thousands marks", {
  counts <- list(0, -0, 7, 999, 1000, -1234, 70000, 123456789, 1e8, 999999999999999, 1e15, 2^60,
                 70000L, .Machine$integer.max, 1.5, 1234.5, NA_real_, Inf, c(1000, 20000))
  for (x in counts) {
    expect_identical(kestrium:::format_count(x),
                     format(x, big.mark = ",", scientific = FALSE, trim = TRUE), label = deparse(x))
  }
})

test_that("a p-value in prose reads as formatC() writes it, at every p", {
  # The writing of p-values through formatC(), one value at a time.
  by_formatc <- function(p) {
    if (is.na(p)) return("= NA")
    if (p < 0.001) return("< 0.001")
    one <- formatC(p, digits = 1L, format = "fg", flag = "#")
    paste("=", if (as.double(one) < 0.01) one else formatC(p, digits = 2L, format = "fg", flag = "#"))
  }
  # The same for many values at once (formatC() writes each on its own).
  by_formatc_all <- function(p) {
    one <- formatC(p, digits = 1L, format = "fg", flag = "#")
    two <- formatC(p, digits = 2L, format = "fg", flag = "#")
    ifelse(is.na(p), "NA", ifelse(p < 0.001, "< 0.001",
                                  ifelse(suppressWarnings(as.double(one)) < 0.01, one, two)))
  }
  # Where the digits change: the floor, the rounding up to 0.01, 0.1 and 1,
  # each boundary with its neighbouring doubles.
  edges <- c(0.001, 0.00095, 0.00105, 0.0095, 0.00995, 0.01, 0.0105, 0.095, 0.0995, 0.0999,
             0.1, 0.105, 0.95, 0.995, 0.9995, 1)
  near <- c(edges, edges * (1 + 2^-52), edges * (1 - 2^-53), edges * (1 + 1e-12),
            edges * (1 - 1e-12))
  set.seed(11)
  grid <- list(
    dense = seq(0, 1, by = 1e-6),
    fine_low = seq(0.0009, 0.0111, by = 1e-8),
    random = c(stats::runif(1e5), 10^stats::runif(1e5, -3.5, 0)),
    edges = near[near >= 0 & near <= 1],
    special = c(0, 1e-300, 4.9e-324, NA, NaN, 1.5, 10, -Inf, -0.5)
  )
  for (name in names(grid)) {
    p <- grid[[name]]
    expect_identical(kestrium:::format_p_number(p), by_formatc_all(p), label = name)
  }
  one_by_one <- c(grid$edges, grid$special, Inf, grid$random[1:2000], seq(0, 1, by = 1e-4))
  expect_identical(vapply(one_by_one, kestrium:::format_p_text, ""),
                   vapply(one_by_one, by_formatc, ""))
  expect_identical(kestrium:::format_p_number(one_by_one),
                   sub("^= ", "", vapply(one_by_one, by_formatc, "")))
  expect_identical(kestrium:::format_p_text(1L), by_formatc(1L))
  # formatC() marks the decimals as print does (getOption("OutDec")).
  outcome <- function(f, p) tryCatch(suppressWarnings(f(p)), error = conditionMessage)
  local({
    old <- options(OutDec = ",")
    on.exit(options(old))
    for (p in c(0.5, 2, 0.0001, NA)) {
      expect_identical(outcome(kestrium:::format_p_text, p), outcome(by_formatc, p))
      expect_identical(outcome(kestrium:::format_p_number, p),
                       outcome(function(v) sub("^= ", "", by_formatc(v)), p))
    }
  })
})
