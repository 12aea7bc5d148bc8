#' kestrium: is a person's difference between two scores unusual?
#'
#' One person has scores on two tests and a control sample was measured on
#' the same two tests. [bayes_diff_test()] asks whether the person's
#' difference between the tests is unusual in the control population, by a
#' Bayesian Monte Carlo procedure whose draws come from a small native
#' library and R's own random-number generator.
#'
#' @keywords internal
#' @useDynLib kestrium
#' @importFrom stats confint
"_PACKAGE"
