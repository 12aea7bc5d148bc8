# The priors of the Bayesian difference test, described once. Every part
# of the package that needs to know what a prior is reads this table: the
# argument's choices and default, the native code, the degrees of freedom
# of a draw, the fewest controls, the labels and formulas of print and the
# app, and the cost of a draw by rejection with the limit it implies.
#
# Under every prior mu | Sigma ~ N(x-bar, Sigma / n) (h Sigma with
# covariates). Sigma is drawn from an inverse-Wishart(n - m - offset, S):
#   standard    pi(mu, Sigma) ~ |Sigma|^-2, offset 0, every proposal kept;
#   calibrated  pi ~ 1 / (sigma1 sigma2 (1 - rho^2)), offset 1, a proposal
#               kept with probability (1 - rho^2)^(1/2);
#   matching    pi ~ 1 / (sqrt(sigma1 sigma2) (1 - rho^2)), offset 1.5,
#               kept with probability (1 - rho^2)^(1/4).
# A draw then takes about (1 - r^2)^(-power) proposals for a sample
# correlation r; a prior is refused where that passes max_proposals_per_draw.
# The matching prior's second chi-square variate has n - m - 2.5 degrees of
# freedom, which must be at least 1.5: it needs n - m >= 4 controls.

prior_table <- list(
  matching = list(
    name = "matching", code = 2L, df_offset = 1.5, min_n = 4L, rejection_power = 1 / 4,
    label = "Matching", formula = "1 / (sqrt(sigma1 sigma2) (1 - rho^2))",
    text = "matching (1 / (sqrt(sigma1 sigma2) (1 - rho^2)))",
    proposals = function(r) (1 - r^2)^(-1 / 4)
  ),
  standard = list(
    name = "standard", code = 0L, df_offset = 0, min_n = 3L, rejection_power = 0,
    label = "Standard", formula = "|Sigma|^-2",
    text = "standard (|Sigma|^-2)",
    proposals = function(r) 1
  ),
  calibrated = list(
    name = "calibrated", code = 1L, df_offset = 1, min_n = 3L, rejection_power = 1 / 2,
    label = "Calibrated", formula = "1 / (sigma1 sigma2 (1 - rho^2))",
    text = "calibrated (reference prior for the correlation)",
    proposals = function(r) 1 / sqrt(1 - r^2)
  )
)

# The names, in the order of the argument's choices.
prior_choices <- names(prior_table)

# The most proposals per draw a rejection prior may need.
max_proposals_per_draw <- 1000

# The default for each statistic: the one whose false-positive rate stays
# near nominal for it (see ?bayes_diff_test, Error rates).
default_prior <- function(standardized) if (standardized) "matching" else "standard"

# The prior: by default "matching" for z-scores and "standard" for raw
# scores, whose p-value is then the classical t probability.
resolve_prior <- function(prior, standardized) {
  if (is.null(prior)) return(default_prior(standardized))
  if (!is.character(prior) || length(prior) != 1L || is.na(prior)) {
    stop_arg("prior", sprintf("one of %s, or NULL for the default",
                              paste0("\"", prior_choices, "\"", collapse = ", ")), describe(prior))
  }
  match_choice(prior, "prior", prior_choices,
               sprintf("one of %s, or NULL for the default",
                       paste0("\"", prior_choices, "\"", collapse = ", ")))
}

prior_field <- function(prior, field) prior_table[[prior]][[field]]

# The native code of a prior, as DiffBayesPosterior_C takes it.
prior_code <- function(prior) prior_field(prior, "code")

# The text print gives a prior: its name and formula.
prior_text <- vapply(prior_table, function(p) p$text, "")

# The labels of the app's choices.
prior_labels <- vapply(prior_table, function(p) p$label, "")

# Proposals per draw: about 1 / sqrt(1 - r^2) for the calibrated prior and
# (1 - r^2)^(-1/4) for the matching prior; 1 for the standard prior.
proposals_per_draw <- function(r, prior) prior_field(prior, "proposals")(r)

# Draws per native call: about 250,000 proposals (a tenth of a second), so
# that a run can be interrupted within a fraction of a second whatever the
# prior, while a run of a few hundred thousand draws is one call whose
# output is kept as it comes.
proposals_per_chunk <- 250000L
draws_per_chunk <- function(r, prior) ceiling(proposals_per_chunk / proposals_per_draw(r, prior))

# The fewest controls a prior can use with m covariates.
prior_min_controls <- function(prior, m = 0L) prior_field(prior, "min_n") + m

check_matching_size <- function(prior, n, m = 0L) {
  need <- prior_min_controls(prior, m)
  if (n >= need || prior != "matching") return(invisible())
  covs <- if (m > 0L) sprintf(" with %d covariate%s", m, if (m > 1L) "s" else "") else ""
  stop(sprintf(paste0("The matching prior needs at least %d controls%s, and there %s %d. Its draws ",
                      "of the controls' SDs and correlation have 1.5 degrees of freedom fewer than ",
                      "the standard prior's, and %d controls would leave one part of each draw ",
                      "%s degrees of freedom, where it needs at least 1.5. Use ",
                      "prior = \"calibrated\" (or \"standard\"), which needs %d, or more controls."),
               need, covs, if (n == 1) "is" else "are", n, n,
               format(max(0, n - m - 2.5)), prior_min_controls("calibrated", m)), call. = FALSE)
}

check_proposals <- function(r, prior, arg) {
  k <- proposals_per_draw(r, prior)
  if (k > max_proposals_per_draw) {
    stop(sprintf(paste0("`%s` gives a correlation of %s, so close to 1 in size that the %s ",
                        "prior would need about %s proposals per draw; use prior = \"standard\"."),
                 arg, format(r, digits = 10L), prior, format(round(k), big.mark = ",")),
         call. = FALSE)
  }
}

# The native codes by name, as the tests and scripts that call the native
# entries directly take them.
priors <- vapply(prior_table, function(p) p$code, 0L)
