# The one simulation engine: elements run on the future framework, each
# with its own random-number stream (the L'Ecuyer-CMRG streams that
# future.apply's future.seed = TRUE makes, so that the same set.seed() gives
# the same results under any plan and with any number of workers), the
# chunking of elements into futures a separate parameter (`scheduling`,
# futures per worker) that changes no result, and progress through
# progressr (`step`, a progressor told of each finished element, by
# `amount(element)`).
#
# Under the sequential plan the elements run in this process, each on its
# stream, without the futures around them: a future's own setting up costs
# more than a small study's simulations. Elsewhere the streams are handed to
# future_lapply(), so that both ways draw the same numbers.
#
# By default the function carries what it needs in its own environment
# (the caller's frame, whose parents are the package namespace), so the
# futures need no search for globals, which would cost more than the
# simulations of a small study; a script whose function uses its own
# globals says `globals = TRUE`.
run_elements <- function(elements, fun, step = NULL, scheduling = 1,
                         amount = function(element) 1L, globals = FALSE) {
  run <- function(element) {
    res <- fun(element)
    if (!is.null(step)) step(amount = amount(element))
    res
  }
  local <- inherits(future::plan(), "sequential")
  seeds <- element_streams(length(elements), advance = if (local) 2L else 1L)
  if (local) return(on_streams(elements, run, seeds))
  future.apply::future_lapply(elements, run, future.seed = seeds,
                              future.scheduling = scheduling, future.packages = "kestrium",
                              future.globals = globals)
}

# The streams of `count` elements as future.seed = TRUE makes them: from the
# session's L'Ecuyer-CMRG state (taken from the session's own generator,
# whose kind is left as it was, when that is another), element i's stream is
# the first substream of the i-th stream. The session's stream then moves on
# by `advance` draws, as future_lapply() moves it by two with future.seed =
# TRUE and by one when given the streams.
element_streams <- function(count, advance) {
  env <- globalenv()
  before <- env$.Random.seed
  if (is_lecuyer_state(before)) {
    seed <- before
  } else {
    RNGkind("L'Ecuyer-CMRG")
    seed <- env$.Random.seed
    if (is.null(before)) rm(".Random.seed", envir = env) else env$.Random.seed <- before
  }
  for (i in seq_len(advance)) sample.int(1L)
  streams <- vector("list", count)
  for (i in seq_len(count)) {
    streams[[i]] <- parallel::nextRNGSubStream(seed)
    seed <- parallel::nextRNGStream(seed)
  }
  streams
}

is_lecuyer_state <- function(seed) {
  is.integer(seed) && length(seed) == 7L && seed[1L] %% 10000L == 407L
}

# fun(element) for each element on its own stream, in this process; the
# session's generator (its state and kind) is put back afterwards, also
# when an element fails.
on_streams <- function(elements, fun, seeds) {
  env <- globalenv()
  saved <- env$.Random.seed
  kinds <- RNGkind()
  on.exit({
    RNGkind(kinds[1L], kinds[2L], kinds[3L])
    if (is.null(saved)) rm(".Random.seed", envir = env) else env$.Random.seed <- saved
  })
  out <- vector("list", length(elements))
  for (i in seq_along(elements)) {
    env$.Random.seed <- seeds[[i]]
    out[[i]] <- fun(elements[[i]])
  }
  names(out) <- names(elements)
  out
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
