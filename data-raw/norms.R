# Builds data/naming_norms.rda and data/recall_norms.rda: two published
# regression equations, simulated, as a norms paper would print them.
#
# A normative sample of 120 adults aged 50 to 90, with 6 to 20 years of
# education (fewer the older they are), tested on picture naming (0 to 60)
# and word-list recall (0 to 40). In the population both tasks fall with
# age and rise with education:
#   naming = 50 - 0.25 age + 0.60 education + e1,  SD(e1) = 4
#   recall = 36 - 0.30 age + 0.50 education + e2,  SD(e2) = 4.5
# with the residuals correlated 0.35. Scores are rounded to whole points.
# Both tasks are regressed on age and education by lm(), and the
# equations are printed as a paper would: coefficients to 3 decimals, the
# standard errors of estimate, means and SDs to 2, the correlation of the
# predictors to 2. Both equations come from the one sample, so they share
# n and the predictors' statistics.
#
# Run from the package root after installing the package:
#   Rscript data-raw/norms.R
library(kestrium)
set.seed(20270402)
n <- 120
age <- round(stats::runif(n, 50, 90))
education <- round(pmin(20, pmax(6, 15 - 0.08 * (age - 70) + stats::rnorm(n, 0, 3))))
e <- matrix(stats::rnorm(2 * n), n) %*% chol(matrix(c(16, 0.35 * 4 * 4.5, 0.35 * 4 * 4.5, 4.5^2), 2))
sample <- data.frame(naming = round(50 - 0.25 * age + 0.60 * education + e[, 1]),
                     recall = round(36 - 0.30 * age + 0.50 * education + e[, 2]),
                     age = age, education = education)
stopifnot(all(sample$naming > 0 & sample$naming < 60), all(sample$recall > 0 & sample$recall < 40))

predictors <- c("age", "education")
published <- function(task) {
  fit <- stats::lm(stats::reformulate(predictors, task), data = sample)
  norms_equation(round(stats::coef(fit), 3), sigma = round(stats::sigma(fit), 2), n = n,
                 mean = round(colMeans(sample[predictors]), 2),
                 sd = round(sapply(sample[predictors], stats::sd), 2),
                 cor = round(stats::cor(sample$age, sample$education), 2), task = task)
}
naming_norms <- published("naming")
recall_norms <- published("recall")
print(naming_norms)
print(recall_norms)
fits <- stats::lm(cbind(naming, recall) ~ age + education, data = sample)
cat(sprintf("correlation of the tasks %.3f, of their residuals %.3f\n",
            stats::cor(sample$naming, sample$recall), stats::cor(stats::residuals(fits))[1, 2]))
save(naming_norms, file = "data/naming_norms.rda", compress = "xz", version = 2)
save(recall_norms, file = "data/recall_norms.rda", compress = "xz", version = 2)
