# Builds data/recognition_controls.rda, data/recognition_patients.rda,
# inst/extdata/recognition-controls.csv and inst/extdata/recognition-patients.csv.
#
# Simulated recognition memory for words and for faces, both scored 0 to 50,
# in 24 controls aged 45 to 80 with 8 to 20 years of education, and six
# patients chosen to show each verdict of a dissociation analysis.
#
# The control population: age uniform on the whole years 45 to 80,
# education uniform on the whole years 8 to 20, independent of each other.
# At the population's mean age (62.5) and education (14) the expected scores
# are 38 (words) and 36 (faces); both fall by 0.15 points per year of age and
# rise by 0.4 points per year of education. The residuals are bivariate
# normal, with variances and covariance chosen so that over the whole
# population (covariates included) the scores have SDs 5 and 6 and
# correlation 0.5: residual SDs 4.51 and 5.60, residual correlation 0.41.
# Scores are rounded to whole points; none reaches 0 or 50, so the scale
# clips nothing.
#
# Run from the package root: Rscript data-raw/recognition.R
set.seed(20270314)
n <- 24
ages <- 45:80
educations <- 8:20
slope <- c(age = -0.15, education = 0.4)
centre <- c(age = mean(ages), education = mean(educations))   # 62.5 and 14
popvar <- function(v) mean((v - mean(v))^2)
covariate_var <- slope[["age"]]^2 * popvar(ages) + slope[["education"]]^2 * popvar(educations)
total_sd <- c(words = 5, faces = 6)
total_r <- 0.5
residual <- matrix(c(total_sd[1]^2 - covariate_var,
                     total_r * prod(total_sd) - covariate_var,
                     total_r * prod(total_sd) - covariate_var,
                     total_sd[2]^2 - covariate_var), 2)

age <- sample(ages, n, replace = TRUE)
education <- sample(educations, n, replace = TRUE)
e <- matrix(rnorm(2 * n), n) %*% chol(residual)
expected <- slope[["age"]] * (age - centre[["age"]]) +
  slope[["education"]] * (education - centre[["education"]])
recognition_controls <- data.frame(
  words = round(38 + expected + e[, 1]),
  faces = round(36 + expected + e[, 2]),
  age = as.numeric(age),
  education = as.numeric(education)
)
stopifnot(all(recognition_controls$words > 0 & recognition_controls$words < 50),
          all(recognition_controls$faces > 0 & recognition_controls$faces < 50))

# The patients, against this sample (means 37.8 and 35.6, SDs 5.1 and 5.6,
# r = 0.47; regressed on age and education, residual SDs 4.9 and 4.4):
#   P1  words 3 SDs below the mean, faces a quarter of an SD above it: a
#       classical dissociation.
#   P2  words more than 5 SDs below, faces 2 below: a strong dissociation.
#   P3  faces 2 SDs below, words less than 1 below: a deficit on one task,
#       with a difference between the tasks that is not unusual.
#   P4  both 2.5 SDs below: deficits on both tasks, no unusual difference.
#   P5  both within half an SD of the mean: no deficit.
#   P6  aged 79 with 9 years of education: both about 2 SDs below the mean
#       of these mostly younger and better educated controls, but within
#       about 1 residual SD of controls of the same age and education.
# P1 to P5 are of about the controls' mean age and education, so that
# their verdicts are the same with and without the covariates.
recognition_patients <- data.frame(
  words = c(22, 9, 34, 25, 40, 28),
  faces = c(37, 24, 24, 22, 34, 24),
  age = c(58, 66, 61, 55, 67, 79),
  education = c(14, 12, 13, 15, 16, 9),
  row.names = paste0("P", 1:6)
)

save(recognition_controls, file = "data/recognition_controls.rda", compress = "xz", version = 2)
save(recognition_patients, file = "data/recognition_patients.rda", compress = "xz", version = 2)
utils::write.csv(recognition_controls, "inst/extdata/recognition-controls.csv", row.names = FALSE)
utils::write.csv(data.frame(patient = rownames(recognition_patients), recognition_patients),
                 "inst/extdata/recognition-patients.csv", row.names = FALSE)
