# The false-positive rate of the between-patient test of two z-score
# differences, by prior, for healthy pairs.
#
# Two patients A and B and n controls are drawn from one bivariate normal
# population (unit SDs, correlation r), so that neither patient is unusual
# and their differences between the tasks differ only by chance. Per
# posterior draw of Sigma the statistic is
#   Q = ((xA1 - xB1) / s1 - (xA2 - xB2) / s2) / sqrt(2 (2 - 2 rho)),
# the difference of the two patients' standardised differences over its
# standard deviation; mu cancels, so the native two-task entry gives it
# with score (xA - xB) / sqrt(2), centre 0 and divisor Inf. The two-sided
# p-value is 2 min(mean Phi(Q), 1 - mean Phi(Q)); the share of p-values
# below 0.05 is the false-positive rate, nominally 0.05, with standard
# error sqrt(rate (1 - rate) / runs).
#
# Writes inst/extdata/case-comparison-prior.csv and prints the table
# quoted in ?case_comparison. One process, about 4 CPU minutes at the
# defaults.
#
#   Rscript data-raw/case-comparison-prior.R [RUNS] [DRAWS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 4000L
draws <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else 1000L

between_p <- function(prior, controls, a, b, draws) {
  n <- nrow(controls)
  S <- crossprod(sweep(controls, 2L, colMeans(controls)))
  df <- n - kestrium:::prior_field(prior, "df_offset")
  out <- .C("DiffBayesPosterior_C", kestrium:::prior_code(prior), as.double(df),
            as.integer(draws), 1L, as.double((a - b) / sqrt(2)), c(0, 0), as.double(S), Inf, NAOK = TRUE,
            prob = double(draws), effect = double(draws), PACKAGE = "kestrium")
  m <- mean(out$prob)
  min(1, 2 * min(m, 1 - m))
}

set.seed(20261225)
priors <- c("matching", "calibrated", "standard")
cells <- expand.grid(n = c(5, 10, 20), r = c(0, 0.5, 0.9), stringsAsFactors = FALSE)
rates <- matrix(NA_real_, nrow(cells), length(priors), dimnames = list(NULL, priors))
for (k in seq_len(nrow(cells))) {
  n <- cells$n[k]
  r <- cells$r[k]
  L <- chol(matrix(c(1, r, r, 1), 2L))
  hits <- integer(length(priors))
  for (i in seq_len(runs)) {
    x <- matrix(stats::rnorm(2L * (n + 2L)), ncol = 2L) %*% L
    controls <- x[seq_len(n), , drop = FALSE]
    p <- vapply(priors, between_p, double(1), controls = controls, a = x[n + 1L, ],
                b = x[n + 2L, ], draws = draws)
    hits <- hits + (p < 0.05)
  }
  rates[k, ] <- hits / runs
  message(sprintf("n = %2d r = %.1f  %s", n, r, paste(sprintf("%.4f", rates[k, ]), collapse = " ")))
}
out <- do.call(rbind, lapply(priors, function(prior) {
  data.frame(cells, prior = prior, rate = rates[, prior],
             se = sqrt(rates[, prior] * (1 - rates[, prior]) / runs), runs = runs, draws = draws,
             stringsAsFactors = FALSE)
}))
utils::write.csv(out, "inst/extdata/case-comparison-prior.csv", row.names = FALSE)
tab <- with(out, tapply(sprintf("%.3f (%.3f)", rate, se),
                        list(paste0(prior, ", r = ", r), sprintf("n = %2d", n)), c))
print(noquote(tab[, sort(colnames(tab))]))
