# How often the dissociation analysis calls a "classical dissociation" when
# there is none: for a case from the control population itself (true
# z-scores 0 and 0), and for a case with equal true deficits of 3 SD on
# both tasks, whose tasks do not dissociate. For each method, at n = 5, 10
# and 20 controls and a population correlation of 0.5, alpha = 0.05.
#
# Each rate comes from `runs` simulated control samples (the case's scores
# are its true ones), with 5,000 posterior draws per Bayesian test; its
# standard error is sqrt(rate (1 - rate) / runs). Writes
# inst/extdata/dissociation-errors.csv and prints the table quoted in
# ?dissociation. About 20 / W minutes on W workers.
#
#   Rscript data-raw/dissociation-errors.R [RUNS] [WORKERS]
library(kestrium)
args <- as.integer(commandArgs(trailingOnly = TRUE))
runs <- if (length(args) >= 1L && !is.na(args[1L])) args[1L] else 10000L
workers <- if (length(args) >= 2L && !is.na(args[2L])) args[2L] else parallelly::availableCores()
future::plan(future::multisession, workers = workers)

set.seed(20261222)
cells <- expand.grid(n = c(5, 10, 20), case = c("control", "equal deficits"),
                     method = c("bayes", "frequentist"), stringsAsFactors = FALSE)
truth <- list(control = c(0, 0), "equal deficits" = c(-3, -3))
rows <- lapply(seq_len(nrow(cells)), function(k) {
  res <- dissociation_power(truth[[cells$case[k]]], r = 0.5, n = cells$n[k],
                            method = cells$method[k], nsim = runs, draws = 5000,
                            progress = FALSE)
  v <- res$verdicts
  message(sprintf("%s n = %d %s done", cells$method[k], cells$n[k], cells$case[k]))
  cbind(cells[k, ], verdict = v$verdict, rate = v$probability, se = v$mc.se, runs = runs,
        row.names = NULL)
})
out <- do.call(rbind, rows)
utils::write.csv(out, "inst/extdata/dissociation-errors.csv", row.names = FALSE)
classical <- out[out$verdict == "classical dissociation", ]
tab <- with(classical, tapply(sprintf("%.4f (%.4f)", rate, se),
                              list(paste(method, case, sep = ", "), paste("n =", n)), c))
cat("Rate of \"classical dissociation\" (standard error), r = 0.5, alpha = 0.05\n")
print(noquote(tab))
