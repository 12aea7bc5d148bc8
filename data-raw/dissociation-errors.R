# How often the dissociation analysis calls a "classical dissociation" when
# there is none: for a case from the control population itself (its true
# scores drawn from the population, as the controls' are), and for a case
# with equal true deficits of 3 SD on both tasks, whose tasks do not
# dissociate. For each method, at n = 5, 10 and 20 controls and a
# population correlation of 0.5, alpha = 0.05. The five verdicts' rates are
# all kept.
#
# Each rate comes from `runs` simulated data sets, with 5,000 posterior
# draws per Bayesian test; its standard error is sqrt(rate (1 - rate) /
# runs). The data sets run as dissociation_power() runs them, on the future
# framework, each group with its own stream. Writes
# inst/extdata/dissociation-errors.csv and prints the table quoted in
# ?dissociation. About 15 / W minutes on W workers.
#
#   Rscript data-raw/dissociation-errors.R [RUNS] [WORKERS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 10000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else parallelly::availableCores()
future::plan(future::multisession, workers = workers)
ns <- asNamespace("kestrium")

r <- 0.5
factor <- chol(matrix(c(1, r, r, 1), 2))
draws <- 5000
set.seed(20261222)
cells <- expand.grid(n = c(5, 10, 20), case = c("from the controls", "equal deficits of 3 SD"),
                     method = c("bayes", "frequentist"), stringsAsFactors = FALSE)
rows <- lapply(seq_len(nrow(cells)), function(k) {
  n <- cells$n[k]
  method <- cells$method[k]
  random_case <- cells$case[k] == "from the controls"
  # The futures carry this frame with the function, not the script's
  # globals: everything the simulation needs is copied here.
  chol_factor <- factor
  posterior_draws <- draws
  simulate <- ns$simulated_dissociation
  settings <- ns$dissociation_settings(method, "lower", 0.05, "matching", 0.95, posterior_draws,
                                       FALSE)
  p <- ns$simulate_on_future(runs, function(i) {
    case <- if (random_case) drop(stats::rnorm(2) %*% chol_factor) else c(-3, -3)
    simulate(chol_factor, case, n, settings)
  }, double(3), NULL)
  outcome <- factor(vapply(seq_len(runs), function(i) {
    if (anyNA(p[i, ])) NA_character_ else ns$dissociation_verdict(p[i, 1:2], p[i, 3], 0.05)
  }, ""), levels = ns$verdicts)
  rate <- as.vector(table(outcome)) / runs
  message(sprintf("%s n = %d %s done", method, n, cells$case[k]))
  data.frame(cells[k, ], verdict = ns$verdicts, rate = rate, se = sqrt(rate * (1 - rate) / runs),
             runs = runs, draws = if (method == "bayes") draws else NA, r = r, row.names = NULL)
})
out <- do.call(rbind, rows)
utils::write.csv(out, "inst/extdata/dissociation-errors.csv", row.names = FALSE)
classical <- out[out$verdict == "classical dissociation", ]
tab <- with(classical, tapply(sprintf("%.4f (%.4f)", rate, se),
                              list(paste(method, case, sep = ", "), sprintf("n = %2d", n)), c))
cat("Rate of \"classical dissociation\" (standard error), r = 0.5, alpha = 0.05\n")
print(noquote(tab))
