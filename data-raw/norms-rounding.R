# How much printing an equation rounded moves the regression t's p-value.
#
# Each run simulates a normative sample of n adults (age uniform on 50 to
# 90, education about 14 years, falling with age; the score linear in both
# with residual SD 4), fits the equation by lm(), and prints it as a paper
# would: the coefficients to 3 (or 2) decimals, sigma, the means, SDs and
# the correlation of the predictors to 2. A patient 2 of the sample's SDs
# above its mean age, 12 years of education, scores 2 standard errors of
# estimate below the expected score. The p-value of the regression t from
# the printed equation is compared with that from the sample itself.
# Prints the median and the 95th and largest of the differences |p_printed
# - p_sample|, quoted in ?norms_equation.
#
#   Rscript data-raw/norms-rounding.R [RUNS] [N]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 1000L
n <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else 60L
preds <- c("age", "education")

one_run <- function() {
  age <- round(stats::runif(n, 50, 90))
  education <- round(pmin(20, pmax(6, 14 - 0.1 * (age - 70) + stats::rnorm(n, 0, 3))))
  data <- data.frame(score = 50 - 0.25 * age + 0.6 * education + stats::rnorm(n, 0, 4),
                     age = age, education = education)
  fit <- stats::lm(score ~ age + education, data)
  case <- c(score = 0, age = mean(age) + 2 * stats::sd(age), education = 12)
  case[["score"]] <- stats::predict(fit, as.data.frame(t(case))) - 2 * stats::sigma(fit)
  p_sample <- deficit_test(case, data, covariates = preds, method = "t")$p.value
  printed <- function(coef_digits) {
    eq <- norms_equation(round(stats::coef(fit), coef_digits), sigma = round(stats::sigma(fit), 2),
                         n = n, mean = round(colMeans(data[preds]), 2),
                         sd = round(sapply(data[preds], stats::sd), 2),
                         cor = round(stats::cor(age, education), 2))
    deficit_test(case, eq, method = "t")$p.value
  }
  c(p = p_sample, three = abs(printed(3L) - p_sample), two = abs(printed(2L) - p_sample))
}

set.seed(20270405)
d <- t(replicate(runs, one_run()))
cat(sprintf("n = %d, %d runs, p from the sample: median %.3f\n", n, runs, stats::median(d[, "p"])))
for (digits in c("three", "two")) {
  q <- stats::quantile(d[, digits], c(0.5, 0.95, 1))
  cat(sprintf("coefficients to %s decimals: |change in p| median %.1e, 95%% %.1e, max %.1e\n",
              digits, q[1], q[2], q[3]))
}
