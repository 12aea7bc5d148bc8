# The noncentral F's probability and noncentralities as the package computed
# them in R before they moved to native code (src/difftest/noncentral_f.h):
# the reference that the native port must match bit for bit. Each function
# is the R code as it was, its names prefixed with ref_.
# The noncentralities of a noncentral F on (df1, df2) observed at q: the
# confidence limits, where q is the 1 - a and the a quantile, a = (1 -
# conf.level) / 2, and the median-unbiased estimate, where q is the
# median; each 0 where q lies below that quantile of the central F.
ref_noncentral_f_limits <- function(q, df1, df2, conf.level) {
  a <- (1 - conf.level) / 2
  c(ref_noncentral_f_ncp(q, df1, df2, 1 - a), ref_noncentral_f_ncp(q, df1, df2, a))
}
ref_noncentral_f_median <- function(q, df1, df2) ref_noncentral_f_ncp(q, df1, df2, 0.5)

# The noncentrality at which P(F' <= q) = p, 0 when the central F already
# has P(F <= q) <= p. P(F' <= q) falls as the noncentrality grows, so the
# root is the one root of a monotone function, found on the log scale of
# the noncentrality (it spans many orders of magnitude) by Brent's method,
# from a bracket grown from the guess that takes the numerator at its mean:
#   q df1 W / df2 = lambda + df1 at P(W >= w) = p, W chi-square on df2.
ref_noncentral_f_ncp <- function(q, df1, df2, p) {
  if (stats::pf(q, df1, df2) <= p) return(0)
  g <- function(u) ref_noncentral_f_prob(q, df1, df2, exp(u)) - p
  guess <- q * df1 / df2 * stats::qchisq(p, df2, lower.tail = FALSE) - df1
  u <- log(max(guess, 1))
  at <- g(u)
  step <- 1
  lo <- hi <- u
  f_lo <- f_hi <- at
  # A root below the smallest normal double is taken as 0: the percentage
  # there is 100 to double precision.
  floor_u <- log(.Machine$double.xmin)
  while (f_hi > 0) {
    lo <- hi
    f_lo <- f_hi
    hi <- hi + step
    step <- 2 * step
    f_hi <- g(hi)
  }
  while (f_lo <= 0) {
    hi <- lo
    f_hi <- f_lo
    lo <- lo - step
    step <- 2 * step
    if (lo < floor_u) return(0)
    f_lo <- g(lo)
  }
  exp(stats::uniroot(g, c(lo, hi), f.lower = f_lo, f.upper = f_hi, tol = 1e-12)$root)
}

# P(F' <= q) for F' noncentral F on (df1, df2) with noncentrality ncp, or
# P(F' > q) when lower.tail is FALSE, each to a relative 1e-10 or so in
# either tail. R's pf() with a noncentrality (pnbeta) loses the upper tail
# below 1e-10 and fails beyond ncp = 1e4 or so, and pchisq()'s noncentral
# series takes time in proportion to ncp. Here F' = (X / df1) / (W /
# df2), X noncentral chi-square on df1, W chi-square on df2; with c = q
# df1 / df2 and Y = sqrt(X),
#   P(F' <= q) = int f_Y(y) P(W >= y^2 / c) dy,
# an integral of a narrow density (Y's SD is at most about 1) against a
# smooth tail, taken on the log scale over where it is not negligible.
ref_noncentral_f_prob <- function(q, df1, df2, ncp, lower.tail = TRUE, log.p = FALSE) {
  if (ncp == 0 || q <= 0 || !is.finite(q)) {
    return(stats::pf(q, df1, df2, lower.tail = lower.tail, log.p = log.p))
  }
  scale <- q * df1 / df2
  s <- sqrt(ncp)
  log_integrand <- function(z) {
    v <- ref_log_density_root_chisq(z, df1, ncp) +
      stats::pchisq((s + z)^2 / scale, df2, lower.tail = !lower.tail, log.p = TRUE)
    v[is.nan(v)] <- -Inf
    v
  }
  # Y's centre, sqrt(ncp + df1 - 1), less s; Y lies within 40 of it but
  # for a mass below e^-800.
  centre <- (df1 - 1) / (sqrt(ncp + df1 - 1) + s)
  grid <- seq(max(-s, centre - 40), centre + 40, length.out = 161L)
  values <- log_integrand(grid)
  top <- max(values)
  if (top == -Inf) return(if (log.p) -Inf else 0)
  # The part within e^-46 of the largest value, and where W's tail turns
  # (a sharp step when df2 is large), a break of the integral.
  keep <- range(which(values > top - 46))
  ends <- grid[c(max(1L, keep[1L] - 1L), min(length(grid), keep[2L] + 1L))]
  step <- sqrt(scale * df2) - s
  breaks <- c(ends[1L], if (step > ends[1L] && step < ends[2L]) step, ends[2L])
  # To a relative 1e-10, near the density's own accuracy (1e-12, 2e-10
  # by Debye's expansion): a roundoff warning is the integrand's last
  # digits.
  total <- 0
  for (i in seq_len(length(breaks) - 1L)) {
    part <- stats::integrate(function(z) exp(log_integrand(z) - top), breaks[i], breaks[i + 1L],
                             rel.tol = 1e-10, abs.tol = 0, subdivisions = 1000L,
                             stop.on.error = FALSE)
    if (!part$message %in% c("OK", "roundoff error was detected")) {
      stop(sprintf("The noncentral F's probability failed: %s.", part$message), call. = FALSE)
    }
    total <- total + part$value
  }
  if (log.p) top + log(total) else exp(top) * total
}

# The log density of Y = sqrt(X), X noncentral chi-square on df with
# noncentrality lambda = s^2 > 0, at y = s + z:
#   f_Y(y) = y (y / s)^nu e^(-z^2 / 2) e^(-t) I_nu(t),  t = s y,  nu = df / 2 - 1,
# with e^(-t) I_nu(t) by Hankel's series for large t, by Debye's expansion
# in between for large nu (where besselI() takes time in proportion to t
# and loses digits) and by besselI() for small nu, and for t < 1 by the
# power series
#   e^(-t) I_nu(t) = e^(-t) (t / 2)^nu / Gamma(nu + 1) sum_k (t^2 / 4)^k / (k! (nu + 1)_k),
# which keeps (y / s)^nu I_nu(t) from 0 times infinity as s falls to 0.
# (dchisq() with a noncentrality is off by 1e-6 and more in its upper tail.)
ref_log_density_root_chisq <- function(z, df, lambda) {
  s <- sqrt(lambda)
  y <- s + z
  t <- s * y
  nu <- df / 2 - 1
  out <- (nu + 0.5) * log1p(z / s) - z^2 / 2 - 0.5 * log(2 * pi) + ref_log_hankel(t, nu)
  mid <- is.na(out) & t >= 1
  if (any(mid)) {
    scaled <- if (nu >= ref_debye_nu) ref_log_debye(t[mid], nu) else
      log(besselI(t[mid], nu, expon.scaled = TRUE))
    out[mid] <- log(y[mid]) + nu * log(y[mid] / s) - z[mid]^2 / 2 + scaled
  }
  near <- is.na(out)
  if (any(near)) {
    u <- t[near]^2 / 4
    term <- rep(1, length(u))
    sum <- term
    for (k in 1:40) {
      term <- term * u / (k * (nu + k))
      sum <- sum + term
      if (all(term <= 1e-17 * sum)) break
    }
    out[near] <- (2 * nu + 1) * log(y[near]) - nu * log(2) - lgamma(nu + 1) - z[near]^2 / 2 -
      t[near] + log(sum)
  }
  out
}

# log(e^(-t) I_nu(t)) by Debye's uniform expansion in nu (Abramowitz and
# Stegun 9.7.7), t = nu x, p = 1 / sqrt(1 + x^2):
#   I_nu(nu x) = e^(nu eta) / (sqrt(2 pi nu) (1 + x^2)^(1/4)) sum_k u_k(p) / nu^k,
#   eta = sqrt(1 + x^2) + log(x / (1 + sqrt(1 + x^2))),
# to u_5, whose first term left out is within 2e-10 of the sum from nu = 25.
ref_log_debye <- function(t, nu) {
  x <- t / nu
  r <- sqrt(1 + x^2)
  p <- 1 / r
  p2 <- p^2
  sum <- 1 +
    p * (3 - 5 * p2) / (24 * nu) +
    p2 * (81 - 462 * p2 + 385 * p2^2) / (1152 * nu^2) +
    p^3 * (30375 - 369603 * p2 + 765765 * p2^2 - 425425 * p2^3) / (414720 * nu^3) +
    p2^2 * (4465125 - 94121676 * p2 + 349922430 * p2^2 - 446185740 * p2^3 +
              185910725 * p2^4) / (39813120 * nu^4) +
    p^5 * (1519035525 - 49286948607 * p2 + 284499769554 * p2^2 - 614135872350 * p2^3 +
             566098157625 * p2^4 - 188699385875 * p2^5) / (6688604160 * nu^5)
  # nu eta - t, with sqrt(1 + x^2) - x = 1 / (sqrt(1 + x^2) + x).
  nu * (1 / (r + x) + log(x / (1 + r))) - 0.5 * log(2 * pi * nu) - 0.25 * log1p(x^2) + log(sum)
}
ref_debye_nu <- 25

# log H(t), H(t) = 1 - (mu - 1) / (8 t) + (mu - 1)(mu - 9) / (2! (8 t)^2) - ...,
# mu = 4 nu^2, the asymptotic series of e^(-t) sqrt(2 pi t) I_nu(t), for
# t >= max(25, nu^2): there the terms fall from the first on (by 1 / (2 j)
# or more while (2 j - 1)^2 <= mu, then by j / (2 t) or more), so that the
# sum loses no digits and reaches 1e-17 within 60 terms, and the e^(-2 t)
# part of I_nu that the series leaves out is below 1e-21. NA elsewhere.
ref_log_hankel <- function(t, nu) {
  mu <- 4 * nu^2
  out <- rep(NA_real_, length(t))
  far <- t >= max(25, nu^2)
  if (!any(far)) return(out)
  t <- t[far]
  term <- rep(1, length(t))
  sum <- term
  for (j in 1:60) {
    term <- -term * (mu - (2 * j - 1)^2) / (8 * j * t)
    sum <- sum + term
    if (all(abs(term) <= 1e-17 * sum)) break
  }
  out[far] <- log(sum)
  out
}
