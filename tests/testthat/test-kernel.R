kernel <- function(op, ...) {
  args <- lapply(list(...), as.double)
  do.call(.C, c(list(op), args, list(out = double(4), PACKAGE = "kestrium")))$out
}

test_that("the 2x2 operations agree with solve, t, %*% and chol", {
  a <- matrix(c(2.5, -0.7, 0.4, 1.3), 2)
  b <- matrix(c(-1.1, 0.6, 2.2, 0.35), 2)
  spd <- crossprod(a)
  expect_equal(kernel("inverse", a), c(solve(a)), tolerance = 1e-14)
  expect_identical(kernel("transpose", a), c(t(a)))
  expect_equal(kernel("product", a, b), c(a %*% b), tolerance = 1e-14)
  # chol() gives the upper factor U with U'U = m; the library the lower L = U'.
  expect_equal(kernel("choleski", spd), c(t(chol(spd))), tolerance = 1e-14)
})

test_that("a singular matrix gives IEEE infinities, an indefinite one NaN", {
  expect_identical(kernel("inverse", c(1, 2, 2, 4)), c(Inf, -Inf, -Inf, Inf))
  expect_identical(kernel("choleski", c(1, 2, 2, 1)), c(1, 2, 0, NaN))
})
