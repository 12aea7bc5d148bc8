# kestrium on its example data: the single-case analysis of one patient's
# two tasks, a series of patients, covariates, and the difference test.
#
# From the command line, `Rscript demo/kestrium.R DIR` also writes the plots
# to DIR; in R, demo("kestrium", package = "kestrium").
library(kestrium)

cat("Controls (simulated, see ?recognition_controls):\n")
print(summary(recognition_controls))
cat("\nPatient P1:\n")
p1 <- recognition_patients["P1", c("words", "faces")]
print(p1)

# A deficit on each task and the difference between them: the verdict.
set.seed(2026)
verdict <- dissociation(p1, recognition_controls, nsim = 100000, progress = FALSE)
print(verdict)
cat(strwrap(reporting_sentence(verdict)), sep = "\n")

cat("\nThe same with the classical tests:\n")
print(dissociation(p1, recognition_controls, method = "frequentist"))

cat("\nThe series, judged against controls of the same age and education:\n")
set.seed(2026)
series <- dissociation(recognition_patients, recognition_controls,
                       covariates = c("age", "education"), nsim = 20000, progress = FALSE)
print(series)
print(summary(series))

cat("\nOne task on its own, and the difference test on the memory data:\n")
set.seed(2026)
print(deficit_test(c(words = 22), recognition_controls, nsim = 100000, progress = FALSE))
set.seed(2026)
z <- bayes_diff_test(memory_case, memory_controls, nsim = 100000, progress = FALSE)
print(z)
print(confint(z))

out_dir <- commandArgs(trailingOnly = TRUE)[1]
if (!is.na(out_dir)) {
  dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
  profile_png <- file.path(out_dir, "kestrium-profile.png")
  grDevices::png(profile_png, width = 900, height = 600)
  plot(verdict)
  grDevices::dev.off()
  png_file <- file.path(out_dir, "kestrium-demo.png")
  grDevices::png(png_file, width = 900, height = 600)
  plot(z)
  grDevices::dev.off()
  cat("Plots written to", normalizePath(profile_png), "and", normalizePath(png_file), "\n")
} else {
  plot(verdict)
}
