# The one simulation engine: elements run on the future framework, each
# with its own random-number stream (future.apply's future.seed = TRUE, so
# that the same set.seed() gives the same results under any plan and with
# any number of workers), the chunking of elements into futures a separate
# parameter (`scheduling`, futures per worker) that changes no result, and
# progress through progressr (`step`, a progressor told of each finished
# element, by `amount(element)`).
#
# By default the function carries what it needs in its own environment
# (the caller's frame, whose parents are the package namespace), so the
# futures need no search for globals, which would cost more than the
# simulations of a small study; a script whose function uses its own
# globals says `globals = TRUE`.
run_elements <- function(elements, fun, step = NULL, scheduling = 1,
                         amount = function(element) 1L, globals = FALSE) {
  future.apply::future_lapply(elements, function(element) {
    res <- fun(element)
    if (!is.null(step)) step(amount = amount(element))
    res
  }, future.seed = TRUE, future.scheduling = scheduling, future.packages = "kestrium",
  future.globals = globals)
}

# Runs `simulate(i)` for the data sets i = 1, ..., nsim, each returning a
# vector like `value`; returns the results in simulation order (a vector,
# or a matrix of one row per data set).
#
# The elements are groups of data sets: at most 100 groups whose size
# depends on nsim alone, each with its own stream and running its data sets
# in turn, so that seeds, progress signals and the futures' own overhead
# stay few; two futures per worker carry the groups.
simulate_on_future <- function(nsim, simulate, value, step = NULL) {
  groups <- split(seq_len(nsim), ceiling(seq_len(nsim) / ceiling(nsim / 100)))
  out <- run_elements(groups, function(group) vapply(group, simulate, value), step,
                      scheduling = 2, amount = length)
  if (length(value) == 1L) return(unlist(out, use.names = FALSE))
  t(do.call(cbind, unname(out)))
}

with_optional_progress <- function(progress, expr) {
  if (progress) progressr::with_progress(expr) else expr
}
