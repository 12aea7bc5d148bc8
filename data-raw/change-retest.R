# Builds data/retest_controls.rda and data/retest_patients.rda.
#
# Retest scores for three tasks of the battery controls (naming,
# story_recall, copy; data-raw/battery.R): the first scores are the
# battery's, the second simulated a year later. In the control population
# a task's second score is its expected score at the person's age and
# education (as in data-raw/battery.R) plus a practice effect (1 point on
# naming, 3 on story_recall, 0.5 on copy) plus rho times the first score's
# residual plus an independent normal residual of SD 8 sqrt(1 - rho^2),
# with test-retest residual correlations rho = 0.8, 0.6 and 0.7. Scores
# are rounded to whole points.
#
# Three patients seen twice, aged 70 with 12 years of education:
#   R1  no change beyond the healthy one on any task.
#   R2  a decline of 3 residual SDs on story_recall, healthy elsewhere.
#   R3  first scores 1.5 residual SDs above the expected ones, second
#       scores at the healthy expectation given them: the simple
#       difference of the two scores shows a decline that regression to
#       the mean accounts for.
#
# Run from the package root: Rscript data-raw/change-retest.R
load("data/battery_controls.rda")
set.seed(20270705)
tasks <- c("naming", "story_recall", "copy")
rho <- c(naming = 0.8, story_recall = 0.6, copy = 0.7)
practice <- c(naming = 1, story_recall = 3, copy = 0.5)
residual_sd <- 8
expected <- function(age, education) 50 - 0.25 * (age - 65) + 0.6 * (education - 14)
ctl <- battery_controls
mu <- expected(ctl$age, ctl$education)
retest_controls <- list()
for (t in tasks) {
  first <- ctl[[t]]
  second <- mu + practice[[t]] + rho[[t]] * (first - mu) +
    stats::rnorm(nrow(ctl), 0, residual_sd * sqrt(1 - rho[[t]]^2))
  retest_controls[[paste0(t, "_1")]] <- first
  retest_controls[[paste0(t, "_2")]] <- round(second)
}
retest_controls <- data.frame(retest_controls, age = ctl$age, education = ctl$education)

mu_p <- expected(70, 12)
first_z <- rbind(R1 = c(0.2, -0.4, 0.1), R2 = c(0.1, 0.3, -0.2), R3 = c(1.5, 1.5, 1.5))
change_z <- rbind(R1 = c(0.3, -0.2, 0.1), R2 = c(0, -3, 0.2), R3 = c(0, 0, 0))
retest_patients <- data.frame(row.names = rownames(first_z))
for (j in seq_along(tasks)) {
  t <- tasks[j]
  first <- mu_p + residual_sd * first_z[, j]
  second <- mu_p + practice[[t]] + rho[[t]] * (first - mu_p) +
    change_z[, j] * residual_sd * sqrt(1 - rho[[t]]^2)
  retest_patients[[paste0(t, "_1")]] <- round(first)
  retest_patients[[paste0(t, "_2")]] <- round(second)
}
retest_patients$age <- 70
retest_patients$education <- 12
save(retest_controls, file = "data/retest_controls.rda", compress = "xz")
save(retest_patients, file = "data/retest_patients.rda", compress = "xz")
