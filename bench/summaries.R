# The kept draws' summaries of one test timed on their own (bench/summaries.cpp),
# built with R's C++ compiler and flags against the library's header.
#
#   Rscript bench/summaries.R      (sourced by bench/bench.R)
local({
  out_dir <- file.path("build", "bench")
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  exe <- file.path(out_dir, "summaries")
  config <- function(what) system2(file.path(R.home("bin"), "R"), c("CMD", "config", what), stdout = TRUE)
  flags <- c(strsplit(config("CXXFLAGS"), " +")[[1]], "-std=c++17", "-Isrc/difftest", "-Isrc/kernel",
             paste0("-I", R.home("include")), "bench/summaries.cpp", "-o", exe)
  if (system2(strsplit(config("CXX"), " +")[[1]][1], flags) != 0) stop("could not build bench/summaries.cpp")
  cat("\n")
  system2(exe)
})
