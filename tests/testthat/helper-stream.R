# R's random stream around calls that must not draw.

# `expr` fails with `message` (fixed text) and leaves the stream where a
# seed put it: the error comes before any draw.
expect_error_before_draws <- function(expr, message) {
  set.seed(1)
  before <- .Random.seed
  expect_error(expr, message, fixed = TRUE)
  expect_identical(.Random.seed, before)
}

# Runs `code` with no .Random.seed in the global environment, as in a
# session that has not drawn yet; the seed there before is put back after.
without_random_seed <- function(code) {
  had <- exists(".Random.seed", globalenv())
  if (had) {
    saved <- get(".Random.seed", globalenv())
    on.exit(assign(".Random.seed", saved, globalenv()), add = TRUE)
    rm(".Random.seed", envir = globalenv())
  }
  code
}
