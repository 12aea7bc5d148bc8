# kestrium on its example data: is the case's gap between verbal and visual
# memory unusual among the controls?
#
# From the command line, `Rscript demo/kestrium.R DIR` also writes the plot to
# DIR/kestrium-demo.png; in R, demo("kestrium", package = "kestrium").
library(kestrium)

cat("Control sample (simulated, see ?memory_controls):\n")
print(summary(memory_controls))
cat("\nThe case:\n")
print(memory_case)

set.seed(2026)
z <- bayes_diff_test(memory_case, memory_controls, nsim = 100000, progress = FALSE)
print(z)

cat("Both credible intervals:\n")
print(confint(z))

set.seed(2026)
raw <- bayes_diff_test(memory_case, memory_controls, standardized = FALSE,
                       prior = "standard", nsim = 100000, progress = FALSE)
print(raw)

out_dir <- commandArgs(trailingOnly = TRUE)[1]
if (!is.na(out_dir)) {
  dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
  png_file <- file.path(out_dir, "kestrium-demo.png")
  grDevices::png(png_file, width = 900, height = 600)
  plot(z)
  grDevices::dev.off()
  cat("Plot of the z-score test written to", normalizePath(png_file), "\n")
} else {
  plot(z)
}
