#' Example data: a control sample and a case on two memory tests
#'
#' `memory_controls` is a control sample of 28 adults tested on a verbal and
#' a visual memory test, both scored like T-scores (mean 50, SD 10 in the
#' norm population). `memory_case` is one person's scores on the same tests:
#' well below average on the verbal test, a little above it on the visual
#' one.
#'
#' The data are simulated, not observed: the controls are draws from a
#' bivariate normal population with means 50 and 50, standard deviations 10
#' and 9 and correlation 0.7, rounded to whole points (seed 20261222; the
#' script is `data-raw/memory.R` in the package sources). The sample itself
#' has means 47.29 (verbal) and 48.71 (visual), standard deviations 10.59
#' and 8.51 (divisor \eqn{n - 1}) and correlation 0.642: these, not the
#' population's, are the summary statistics that give the same test as the
#' data.
#'
#' @format `memory_controls`: a data frame with 28 rows and 2 columns,
#'   `verbal` and `visual`. `memory_case`: a named numeric vector of length
#'   2, `verbal` and `visual`.
#' @examples
#' summary(memory_controls)
#' memory_case
#' colMeans(memory_controls)
#' sapply(memory_controls, sd)
#' cor(memory_controls)[1, 2]
#' set.seed(1)
#' bayes_diff_test(memory_case, memory_controls, nsim = 10000)
#' @name memory_controls
#' @aliases memory_case
#' @docType data
#' @keywords datasets
"memory_controls"
