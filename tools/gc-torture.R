# Runs the test suite with every routine call of the tests made under
# gctorture(TRUE), so that an R object the library leaves unprotected is
# collected at the next allocation and the fault shows.
#
#   Rscript tools/gc-torture.R [library] [test folder] [budget seconds]
#
# The tests reach the routines through kv() (helper-kavra.R); here kv() is
# replaced by one that makes each call twice, once normally and once under
# torture, and compares the two outcomes (an unprotected object mostly shows
# as a wrong value or an odd error, not as a crash). Calls that pass an R
# function are made once only, under torture: a callback may count its
# calls. The suite's own expectations then check the tortured values too.
# Torture stops after the budget (the remaining calls run normally). Exits
# non-zero on a mismatch or a failed test.
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
test_path <- if (length(args) >= 2) args[2] else "tests/testthat"
budget <- if (length(args) >= 3) as.numeric(args[3]) else 600
.libPaths(c(normalizePath(library_path), .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(kavra)
})

torture <- new.env()
torture$calls <- 0
torture$compared <- 0
torture$plain <- 0
torture$seconds <- 0
torture$mismatches <- list()

mismatch <- function(name, what, args) {
  text <- paste(deparse(args, width.cutoff = 100, nlines = 6), collapse = "\n    ")
  torture$mismatches[[length(torture$mismatches) + 1]] <- sprintf("%s: %s\n    arguments: %s", name, what, text)
}

tortured_kv <- function(name, ...) {
  routine <- paste0("_kavra_", name)
  if (torture$seconds > budget) {
    torture$plain <- torture$plain + 1
    return(.Call(routine, ..., PACKAGE = "kavra"))
  }
  dots <- list(...)
  compare <- !any(vapply(dots, function(a) is.function(a) || is.environment(a), logical(1)))
  seed <- if (exists(".Random.seed", globalenv(), inherits = FALSE)) get(".Random.seed", globalenv()) else NULL
  if (compare) {
    plain <- tryCatch(list(value = .Call(routine, ..., PACKAGE = "kavra")),
                      error = function(e) list(error = conditionMessage(e)))
    # The same random numbers for the second call (probabilistic rounding).
    if (is.null(seed)) {
      if (exists(".Random.seed", globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
    } else {
      assign(".Random.seed", seed, globalenv())
    }
  }
  finished <- FALSE
  started <- proc.time()[["elapsed"]]
  on.exit({
    gctorture(FALSE)
    torture$seconds <- torture$seconds + proc.time()[["elapsed"]] - started
    torture$calls <- torture$calls + 1
    if (!finished && compare && is.null(plain$error))
      mismatch(name, "a value without torture, an error under torture", dots)
  })
  # An error raised by the routine switches torture off before the tests'
  # handlers run. The handler is added to this frame's own handler stack
  # (what withCallingHandlers() does in a frame of its own) so that .Call is
  # made straight from this frame and a failure names kv()'s call, as the
  # tests expect.
  .Internal(.addCondHands("error", list(function(e) gctorture(FALSE)), environment(), NULL, TRUE))
  gctorture(TRUE)
  value <- .Call(routine, ..., PACKAGE = "kavra")
  gctorture(FALSE)
  finished <- TRUE
  if (compare) {
    torture$compared <- torture$compared + 1
    if (!is.null(plain$error)) {
      mismatch(name, paste("an error without torture, a value under torture:", plain$error), dots)
    } else if (!identical(plain$value, value)) {
      mismatch(name, "different values with and without torture", dots)
    }
  }
  value
}

env <- new.env(parent = globalenv())
for (helper in list.files(test_path, "^helper.*\\.[rR]$", full.names = TRUE)) sys.source(helper, envir = env)
assign("kv", tortured_kv, envir = env)

started <- proc.time()[["elapsed"]]
results <- as.data.frame(testthat::test_dir(test_path, reporter = "summary", env = env, load_helpers = FALSE,
                                            stop_on_failure = FALSE, load_package = "none"))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("gc torture: %d routine calls under torture (%d compared with an untortured call), %d after the budget, %.0fs\n",
            as.integer(torture$calls), as.integer(torture$compared), as.integer(torture$plain),
            proc.time()[["elapsed"]] - started))
for (m in torture$mismatches) cat("MISMATCH", m, "\n")
cat(sprintf("%d passed, %d failed\n", passed, failed + length(torture$mismatches)))
quit(status = if (failed > 0 || length(torture$mismatches) > 0) 1 else 0)
