# Classical frequentist tests for a single case against a control sample:
# the modified t-test for a deficit (also on a regression on covariates),
# with noncentral-t intervals for the effect size and for the percentage of
# the population more extreme than the case, and the revised standardized
# difference test for a difference between two z-scores.

# The modified t-test for a single case, with point estimates and intervals.
#
# The case's score `x` is set against `centre`, the control sample's mean or
# the regression's prediction B-hat' x* at the case's covariates, with `s`
# the sample's standard deviation or the residual standard deviation. `h` is
# the variance of `centre` in units of sigma^2: 1 / n without covariates,
# x*' (X'X)^-1 x* with (x* and the design X both holding the intercept's 1).
# `df` is n - 1, or n - m - 1 with m covariates.
#
#   t = (x - centre) / (s sqrt(1 + h))  ~  t(df)  for a case from the population,
#
# which without covariates is (x - mean) / (s sqrt((n + 1) / n)). The effect
# size is c = (x - centre) / s. For a case whose true effect size is delta,
# c / sqrt(h) is noncentral t with df degrees of freedom and noncentrality
# delta / sqrt(h), so with a = (1 - conf.level) / 2 the limits for delta are
# d sqrt(h) at the noncentralities d where P(T'(df, d) <= c / sqrt(h)) is
# 1 - a and a (see noncentral_limits()). The percentage of the population
# more extreme than the case is 100 Phi(delta) below it and 100 Phi(-delta)
# above it, so its limits follow from delta's; its point estimate is 100
# times the one-tailed p-value on the case's side.
#
# Returns a list: statistic (t), parameter (df), p.value, effect (c),
# effect.int (two limits), percent (point estimate), percent.int (two
# limits, ascending) and below (TRUE when "more extreme" means below the
# case: for "less", not for "greater", and for "two.sided" when t <= 0).
# The modified t-test's statistic t = (x - centre) / (s sqrt(1 + h)) on df
# degrees of freedom, its two tails and its p-value for `alternative`,
# without the intervals (arguments assumed checked).
modified_t <- function(x, centre, s, h, df, alternative) {
  t <- (x - centre) / (s * sqrt(1 + h))
  p_below <- stats::pt(t, df)
  p_above <- stats::pt(t, df, lower.tail = FALSE)
  list(statistic = t, p_below = p_below, p_above = p_above,
       p.value = switch(alternative, less = p_below, greater = p_above,
                        two.sided = min(1, 2 * min(p_below, p_above))))
}

classical_deficit <- function(x, centre, s, h, df,
                              alternative = c("two.sided", "less", "greater"),
                              conf.level = 0.95) {
  x <- check_single_number(x, "x")
  centre <- check_single_number(centre, "centre")
  s <- check_positive_number(s, "s")
  h <- check_positive_number(h, "h")
  df <- check_whole(df, "df", 1)
  alternative <- match.arg(alternative)
  conf.level <- check_conf_level(conf.level)

  effect <- (x - centre) / s
  observed <- effect / sqrt(h)
  if (!is.finite(observed)) {
    stop(sprintf("The effect size (x - centre) / s over sqrt(h) is too large to represent (%s).",
                 format(observed)), call. = FALSE)
  }
  m <- modified_t(x, centre, s, h, df, alternative)
  t <- m$statistic
  p_below <- m$p_below
  p_above <- m$p_above
  p_value <- m$p.value
  below <- switch(alternative, less = TRUE, greater = FALSE, two.sided = t <= 0)

  effect_int <- noncentral_limits(observed, df, conf.level) * sqrt(h)
  percent_int <- if (below) {
    100 * stats::pnorm(effect_int)
  } else {
    rev(100 * stats::pnorm(effect_int, lower.tail = FALSE))
  }
  list(statistic = t, parameter = df, p.value = p_value, effect = effect,
       effect.int = effect_int, percent = 100 * if (below) p_below else p_above,
       percent.int = percent_int, below = below)
}

# The confidence limits for the noncentrality of a noncentral t with `df`
# degrees of freedom observed at `q`: with a = (1 - conf.level) / 2, the
# lower limit d_lo has P(T'(df, d_lo) > q) = a and the upper limit d_hi has
# P(T'(df, d_hi) <= q) = a. P(T'(df, d) <= q) falls as d grows, so
# d_lo < d_hi, and each is the root of a function increasing in d, taken in
# the tail that is small there so that its digits are kept. At q = 0 they
# are -+ qnorm(1 - a), since P(T'(df, d) <= 0) = Phi(-d).
noncentral_limits <- function(q, df, conf.level) {
  a <- (1 - conf.level) / 2
  lower <- increasing_root(function(d) noncentral_t_prob(q, df, d, lower.tail = FALSE) - a,
                           start = q, step = 1 + abs(q) / 2)
  upper <- increasing_root(function(d) a - noncentral_t_prob(q, df, d, lower.tail = TRUE),
                           start = q, step = 1 + abs(q) / 2)
  c(lower, upper)
}

# The root of f, increasing, found by uniroot() on a bracket that starts at
# start -+ step and grows (the step doubling each time) on the side that
# does not yet enclose it. The tolerance is relative to the size of the
# bracket's start, so that huge noncentralities are found to as many digits
# as small ones.
increasing_root <- function(f, start, step, max_steps = 200L) {
  lo <- start - step
  hi <- start + step
  f_lo <- f(lo)
  f_hi <- f(hi)
  for (i in seq_len(max_steps)) {
    if (f_lo <= 0 && f_hi >= 0) break
    step <- 2 * step
    if (f_lo > 0) {
      hi <- lo
      f_hi <- f_lo
      lo <- lo - step
      f_lo <- f(lo)
    } else {
      lo <- hi
      f_lo <- f_hi
      hi <- hi + step
      f_hi <- f(hi)
    }
  }
  if (!(f_lo <= 0 && f_hi >= 0)) {
    stop("No bracket for the noncentral t's limit was found.", call. = FALSE)
  }
  if (f_lo == 0) return(lo)
  if (f_hi == 0) return(hi)
  tol <- 1e-12 * max(1, abs(start))
  stats::uniroot(f, c(lo, hi), f.lower = f_lo, f.upper = f_hi, tol = tol,
                 maxiter = 1000L)$root
}

# R's pt() with a noncentrality is documented as accurate only for
# |ncp| <= 37.62 (?pt); beyond it R falls back on a normal approximation
# (Abramowitz and Stegun 26.7.10) that is off by about 0.02 in probability at
# df = 9, which would move an interval's limit by a fair fraction of a
# standard error. Within that range it also fails for large df: at
# |ncp| = 37.6 it is off by 5e-7 at df = 5,000, 1e-3 at 10,000 and 0.02 from
# 30,000, mostly without a warning. So pt() is used only for |ncp| <= 37.62 and
# df <= 1,000, where it agrees with the quadrature below to about 1e-12
# (tests/testthat/test-classical.R checks both sides of both bounds);
# everywhere else the probability is taken by quadrature of its definition
# (see noncentral_t_integral()), exact to integrate()'s tolerance.
pt_ncp_limit <- 37.62
pt_df_limit <- 1000

# P(T'(df, ncp) <= q), or > q when lower.tail is FALSE. Where pt() warns
# that it did not reach full precision (it does so mostly for probabilities
# that are 0 or 1 to the last digit) the quadrature is used instead.
noncentral_t_prob <- function(q, df, ncp, lower.tail = TRUE) {
  quadrature <- function(...) noncentral_t_integral(q, df, ncp, lower.tail)
  if (abs(ncp) > pt_ncp_limit || df > pt_df_limit) return(quadrature())
  tryCatch(stats::pt(q, df, ncp = ncp, lower.tail = lower.tail), warning = quadrature)
}

# T' = (Z + d) / V with Z ~ N(0, 1) and V = sqrt(W / df), W ~ chi^2(df),
# independent, so P(T' <= q) = P(Z + d <= q V) can be integrated over
# either variable:
#
#   over V:  P(T' <= q) = E[Phi(q V - d)],  P(T' > q) = E[Phi(d - q V)],
#   over Z (q > 0):
#            P(T' <= q) = Phi(-d) + int_{-d}^inf phi(z) P(W >= df ((z + d) / q)^2) dz,
#            P(T' >  q) =           int_{-d}^inf phi(z) P(W <  df ((z + d) / q)^2) dz.
#
# Over V the integrand steps from 0 to 1 over a width of about 1 / |q| in v,
# against V's spread of about 1 / sqrt(2 df); over Z the step in z is about
# |q| / sqrt(2 df) wide, against Z's spread of 1. Each is taken where its
# step is the wider of the two, |q| < sqrt(2 df) over V and otherwise over
# Z, so that the quadrature never has to find a step much narrower than the
# bulk of the mass. At q = 0, P(T' <= 0) = Phi(-d).
noncentral_t_integral <- function(q, df, ncp, lower.tail = TRUE) {
  if (q == 0) return(stats::pnorm(-ncp, lower.tail = lower.tail))
  if (abs(q) < sqrt(2 * df)) {
    noncentral_t_over_chi(q, df, ncp, lower.tail)
  } else {
    noncentral_t_over_normal(q, df, ncp, lower.tail)
  }
}

# E[Phi(+-(q V - d))] as an integral over V's quantiles u in (0, 1),
# V = sqrt(qchisq(u, df) / df), so that the chi density is absorbed and the
# integrand lies in [0, 1].
noncentral_t_over_chi <- function(q, df, ncp, lower.tail) {
  integrand <- function(u) {
    stats::pnorm(q * sqrt(stats::qchisq(u, df) / df) - ncp, lower.tail = lower.tail)
  }
  integrate_probability(integrand, 0, 1)
}

# The integral over Z, for q > 0 (for q < 0, T'(df, d) has the law of
# -T'(df, -d), so P(T'(df, d) <= q) = P(T'(df, -d) > -q)). phi(z)
# underflows to 0 beyond |z| = 40, so the range is cut there.
noncentral_t_over_normal <- function(q, df, ncp, lower.tail) {
  if (q < 0) return(noncentral_t_over_normal(-q, df, -ncp, !lower.tail))
  from <- max(-ncp, -40)
  if (from >= 40) return(if (lower.tail) 1 else 0)
  integrand <- function(z) {
    stats::dnorm(z) * stats::pchisq(df * ((z + ncp) / q)^2, df, lower.tail = !lower.tail)
  }
  tail <- integrate_probability(integrand, from, 40)
  if (lower.tail) stats::pnorm(-ncp) + tail else tail
}

# The integral of f, a probability's integrand, from a to b: to a relative
# 1e-10, or an absolute 1e-14 for the tiny tails far from any limit.
integrate_probability <- function(f, a, b) {
  stats::integrate(f, a, b, rel.tol = 1e-10, abs.tol = 1e-14, subdivisions = 1000L)$value
}

# The revised standardized difference test for a case's two z-scores z1, z2
# (each from the control sample's mean and standard deviation), with the
# controls' correlation r and sample size n. With the critical value c,
#
#   psi(c) = (z1 - z2) / sqrt(((n + 1) / n) ((2 - 2r) + 2 (1 - r^2) / (n - 1)
#            + (5 + c^2) (1 - r^2) / (2 (n - 1)^2)
#            + r (1 + c^2) (1 - r^2) / (2 (n - 1)^2)))
#
# is referred to t with n - 1 degrees of freedom, and the statistic is the
# t > 0 with |psi(t)| = t. Squaring psi(t)^2 = t^2 and multiplying out by
# 2 (n - 1)^2 n / (n + 1) gives A t^4 + B t^2 + C = 0 with
#
#   A = (1 + r) (1 - r^2),
#   B = (1 - r) (4 (n - 1)^2 + 4 (1 + r) (n - 1) + (1 + r) (5 + r)),
#   C = -2 n (n - 1)^2 (z1 - z2)^2 / (n + 1),
#
# where A > 0, B > 0 and C <= 0 for |r| < 1, so t^2 is the one root that is
# not negative, (-B + sqrt(B^2 - 4AC)) / (2A). That form cancels when |C| is
# small beside B^2; multiplied through by its conjugate it is
# 2 |C| / (B + sqrt(B^2 - 4AC)), which does not.
#
# Returns a list: statistic (t, with the sign of z1 - z2), parameter (n - 1),
# p.value (2 P(T < -|t|) for "two.sided", P(T < t) for "less", P(T > t) for
# "greater") and effect ((z1 - z2) / sqrt(2 - 2r)).
rsdt <- function(z1, z2, r, n, alternative = c("two.sided", "less", "greater")) {
  z1 <- check_single_number(z1, "z1")
  z2 <- check_single_number(z2, "z2")
  r_what <- "the controls' correlation, strictly between -1 and 1"
  r <- check_finite(r, "r", 1L, r_what)
  if (abs(r) >= 1) stop_arg("r", r_what, format(r))
  n <- check_whole(n, "n", 2)
  alternative <- match.arg(alternative)

  diff <- z1 - z2
  A <- (1 + r) * (1 - r^2)
  B <- (1 - r) * (4 * (n - 1)^2 + 4 * (1 + r) * (n - 1) + (1 + r) * (5 + r))
  C <- -2 * n * (n - 1)^2 * diff^2 / (n + 1)
  t <- sign(diff) * sqrt(2 * abs(C) / (B + sqrt(B^2 - 4 * A * C)))
  df <- n - 1L
  p_value <- switch(alternative,
                    two.sided = 2 * stats::pt(-abs(t), df),
                    less = stats::pt(t, df),
                    greater = stats::pt(t, df, lower.tail = FALSE))
  list(statistic = t, parameter = df, p.value = p_value, effect = diff / sqrt(2 - 2 * r))
}

check_single_number <- function(x, arg) check_finite(x, arg, 1L, "a single finite number")

check_positive_number <- function(x, arg) {
  what <- "a single finite number > 0"
  x <- check_finite(x, arg, 1L, what)
  if (x <= 0) stop_arg(arg, what, format(x))
  x
}
