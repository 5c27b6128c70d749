# Runs the test suite against the installed package and ends with one line
# "N passed, N failed" (errors count as failed); exits non-zero on failure.
#
#   Rscript tools/run-tests.R [LIB [TESTS [--claims DIR | --filter REGEX]]]
#
# With --claims, several runners share one suite: each runs only the test
# files it claims first, by making the folder DIR/<file> (made by one
# process alone), and counts only those. With --filter, only the files
# whose names (less "test-" and ".R") REGEX matches run.
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
test_path <- if (length(args) >= 2) args[2] else "tests/testthat"
option <- function(name) if (length(args) >= 4 && args[3] == name) args[4] else NULL
claims <- option("--claims")
only <- option("--filter")
if (length(args) >= 3 && is.null(claims) && is.null(only)) stop("unknown option ", args[3])
.libPaths(c(normalizePath(library_path), .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(kavra)
})
# The progress reporter, told never to stop: by default it ends the run after
# ten failures, and the count below would then miss every test after them.
run <- function(filter = NULL) {
  reporter <- testthat::ProgressReporter$new(max_failures = Inf)
  as.data.frame(testthat::test_dir(test_path, filter = filter, reporter = reporter, stop_on_failure = FALSE,
                                   load_package = "none"))
}
if (is.null(claims)) {
  results <- list(run(only))
} else {
  results <- list()
  for (file in list.files(test_path, pattern = "^test.*\\.[rR]$")) {
    if (!dir.create(file.path(claims, file), showWarnings = FALSE)) next
    stem <- sub("^test[-_]?", "", sub("\\.[rR]$", "", file))
    results[[file]] <- run(paste0("^", gsub("([.+])", "\\\\\\1", stem), "$"))
  }
}
total <- function(column) sum(vapply(results, function(r) sum(r[[column]]), numeric(1)))
passed <- total("passed")
failed <- total("failed") + total("error")
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
