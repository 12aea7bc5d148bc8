# The app's form: its fields' labels and limits, the numbers read from it,
# and a problem with the form tied to the field it is about.

# The form's labels; a message names an input by its label's first words
# (these), which the form shows in bold.
app_labels <- c(
  case1 = "Patient: score on task 1", case2 = "Patient: score on task 2",
  name1 = "Task 1: its name", name2 = "Task 2: its name",
  mean1 = "Control sample: mean on task 1", mean2 = "Control sample: mean on task 2",
  sd1 = "Control sample: standard deviation on task 1",
  sd2 = "Control sample: standard deviation on task 2",
  r = "Control sample: correlation between the tasks", n = "Control sample: number of controls",
  controls_file = "Control sample: a file of their scores",
  controls_text = "Control sample: their scores",
  covariate_names = "Covariates' names", r_matrix = "Control sample: correlation matrix",
  task1 = "Task 1: the column", task2 = "Task 2: the column", tasks = "The battery's tasks",
  covariates = "Covariates", battery_deficit = "A deficit is a score",
  adjust = "Adjustment for many tests",
  method = "Method", deficit1 = "Deficit on task 1", deficit2 = "Deficit on task 2",
  alpha = "Significance level (alpha)", conf_level = "Interval level",
  nsim = "Monte Carlo draws", seed = "Random seed", time_limit = "Time limit of a run",
  patients_file = "Patients", patient_id = "Patient's id", test_date = "Date of testing",
  eq_predictors = "Equation: its predictors", eq_coef1 = "Task 1: its equation's coefficients",
  eq_coef2 = "Task 2: its equation's coefficients",
  eq_sigma1 = "Task 1: its equation's standard error of estimate",
  eq_sigma2 = "Task 2: its equation's standard error of estimate",
  eq_n = "Equation: size of the normative sample",
  eq_cor = "Normative sample: correlations of the predictors",
  eq_r = "Normative sample: correlation of the two tasks' residuals",
  stats_table = "Control sample: the tasks' means and SDs",
  stats_r = "Control sample: the tasks' correlations",
  stats_n = "Control sample: its number of controls"
)

# The limits the form sets on its fields beyond what the tests accept (a
# test takes any alpha in (0, 1); the form, the usual range), enforced by
# the server as by the browser: a value outside them is not run. A run's
# time limit, in seconds, is at most the app's (diff_test_app()'s
# `time_limit`, whose default this is).
app_limits <- list(
  alpha = c(min = 0.001, max = 0.5),
  conf_level = c(min = 0.5, max = 0.999),
  nsim = c(min = 1000, max = 1e7),
  time_limit = c(min = 1, max = 60)
)

# A number from the form: NA when the field is empty. A restored URL gives
# whole numbers as integers: as doubles, the result (its data name
# included) is the console's for the same numbers.
app_number <- function(x) {
  if (is.null(x) || length(x) != 1L || !is.numeric(x) || !is.finite(x)) NA_real_ else as.double(x)
}

# The largest size of a score or statistic typed in the form: beyond it
# (1e300, say) the tests' arithmetic overflows, and no test's scale
# reaches it.
app_max_size <- 1e12

# The problem of a number typed in a field: missing, or too large in size;
# NULL when it is fine.
app_number_problem <- function(value, label, id) {
  if (is.na(value)) return(app_problem(sprintf("%s must be a number.", label), id))
  if (abs(value) > app_max_size) {
    return(app_problem(sprintf("%s must be a number from -%s to %s, not %s.", label,
                               format_number(app_max_size), format_number(app_max_size),
                               format_number(value)), id))
  }
  NULL
}

# A problem with the form: its message, and the input id of the field it is
# about (NULL when it is about no one field), where the page shows it. A
# `prompt` is what a form not yet filled in asks for (a file not yet
# uploaded), shown at its field as a request rather than as a fault.
app_problem <- function(message, field = NULL, prompt = FALSE) {
  structure(class = c("app_problem", "error", "condition"),
            list(message = message, call = NULL, field = field, prompt = prompt))
}

is_problem <- function(x) inherits(x, "error")

# The problem of a field's value outside its limits, or NULL.
app_out_of_limits <- function(id, value, label = app_labels[[id]], limits = app_limits) {
  lim <- limits[[id]]
  if (is.null(lim) || is.na(value) || (value >= lim[["min"]] && value <= lim[["max"]])) return(NULL)
  app_problem(sprintf("%s must be from %s to %s, not %s.", label, format_count(lim[["min"]]),
                      format_count(lim[["max"]]), format_count(value)), id)
}
