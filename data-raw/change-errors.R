# Measures the false-positive rate of change_test() for healthy cases, and
# that of the naive test of the difference of the two scores, written to
# inst/extdata/change-errors.csv.
#
# The population: both times' scores standard normal with test-retest
# correlation r. Each data set draws n controls seen twice and one
# healthy case: either drawn from the population ("drawn"), or with its
# first score 1.5 SDs above the mean and its second from the population
# given it ("high first", where healthy people decline on average by
# (1 - r) 1.5). A decline is called at alpha = 0.05 (one-sided) by the
# regression t (method = "t"), the Bayesian test (method = "bayes", 2,000
# draws; for drawn cases) and the naive difference test (the modified
# t-test of y2 - y1 against the controls' differences). The standard error
# of a rate is sqrt(rate (1 - rate) / reps).
#
# Run from the package root against the installed package (a few minutes):
#   R_LIBS=build/R-library Rscript data-raw/change-errors.R
library(kestrium)
set.seed(20270706)
reps <- 3000
alpha <- 0.05
cells <- expand.grid(n = c(10, 30), r = c(0.5, 0.8), case = c("drawn", "high first"),
                     stringsAsFactors = FALSE)
naive_p <- function(case, ctl) {
  d <- ctl$a_2 - ctl$a_1
  n <- length(d)
  stats::pt((case[["a_2"]] - case[["a_1"]] - mean(d)) / (stats::sd(d) * sqrt((n + 1) / n)), n - 1)
}
rows <- list()
for (i in seq_len(nrow(cells))) {
  n <- cells$n[i]
  r <- cells$r[i]
  L <- chol(matrix(c(1, r, r, 1), 2L))
  methods <- c("t", "naive", if (cells$case[i] == "drawn") "bayes")
  hits <- stats::setNames(numeric(length(methods)), methods)
  for (b in seq_len(reps)) {
    x <- matrix(stats::rnorm(2 * n), n) %*% L
    ctl <- data.frame(a_1 = x[, 1L], a_2 = x[, 2L])
    case <- if (cells$case[i] == "drawn") {
      y <- drop(stats::rnorm(2) %*% L)
      c(a_1 = y[1L], a_2 = y[2L])
    } else {
      c(a_1 = 1.5, a_2 = r * 1.5 + sqrt(1 - r^2) * stats::rnorm(1))
    }
    hits[["t"]] <- hits[["t"]] +
      (change_test(case, ctl, method = "t", progress = FALSE)$p.values < alpha)
    hits[["naive"]] <- hits[["naive"]] + (naive_p(case, ctl) < alpha)
    if ("bayes" %in% methods) {
      hits[["bayes"]] <- hits[["bayes"]] +
        (change_test(case, ctl, method = "bayes", nsim = 2000, keep.draws = FALSE,
                     progress = FALSE)$p.values < alpha)
    }
  }
  rate <- hits / reps
  rows[[i]] <- data.frame(n = n, r = r, case = cells$case[i], method = methods, rate = rate,
                          se = sqrt(rate * (1 - rate) / reps), reps = reps, alpha = alpha,
                          stringsAsFactors = FALSE)
  message(sprintf("n = %d, r = %.1f, %s: %s", n, r, cells$case[i],
                  paste(sprintf("%s %.3f", methods, rate), collapse = ", ")))
}
out <- do.call(rbind, rows)
rownames(out) <- NULL
utils::write.csv(out, "inst/extdata/change-errors.csv", row.names = FALSE)
