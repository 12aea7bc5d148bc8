#' Example data: a control sample and a case on two memory tests
#'
#' `memory_controls` is a control sample of 28 adults tested on a verbal and
#' a visual memory test, both scored like T-scores (mean 50, SD 10 in the
#' norm population). `memory_case` is one person's scores on the same tests:
#' well below average on the verbal test, a little above it on the visual
#' one.
#'
#' The data are simulated, not observed: the controls are draws from a
#' bivariate normal population with means 50 and 50, standard deviations 10
#' and 9 and correlation 0.7, rounded to whole points (seed 20261222; the
#' script is `data-raw/memory.R` in the package sources). The sample itself
#' has means 47.29 (verbal) and 48.71 (visual), standard deviations 10.59
#' and 8.51 (divisor \eqn{n - 1}) and correlation 0.642: these, not the
#' population's, are the summary statistics that give the same test as the
#' data.
#'
#' @format `memory_controls`: a data frame with 28 rows and 2 columns,
#'   `verbal` and `visual`. `memory_case`: a named numeric vector of length
#'   2, `verbal` and `visual`.
#' @examples
#' summary(memory_controls)
#' memory_case
#' colMeans(memory_controls)
#' sapply(memory_controls, sd)
#' cor(memory_controls)[1, 2]
#' set.seed(1)
#' bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' @name memory_controls
#' @aliases memory_case
#' @docType data
#' @keywords datasets
"memory_controls"

#' Example data: recognition memory for words and faces, with age and education
#'
#' `recognition_controls` is a control sample of 24 adults aged 45 to 80,
#' tested on recognition memory for words and for faces (each scored from 0
#' to 50), with their age and years of education. In the sample, as on most
#' such tests, older controls and those with less education score lower.
#' [recognition_patients] holds six patients tested on the same tasks.
#'
#' The data are simulated, not observed (seed 20270314; the script is
#' `data-raw/recognition.R` in the package sources). Age is uniform on the
#' whole years 45 to 80 and education on the whole years 8 to 20,
#' independently. At the population's mean age (62.5) and education (14)
#' the expected scores are 38 (words) and 36 (faces); both fall by 0.15
#' points per year of age and rise by 0.4 points per year of education.
#' The residuals are bivariate normal with SDs 4.51 and 5.60 and
#' correlation 0.41, so that over the whole population the scores have
#' means 38 and 36, SDs 5 and 6 and correlation 0.5. Scores are rounded to
#' whole points; none reaches 0 or 50.
#'
#' The sample itself has means 37.83 (words) and 35.62 (faces), SDs 5.10
#' and 5.62 (divisor \eqn{n - 1}) and correlation 0.47; mean age 60.0
#' (SD 9.8) and mean education 13.3 years (SD 3.7). Regressed on age and
#' education, words fall by 0.18 points per year of age and rise by 0.31
#' per year of education (residual SD 4.90); faces fall by 0.34 and rise
#' by 0.54 (residual SD 4.38); the residuals correlate 0.30. The same data
#' are in `system.file("extdata", "recognition-controls.csv", package =
#' "kestrium")`.
#'
#' @format A data frame with 24 rows, one per control, and 4 columns:
#' \describe{
#'   \item{words}{recognition memory for words, 0 to 50.}
#'   \item{faces}{recognition memory for faces, 0 to 50.}
#'   \item{age}{age in whole years.}
#'   \item{education}{years of education.}
#' }
#' @seealso [recognition_patients], [dissociation()], [deficit_test()],
#'   `vignette("dissociations", package = "kestrium")`.
#' @examples
#' summary(recognition_controls)
#' sapply(recognition_controls, sd)
#' cor(recognition_controls)
#' # Both tasks against age and education
#' coef(lm(cbind(words, faces) ~ age + education, data = recognition_controls))
#' set.seed(1)
#' dissociation(recognition_patients["P1", c("words", "faces")],
#'              recognition_controls[c("words", "faces")], nsim = 10000)
#' @docType data
#' @keywords datasets
"recognition_controls"

#' Example data: six patients on recognition memory for words and faces
#'
#' Six patients, `P1` to `P6`, tested on the tasks of
#' [recognition_controls], with their age and years of education. The
#' patients are invented: their scores were chosen against that control
#' sample so that a dissociation analysis shows each of its verdicts:
#' \describe{
#'   \item{P1}{words 3 SDs below the control mean, faces a quarter of an SD
#'     above it: a classical dissociation.}
#'   \item{P2}{words more than 5 SDs below the mean, faces 2 below: a
#'     strong dissociation.}
#'   \item{P3}{faces 2 SDs below the mean, words less than 1 below: a
#'     deficit on one task, with a difference between the tasks that is not
#'     unusual.}
#'   \item{P4}{both tasks 2.5 SDs below the mean: deficits on both tasks,
#'     with no unusual difference.}
#'   \item{P5}{both tasks within half an SD of the mean: no deficit.}
#'   \item{P6}{79 years old with 9 years of education. Both scores are about
#'     2 SDs below the mean of the controls, who are younger and better
#'     educated on average, but within about one residual SD of what
#'     controls of the same age and education score: a deficit on both
#'     tasks that disappears when age and education are taken into
#'     account.}
#' }
#' P1 to P5 are of about the controls' mean age and education, so that their
#' verdicts are the same with and without the covariates. The script is
#' `data-raw/recognition.R` in the package sources; the same data are in
#' `system.file("extdata", "recognition-patients.csv", package =
#' "kestrium")`, with the patients' names in a first column `patient`.
#'
#' @format A data frame with 6 rows, one per patient (row names `P1` to
#'   `P6`), and the 4 columns of [recognition_controls]: `words`, `faces`,
#'   `age` and `education`.
#' @seealso [recognition_controls], [dissociation()],
#'   `vignette("dissociations", package = "kestrium")`.
#' @examples
#' recognition_patients
#' # z-scores against the controls, ignoring age and education
#' ctl <- recognition_controls[c("words", "faces")]
#' z <- t((t(recognition_patients[c("words", "faces")]) - colMeans(ctl)) / sapply(ctl, sd))
#' round(z, 2)
#' # P6, old and with little education, with the covariates
#' set.seed(1)
#' dissociation(recognition_patients["P6", ], recognition_controls,
#'              covariates = c("age", "education"), nsim = 10000)
#' @docType data
#' @keywords datasets
"recognition_patients"

#' Example data: two published regression equations from one normative sample
#'
#' `naming_norms` and `recall_norms` are regression norms as a norms paper
#' prints them (see [norms_equation()]): for picture naming (0 to 60) and
#' for word-list recall (0 to 40), the expected score from age and years
#' of education, the standard error of estimate, the size of the
#' normative sample and the means, SDs and correlation of the predictors.
#' Both were fitted to the same normative sample, so they share `n` and
#' the predictors' statistics, and a dissociation analysis against the two
#' is exactly that of the sample.
#'
#' The equations are simulated, not published (seed 20270402; the script
#' is `data-raw/norms.R` in the package sources). A normative sample of 120
#' adults aged 50 to 90 (uniform, whole years), with 6 to 20 years of
#' education (fewer the older they are), was drawn from a population in
#' which naming is \eqn{50 - 0.25} age \eqn{+ 0.6} education and recall
#' \eqn{36 - 0.3} age \eqn{+ 0.5} education, with residual SDs 4 and 4.5
#' correlated 0.35, scores rounded to whole points. Fitted by [lm()] and
#' rounded as a paper prints them (coefficients to 3 decimals, the rest to
#' 2):
#' \preformatted{
#' naming = 53.196 - 0.292 age + 0.598 education, standard error of estimate 3.51
#' recall = 37.126 - 0.351 age + 0.701 education, standard error of estimate 4.40
#' n = 120; age mean 68.95, SD 11.75; education mean 14.72, SD 3.03; r = -0.23
#' }
#' In the sample the two tasks' scores correlate 0.71 and their residuals
#' 0.305; from the tasks' correlation as a paper would print it, 0.71,
#' [norms_residual_cor()] gives 0.30.
#'
#' @format Objects of class `"norms_equation"` (see [norms_equation()]),
#'   with the tasks `"naming"` and `"recall"`.
#' @seealso [norms_equation()], [deficit_test()], [dissociation()],
#'   `vignette("dissociations", package = "kestrium")`.
#' @examples
#' naming_norms
#' recall_norms
#' norms_residual_cor(naming_norms, recall_norms, r = 0.71)
#' # A patient of 84 with 9 years of education
#' patient <- c(naming = 24, recall = 14, age = 84, education = 9)
#' deficit_test(patient[c("naming", "age", "education")], naming_norms, method = "t")
#' set.seed(1)
#' dissociation(patient, list(naming = naming_norms, recall = recall_norms), r = 0.30,
#'              nsim = 10000)
#' @name naming_norms
#' @aliases recall_norms
#' @docType data
#' @keywords datasets
"naming_norms"
#' Example data: a battery of 8 tasks, with age and education
#'
#' `battery_controls` is a control sample of 30 adults aged 50 to 80, tested
#' on a battery of eight tasks, each scored like a T-score (mean 50 and SD
#' 10 in a norm population; a lower score is worse): `naming`, `fluency`,
#' `digit_span`, `story_recall`, `figure_recall`, `copy`, `matrices` and
#' `cancellation`, with their `age` and years of `education`.
#' `battery_patients` holds five patients with known profiles on the same
#' battery.
#'
#' The data are simulated, not observed (seed 20270611; the script is
#' `data-raw/battery.R` in the package sources). In the control population
#' each task's expected score is 50 at age 65 with 14 years of education,
#' falls by 0.25 points per year of age and rises by 0.6 per year of
#' education; the residuals have SD 8 and correlation 0.4 between any two
#' tasks, 0.6 between the two memory tasks (`story_recall`,
#' `figure_recall`) and between the two speed tasks (`fluency`,
#' `cancellation`). Scores are rounded to whole points.
#'
#' The patients' true profiles, in residual SDs from the expected scores at
#' their own age and education:
#' \describe{
#'   \item{P1}{within half an SD on every task: an ordinary profile.}
#'   \item{P2}{3 SDs below on the two memory tasks, near the mean
#'     elsewhere: two deficits, memory dissociating from the rest.}
#'   \item{P3}{2 SDs above on naming, digit span and matrices and 1.4
#'     below on fluency, copy and cancellation: no score far enough below
#'     for a deficit, but a pattern that healthy people, whose tasks rise
#'     and fall together, seldom show.}
#'   \item{P4}{2 SDs below on every task: several deficits, the profile
#'     lowered as a whole.}
#'   \item{P5}{aged 80 with 8 years of education, about 1 SD below the
#'     expected scores for that age and education: deficits against the
#'     controls as a whole, none once age and education are allowed for.}
#' }
#' The same data are in `system.file("extdata", "battery-controls.csv",
#' package = "kestrium")` and `"battery-patients.csv"` (the patients' names
#' in a first column `patient`).
#'
#' @format `battery_controls`: a data frame with 30 rows and 10 columns, the
#'   eight tasks then `age` and `education`. `battery_patients`: a data
#'   frame with 5 rows (row names `P1` to `P5`) and the same 10 columns.
#' @seealso [battery()], [profile_test()],
#'   `vignette("battery", package = "kestrium")`.
#' @examples
#' round(sapply(battery_controls, mean), 1)
#' battery_patients
#' set.seed(1)
#' profile_test(battery_patients["P3", 1:8], battery_controls[1:8], nsim = 5000)
#' @name battery_controls
#' @aliases battery_patients
#' @docType data
#' @keywords datasets
"battery_controls"

#' Controls and patients seen twice: retest scores on three tasks
#'
#' `retest_controls` holds 30 adults (those of [battery_controls]) tested
#' twice, a year apart, on three of the battery's tasks, `naming`,
#' `story_recall` and `copy`, each in a column per time (`naming_1`,
#' `naming_2`, ...), with their `age` and years of `education`.
#' `retest_patients` holds three patients seen twice, aged 70 with 12
#' years of education.
#'
#' The data are simulated, not observed (seed 20270705; the script is
#' `data-raw/change-retest.R` in the package sources). The first scores
#' are the battery controls'; a task's second score is its expected score
#' at the person's age and education plus a practice effect (1 point on
#' naming, 3 on story_recall, 0.5 on copy) plus rho times the first
#' score's residual, with test-retest residual correlations 0.8, 0.6 and
#' 0.7, and a residual of SD 8 sqrt(1 - rho^2). The patients:
#' \describe{
#'   \item{R1}{no change beyond a healthy one on any task.}
#'   \item{R2}{a decline of 3 residual SDs on story_recall.}
#'   \item{R3}{first scores 1.5 SDs above the expected ones and second
#'     scores where healthy people with those first scores land: the
#'     simple difference shows a decline that regression to the mean
#'     accounts for.}
#' }
#' @format `retest_controls`: a data frame with 30 rows and 8 columns.
#'   `retest_patients`: a data frame with 3 rows (row names `R1` to `R3`)
#'   and the same 8 columns.
#' @seealso [change_test()].
#' @examples
#' retest_patients
#' set.seed(1)
#' change_test(retest_patients["R2", ], retest_controls, method = "t")
#' @name retest_controls
#' @aliases retest_patients
#' @docType data
#' @keywords datasets
"retest_controls"
