# Builds data/battery_controls.rda, data/battery_patients.rda,
# inst/extdata/battery-controls.csv and inst/extdata/battery-patients.csv.
#
# A simulated battery of 8 tasks, each scored like a T-score (mean 50, SD
# 10 in the norm population; a lower score is worse), in 30 controls aged
# 50 to 80 with 8 to 20 years of education, and five patients with known
# profiles.
#
# The control population: age uniform on the whole years 50 to 80,
# education uniform on the whole years 8 to 20, independent. Each task's
# expected score is 50 at age 65 and 14 years of education, falls by 0.25
# points per year of age and rises by 0.6 per year of education. The
# residuals are normal with SD 8 and a correlation of 0.4 between any two
# tasks, 0.6 within the two memory tasks (story_recall, figure_recall) and
# within the two speed tasks (fluency, cancellation). Scores are rounded to
# whole points.
#
# Run from the package root: Rscript data-raw/battery.R
set.seed(20270611)
n <- 30
tasks <- c("naming", "fluency", "digit_span", "story_recall", "figure_recall", "copy",
           "matrices", "cancellation")
k <- length(tasks)
R <- matrix(0.4, k, k, dimnames = list(tasks, tasks))
R["story_recall", "figure_recall"] <- R["figure_recall", "story_recall"] <- 0.6
R["fluency", "cancellation"] <- R["cancellation", "fluency"] <- 0.6
diag(R) <- 1
residual_sd <- 8
slope <- c(age = -0.25, education = 0.6)
centre <- c(age = 65, education = 14)

age <- sample(50:80, n, replace = TRUE)
education <- sample(8:20, n, replace = TRUE)
expected <- 50 + slope[["age"]] * (age - centre[["age"]]) +
  slope[["education"]] * (education - centre[["education"]])
e <- matrix(rnorm(k * n), n) %*% chol(residual_sd^2 * R)
scores <- round(expected + e)
colnames(scores) <- tasks
battery_controls <- data.frame(scores, age = as.numeric(age), education = as.numeric(education))

# The patients' true profiles, in residual SDs from the population's
# expected scores at their own age and education (rounded to whole points):
#   P1  within half an SD on every task: no deficit, an ordinary profile.
#   P2  3 SDs below on the two memory tasks, at the mean elsewhere: two
#       deficits, memory dissociating from the other tasks.
#   P3  2 SDs above on naming, digit span and matrices and 1.4 below on
#       fluency, copy and cancellation: no task far enough below for a
#       deficit, but a profile that healthy people, whose tasks rise and
#       fall together, seldom show (Hotelling's p = 0.03 against this
#       sample).
#   P4  2 SDs below on every task: several deficits, a profile lowered as
#       a whole.
#   P5  aged 80 with 8 years of education, about 1 SD below the
#       population's expected scores for that age and education: four
#       deficits against the controls as a whole, none against controls of
#       their age and education.
profiles <- rbind(
  P1 = c(0.3, -0.4, 0.2, -0.3, 0.1, 0.4, -0.2, 0),
  P2 = c(0.2, 0, -0.3, -3, -3, 0.3, 0, -0.2),
  P3 = c(2, -1.4, 2, 0, 0, -1.4, 2, -1.4),
  P4 = rep(-2, k),
  P5 = c(-1.2, -0.9, -1, -1.3, -0.8, -1.1, -0.9, -1)
)
patient_age <- c(P1 = 63, P2 = 58, P3 = 66, P4 = 70, P5 = 80)
patient_education <- c(P1 = 15, P2 = 13, P3 = 12, P4 = 14, P5 = 8)
patient_expected <- 50 + slope[["age"]] * (patient_age - centre[["age"]]) +
  slope[["education"]] * (patient_education - centre[["education"]])
patient_scores <- round(patient_expected + residual_sd * profiles)
colnames(patient_scores) <- tasks
battery_patients <- data.frame(patient_scores, age = as.numeric(patient_age),
                               education = as.numeric(patient_education))

save(battery_controls, file = "data/battery_controls.rda", compress = "xz", version = 2)
save(battery_patients, file = "data/battery_patients.rda", compress = "xz", version = 2)
utils::write.csv(battery_controls, "inst/extdata/battery-controls.csv", row.names = FALSE)
utils::write.csv(data.frame(patient = rownames(battery_patients), battery_patients),
                 "inst/extdata/battery-patients.csv", row.names = FALSE)
