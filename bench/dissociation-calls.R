# The two sides of the dissociation() benchmark: a whole call of one patient
# (reading the data, the plan, the draws with their summaries, the verdict
# and the result), and the native calls that make the same draws in the
# same chunks. 2 x 10^5 draws per test, the example data, the default
# (Bayesian) tests.
dissociation_calls <- function(nsim = 200000L) {
  ns <- asNamespace("kestrium")
  case <- memory_case
  controls <- memory_controls
  settings <- ns$dissociation_settings("bayes", "lower", 0.05, NULL, 0.95, nsim, FALSE)
  setup <- ns$dissociation_setup(case, controls, NULL, NULL, NULL, NULL, NULL, settings)
  plan <- ns$dissociation_plan(setup, settings)
  samplers <- lapply(plan$tests, function(t) {
    list(sampler = ns$sampler_for(t$model, t$score, t$standardized,
                                  if (is.null(t$prior)) "standard" else t$prior),
         chunk = as.integer(ns$test_chunk(t)))
  })
  list(
    whole = function() dissociation(case, controls, nsim = nsim, progress = FALSE),
    native = function() {
      for (s in samplers) {
        left <- nsim
        while (left > 0L) {
          size <- min(s$chunk, left)
          ns$native_call(s$sampler, size)
          left <- left - size
        }
      }
    }
  )
}
