# Runs the test suite against the installed package and ends with one line
# "N passed, N failed" (errors count as failed); exits non-zero on failure.
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
test_path <- if (length(args) >= 2) args[2] else "tests/testthat"
.libPaths(c(normalizePath(library_path), .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(kavra)
})
# The progress reporter, told never to stop: by default it ends the run after
# ten failures, and the count below would then miss every test after them.
reporter <- testthat::ProgressReporter$new(max_failures = Inf)
results <- as.data.frame(testthat::test_dir(test_path, reporter = reporter, stop_on_failure = FALSE,
                                            load_package = "none"))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
