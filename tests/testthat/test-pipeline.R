# The analyses on the one pipeline: the battery's reading of its tasks,
# its tests below the profile's size, the deficit directions, the one
# series runner, and the Monte Carlo check of every draw-based decision.

tasks <- names(battery_controls)[1:8]
ctl <- battery_controls[tasks]
p2 <- battery_patients["P2", tasks]

test_that("a battery takes no column as a task without saying so", {
  # Without `covariates`, age and education are shared numeric columns:
  # tested as tasks, but named in a warning with the argument to use.
  expect_warning(res <- battery(battery_patients["P2", ], battery_controls, method = "frequentist",
                                nsim = 500),
                 "age, education, which look like a covariate.*covariates = c\\(\"age\", \"education\"\\)")
  expect_identical(names(res$tests), names(battery_controls))
  # A column of distinct whole numbers among the controls is an id's look.
  ids <- cbind(ctl[1:4], code = seq_len(nrow(ctl)) + 100)
  case <- c(unlist(p2[1:4]), code = 7)
  w <- capture_warnings(battery(case, ids, method = "frequentist", nsim = 500))
  expect_match(w, "code, which looks like a covariate or an id", all = FALSE)
  # Named as covariates, or picked by `tasks`, nothing is warned of.
  quiet <- function(w) expect_false(any(grepl("look", w)))
  quiet(capture_warnings(battery(battery_patients["P2", ], battery_controls, method = "frequentist",
                                 covariates = c("age", "education"), nsim = 500)))
  quiet(capture_warnings(battery(battery_patients["P2", ], battery_controls, method = "frequentist",
                                 tasks = tasks[1:3], nsim = 500)))
  quiet(capture_warnings(battery(p2, ctl[1:6, ], method = "frequentist", nsim = 500)))
})

test_that("with fewer controls than the profile needs, the tasks and pairs are still tested", {
  set.seed(1)
  small <- battery(p2, ctl[1:6, ], method = "frequentist", nsim = 500)
  expect_null(small$profile)
  expect_true(is.na(small$at_least))
  expect_match(small$note, "profile test needs more than 9 controls", all = FALSE)
  expect_length(small$p.values, 8L)
  expect_identical(nrow(small$pairs), 28L)
  # Each task's test is the modified t-test on its own six controls.
  t1 <- deficit_test(p2[["naming"]], ctl$naming[1:6], method = "t")
  expect_equal(unname(small$p.values[["naming"]]), t1$p.value)
  expect_error_before_draws(battery(p2, ctl[1:2, ], method = "frequentist"), "at least 3")
})

test_that("deficit may name only the exceptions", {
  set.seed(5)
  a <- suppressWarnings(battery(p2, ctl, deficit = c(copy = "higher"), method = "frequentist",
                               nsim = 500))
  full <- stats::setNames(rep("lower", 8), tasks)
  full[["copy"]] <- "higher"
  set.seed(5)
  b <- suppressWarnings(battery(p2, ctl, deficit = full, method = "frequentist", nsim = 500))
  expect_identical(a$p.values, b$p.values)
  expect_identical(a$deficit, b$deficit)
  set.seed(5)
  d <- dissociation(memory_case, memory_controls, deficit = c(visual = "higher"), nsim = 500)
  set.seed(5)
  e <- dissociation(memory_case, memory_controls, deficit = c("lower", "higher"), nsim = 500)
  expect_identical(d$p.values, e$p.values)
})

test_that("na.rm drops incomplete controls in a battery", {
  holes <- ctl
  holes$naming[2] <- NA
  expect_error_before_draws(battery(p2, holes, method = "frequentist"), "na.rm = TRUE")
  set.seed(3)
  a <- battery(p2, holes, method = "frequentist", na.rm = TRUE, nsim = 500)
  set.seed(3)
  b <- battery(p2, ctl[-2, ], method = "frequentist", nsim = 500)
  expect_identical(a$p.values, b$p.values)
  expect_identical(a$at_least, b$at_least)
})

test_that("a battery warns of a score far outside the controls and of covariates out of range", {
  far <- p2
  far$naming <- 1000
  expect_warning(battery(far, ctl, method = "frequentist", nsim = 500), "naming .* control SDs")
  old <- battery_patients["P2", ]
  old$age <- 95
  w <- capture_warnings(battery(old, battery_controls, covariates = c("age", "education"),
                                method = "frequentist", nsim = 500))
  expect_match(w, "age \\(95\\) lies outside", all = FALSE)
})

test_that("one series runner: ids, missing scores, the package's own file, refusals first", {
  file <- utils::read.csv(system.file("extdata", "battery-patients.csv", package = "kestrium"))
  set.seed(8)
  s <- battery(file, battery_controls, covariates = c("age", "education"),
               method = "frequentist", nsim = 500)
  expect_identical(rownames(s), file$patient)
  # One patient of the file: the one row, its id column set aside.
  set.seed(8)
  one <- battery(file[2, ], battery_controls, covariates = c("age", "education"),
                 method = "frequentist", nsim = 500)
  expect_s3_class(one, "battery")
  # A patient with a missing score gets a row of NAs and the reason; the
  # others are as in the complete series (each has its own stream).
  holes <- file
  holes$naming[3] <- NA
  set.seed(8)
  h <- battery(holes, battery_controls, covariates = c("age", "education"),
               method = "frequentist", nsim = 500)
  expect_true(all(is.na(unlist(h[3, ]))))
  expect_identical(attr(h, "reasons")[["P3"]], "missing naming")
  expect_identical(h[-3, ], s[-3, ], ignore_attr = TRUE)
  same <- file
  same$patient[4] <- "P2"
  expect_error_before_draws(battery(same, battery_controls, covariates = c("age", "education")),
                            "ids must be distinct: P2 is in rows 2, 4")
  expect_error_before_draws(
    dissociation(same[c("patient", "naming", "fluency")], battery_controls[1:2], nsim = 500),
    "ids must be distinct")
  text <- file
  text$naming <- factor(text$naming)
  expect_error_before_draws(battery(text, battery_controls, tasks = tasks),
                            "naming is not numbers but factor")
})

test_that("a decision that the draws cannot settle is warned of", {
  # One draw: a verdict from it is no verdict.
  set.seed(1)
  w <- capture_warnings(dissociation(c(words = 22, faces = 37), recognition_controls[1:2],
                                     nsim = 1))
  expect_match(w, "With nsim = 1", all = FALSE)
  expect_match(w, "Monte Carlo error of alpha", all = FALSE)
  set.seed(1)
  expect_match(capture_warnings(battery(p2, ctl, nsim = 2)), "Monte Carlo error of alpha",
               all = FALSE)
  # No hit among the draws: an upper bound, not a standard error of 0.
  share <- asNamespace("kestrium")$draw_share(0, 4000)
  expect_identical(share$estimate, 0)
  expect_true(is.na(share$se))
  expect_equal(share$upper, 1 - 0.05^(1 / 4000))
  expect_equal(share$upper, 3 / 4000, tolerance = 0.01)
  hit <- asNamespace("kestrium")$draw_share(40, 4000)
  expect_equal(hit$se, sqrt(0.01 * 0.99 / 4000))
  expect_true(is.na(hit$upper))
  # Far from alpha, many draws: nothing to say.
  set.seed(1)
  expect_no_warning(dissociation(memory_case, memory_controls, nsim = 20000))
})

test_that("the settings are kept as codes, and draws can be left out of a dissociation", {
  set.seed(4)
  res <- dissociation(unlist(recognition_patients["P2", ]), recognition_controls,
                      covariates = c("age", "education"), method = "frequentist", nsim = 2000,
                      keep.draws = FALSE)
  expect_identical(res$settings$method, "frequentist")
  expect_true(res$settings$drawn)
  expect_equal(res$settings$nsim, 2000)
  expect_match(res$method, "the Bayesian difference test")
  expect_null(res$tests$difference$draws)
  set.seed(4)
  kept <- dissociation(unlist(recognition_patients["P2", ]), recognition_controls,
                       covariates = c("age", "education"), method = "frequentist", nsim = 2000)
  expect_identical(res$p.values, kept$p.values)
  expect_false(dissociation(memory_case, memory_controls, method = "frequentist")$settings$drawn)
})

test_that("profile_test() warns of a score far outside the controls", {
  far <- p2
  far$naming <- 1000
  w <- capture_warnings(profile_test(far, ctl, nsim = 500))
  expect_match(w, "naming .* control SDs", all = FALSE)
})

test_that("one rule tells a first column of ids, in the console and in the app", {
  ns <- asNamespace("kestrium")
  cases <- list(
    list("patient", c(1, 2, 3), TRUE), list("id", c(4, 5, 6), TRUE),
    list("who", c("a", "b", "c"), TRUE), list("naming", c(40, 41, 39), FALSE),
    list("words", c("a", "b"), FALSE)
  )
  for (x in cases) {
    expect_identical(ns$id_column(x[[1]], x[[2]], used = "words"), x[[3]], label = x[[1]])
  }
  numbered <- data.frame(id = 101:103, words = c(22, 30, 35), faces = c(37, 36, 20))
  set.seed(1)
  s <- dissociation(numbered, recognition_controls[1:2], method = "frequentist")
  expect_identical(rownames(s), c("101", "102", "103"))
})

test_that("one row of the package's patient files is one patient, its id column set aside", {
  file <- utils::read.csv(system.file("extdata", "recognition-patients.csv", package = "kestrium"))
  set.seed(3)
  a <- dissociation(file[1, ], recognition_controls, covariates = c("age", "education"),
                    nsim = 2000, progress = FALSE)
  set.seed(3)
  b <- dissociation(unlist(file[1, -1]), recognition_controls, covariates = c("age", "education"),
                    nsim = 2000, progress = FALSE)
  expect_identical(a$p.values, b$p.values)
})

test_that("a battery against published equations: each task its equation, the profile when shared", {
  third <- naming_norms
  third$task <- "fluency"
  third$intercept <- third$intercept - 10
  eqs <- list(naming = naming_norms, recall = recall_norms, fluency = third)
  r <- matrix(c(1, 0.4, 0.3, 0.4, 1, 0.5, 0.3, 0.5, 1), 3L,
              dimnames = list(names(eqs), names(eqs)))
  case <- c(naming = 30, recall = 30, fluency = 38, age = 72, education = 12)
  set.seed(11)
  b <- battery(case, eqs, r = r, nsim = 2000, progress = FALSE)
  set.seed(11)
  one <- deficit_test(case[c("naming", "age", "education")], naming_norms, nsim = 2000)
  expect_identical(b$p.values[["naming"]], one$p.value)
  expect_false(is.null(b$profile))
  expect_match(b$data.name, "published regression equations for 3 tasks")
  # The pair's difference test is that of the two equations in dissociation().
  set.seed(5)
  b2 <- battery(case[c("naming", "recall", "age", "education")], eqs[1:2], r = r[1:2, 1:2],
                method = "frequentist", nsim = 2000, progress = FALSE)
  set.seed(5)
  d <- suppressWarnings(dissociation(case[c("naming", "recall", "age", "education")], eqs[1:2],
                                     r = 0.4, method = "frequentist", nsim = 2000, progress = FALSE))
  expect_identical(b2$pairs$p.value, unname(d$p.values[["difference"]]))
  # Equations from other samples: no joint model, so no profile.
  third$n <- 60L
  third$df <- 57L
  eqs$fluency <- third
  set.seed(11)
  w <- capture_warnings(apart <- battery(case, eqs, r = r, method = "frequentist", nsim = 500,
                                         progress = FALSE))
  expect_null(apart$profile)
  expect_match(apart$note, "do not share one normative sample", all = FALSE)
  expect_error_before_draws(battery(case, eqs, nsim = 500), "`r` must be")
})

test_that("a case shaped as the reading's is read as read_case() reads it", {
  ns <- asNamespace("kestrium")
  ctl <- recognition_controls[c("words", "faces")]
  reading <- ns$case_setup(c(words = 30, faces = 31), ctl, NULL, NULL, NULL, NULL, 2L)$reading
  with_covariates <- ns$case_setup(unlist(recognition_patients["P6", ]), recognition_controls,
                                   NULL, NULL, NULL, NULL, 2L, c("age", "education"))$reading
  cases <- list(
    list(case = c(words = 22, faces = 37), reading = reading, read = TRUE),
    list(case = c(words = -1e300, faces = 0), reading = reading, read = TRUE),
    list(case = c(faces = 37, words = 22), reading = reading, read = FALSE),
    list(case = c(words = 22L, faces = 37L), reading = reading, read = FALSE),
    list(case = c(words = 22, faces = Inf), reading = reading, read = FALSE),
    list(case = c(words = 22, faces = NaN), reading = reading, read = FALSE),
    list(case = c(22, 37), reading = reading, read = FALSE),
    list(case = c(words = 22, faces = 37, age = 50), reading = reading, read = FALSE),
    list(case = structure(c(words = 22, faces = 37), extra = 1), reading = reading, read = FALSE),
    list(case = matrix(c(22, 37), 1L, dimnames = list(NULL, c("words", "faces"))),
         reading = reading, read = FALSE),
    list(case = c(words = 22, faces = 37), reading = NULL, read = FALSE),
    list(case = c(words = 22, faces = 37), reading = with_covariates, read = FALSE)
  )
  for (k in cases) {
    label <- deparse(k$case)
    fast <- ns$read_as_before(k$case, k$reading, 2L)
    expect_identical(!is.null(fast), k$read, label = label)
    if (k$read) expect_identical(fast, ns$read_case(k$case, 2L), label = label)
  }
})

test_that("a name is headed as ids are exactly where the header's pattern says so", {
  ns <- asNamespace("kestrium")
  names <- c("x", "X", "xs", "id", "ID", "Ids", "idss", "patient_id", "PATIENT_IDS", "_id",
             "patient", "Patients", "case", "CASES", "name", "code", "subject", "participant",
             "participants", "a", "age", "words", "idx", "id ", " id", "id\n", "a\nb_id", "",
             "123", "pid", "pat", "cod", "subjects2", "na\u00efve", "caf\u00e9s", "x\u00e9",
             "\u017f", "\u0130d", "id\u017f", NA)
  for (n in names) {
    expect_identical(ns$id_name(n), grepl(ns$id_header, n, ignore.case = TRUE), label = n)
  }
})
