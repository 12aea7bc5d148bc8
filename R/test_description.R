# A test, described once, and the one runner every entry goes through.
#
# A description says what is tested and how: the control model (from a
# raw sample, summary statistics, or any other source that gives the
# fields of control_model()), the case's score or two scores in the
# model's frame, the method ("bayes", the modified or regression t "t", the
# revised standardized difference test "rsdt") with its prior, the
# alternative, the interval level and the draws. A description of k tasks
# (kind "profile", method "hotelling") is Hotelling's test of the profile
# with the posterior draws of its abnormality (R/profile_test.R), whose
# `judge`, when given, also judges a new control per draw from the
# posterior predictive. run_test() runs it and
# returns the result at the detail asked for: the full result
# (test_result()), or only what a series or a power simulation needs (the
# p-value, its effective number of draws and the point estimate).

test_description <- function(model, score, method, alternative, conf.level = 0.95,
                             nsim = NA_integer_, keep.draws = TRUE, progress = FALSE,
                             prior = NULL, standardized = TRUE, label = NULL,
                             data.name = NULL, covariates = NULL, case = NULL, warn_se = TRUE,
                             kind = NULL, judge = NULL) {
  if (is.null(kind)) kind <- if (model$k == 1L) "deficit" else "difference"
  list(kind = kind, model = model,
       score = score, method = method, prior = prior, standardized = standardized,
       alternative = alternative, conf.level = conf.level, nsim = nsim,
       keep.draws = keep.draws, progress = progress, label = label, data.name = data.name,
       covariates = covariates, case = case, warn_se = warn_se, judge = judge)
}

# The description of a one-task or two-task setup (case_setup()).
describe_setup <- function(setup, method, alternative, run, prior = NULL, data.name = NULL,
                           warn_se = TRUE) {
  test_description(setup$model, setup$case, method, alternative, run$conf.level, run$nsim,
                   run$keep.draws, run$progress, prior, setup$standardized,
                   label = test_label(setup$names, setup$k, setup$standardized),
                   data.name = data.name, covariates = setup$covariates,
                   case = case_summary(setup), warn_se = warn_se)
}

# What a table calls a test: its task, or its two tasks' contrast.
test_label <- function(names, k, standardized = TRUE) {
  if (is.null(names)) names <- if (k == 1L) "task" else default_task_names(2L)
  if (k == 1L) names else sprintf("%s - %s", names[1L], names[2L])
}

# The point estimate of the effect size, from the control model: for one
# task the case's z-score at the controls' (conditional) mean and residual
# SD; for two, see effect_size().
point_effect <- function(test) {
  model <- test$model
  if (test$kind == "deficit") return((test$score - model$centre) / model$sd)
  effect_size(test$score, model, test$standardized)
}

# What the method is called, in the words of print and the sentences.
method_name <- function(test) {
  if (test$kind == "profile") {
    return(sprintf("Hotelling's test of a profile of %d tasks (one case against the controls%s)",
                   test$model$k, if (is.null(test$covariates)) "" else
                     sprintf(", conditional on %s", paste(test$covariates, collapse = " and "))))
  }
  if (test$kind == "deficit") {
    what <- if (isTRUE(test$model$norms)) {
      sprintf("one score against a published regression equation on %s",
              paste(test$covariates, collapse = " and "))
    } else if (is.null(test$covariates)) {
      "one score against the controls"
    } else {
      sprintf("one score against the controls, conditional on %s",
              paste(test$covariates, collapse = " and "))
    }
    if (test$method == "t") {
      return(sprintf("%s for a deficit (%s)",
                     if (is.null(test$covariates)) "Modified t-test" else "Regression t-test", what))
    }
    return(sprintf("Bayesian test for a deficit (%s)", what))
  }
  if (test$method == "rsdt") return("Revised standardized difference test")
  if (test$kind == "between") {
    return(if (test$method == "t") "t-test of two patients' raw-score differences between the tasks" else
      "Bayesian test of two patients' z-score differences between the tasks")
  }
  paste0("Bayesian test for a difference between two scores (",
         if (test$standardized) "z-scores" else "raw scores", ")")
}

# Draws per native call for a test's sampler.
test_chunk <- function(test) {
  if (test$kind == "deficit") proposals_per_chunk else draws_per_chunk(test$model$r, test$prior)
}

# Runs a description: `detail = "result"` the full result, `"p"` only the
# p-value, its effective number of draws (NA for a classical test) and the
# point estimate `effect`, `"p.value"` the same without the Monte Carlo
# error and the effective draws (NA), which a power simulation does not
# read.
run_test <- function(test, detail = "result") {
  if (test$kind == "profile") return(run_profile(test))
  model <- test$model
  effect <- point_effect(test)
  brief <- detail != "result"
  if (test$method == "bayes") {
    prior <- if (is.null(test$prior)) "standard" else test$prior
    sampler <- sampler_for(model, test$score, test$standardized, prior)
    chunk <- test_chunk(test)
    if (brief) {
      pv <- posterior_p(sampler, test$nsim, test$alternative, chunk, error = detail == "p")
      return(list(p.value = pv$p.value, effective = pv$effective, mc.se = pv$mc.se, effect = effect))
    }
    cost <- if (test$kind == "deficit") 1 else proposals_per_draw(model$r, prior)
    long <- test$nsim * cost * seconds_per_proposal > 1
    post <- posterior_summary(sampler, test$nsim, test$alternative, test$conf.level,
                              test$keep.draws, chunk = chunk, progress = test$progress && long,
                              warn_se = test$warn_se)
    return(bayes_result(test, post, effect))
  }
  if (test$method == "t") {
    if (brief) {
      m <- modified_t(test$score, model$centre, model$sd, model$h, model$df, test$alternative)
      return(list(p.value = m$p.value, effective = NA_real_, effect = effect))
    }
    ct <- classical_deficit(test$score, model$centre, model$sd, model$h, model$df,
                            test$alternative, test$conf.level)
    return(t_result(test, ct, effect))
  }
  z <- (test$score - model$centre) / model$sd
  t <- rsdt(z[1L], z[2L], model$r, model$n, test$alternative)
  if (brief) return(list(p.value = t$p.value, effective = NA_real_, effect = t$effect))
  rsdt_test_result(test, t)
}

# The model of task j of a two-task control model, in that task's own
# frame: what a dissociation's deficit tests draw from. Its fields are those
# control_model() gives a one-task description of the same controls.
task_model <- function(model, j) {
  # Two published equations: each task's deficit test uses its own
  # equation exactly (R/norms.R).
  if (!is.null(model$tasks)) return(model$tasks[[j]])
  list(n = model$n, m = model$m, k = 1L, centre = model$centre[j],
       scale = if (is.matrix(model$scale)) model$scale[j, j] else model$scale[j],
       h = model$h, divisor = model$divisor, df = model$df, sd = model$sd[j], r = NA_real_,
       frame = list(origin = model$frame$origin[j], unit = model$frame$unit[j]))
}

# A two-task model with the scale of task j reversed (its scores, expected
# score and correlations negated), so that a difference is taken between
# z-scores that point the same way. Negation is exact, so the draws are
# those of the model fitted to the reversed data.
reversed_model <- function(model, j) {
  model$centre[j] <- -model$centre[j]
  model$scale[1L, 2L] <- -model$scale[1L, 2L]
  model$scale[2L, 1L] <- -model$scale[2L, 1L]
  model$r <- -model$r
  model$frame$origin[j] <- -model$frame$origin[j]
  # Two published equations from different samples: the leverage that
  # bounds the expected difference depends on the sign of r (R/norms.R).
  if (!is.null(model$reversed_h)) {
    h <- model$h
    model$h <- model$reversed_h
    model$divisor <- 1 / sqrt(model$h)
    model$reversed_h <- h
  }
  model
}
