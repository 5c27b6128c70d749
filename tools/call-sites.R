# The routine call sites of the test suite, and replaying them.
#
#   Rscript tools/call-sites.R record LIB TESTS OUT.rds [--max-bytes B]
#   Rscript tools/call-sites.R replay LIB OUT.rds [--fuzz-calls N] [--max-bytes B]
#
# A call site is a routine together with the chain of source locations in the
# test files that led to the call: the line of kv() in a helper, the line
# that called the helper, and so on (call_site(), used by tools/gc-torture.R
# too). `record` runs the test suite with a kv() that keeps the arguments and
# random-number state of the first call at every site. `replay` makes each
# recorded call once (an R error is an expected outcome), then --fuzz-calls
# calls (default 3) of every registered routine with the fuzz driver's
# generators (tools/fuzz-args.R), so that routines the suite does not call
# yet are reached too. Calls whose arguments hold more than --max-bytes
# (default 256 MB) are left out and counted. tools/check-valgrind replays
# under valgrind.

# This script's path, whether R runs it as Rscript FILE or R -f FILE.
this_script <- function() {
  all <- commandArgs(FALSE)
  file <- sub("^--file=", "", grep("^--file=", all, value = TRUE))
  if (!length(file)) file <- all[match("-f", all) + 1]
  normalizePath(file[1])
}

call_site <- function(name, calls) {
  labels <- character(0)
  for (call in calls) {
    ref <- attr(call, "srcref")
    if (is.null(ref)) next
    source <- basename(attr(ref, "srcfile")$filename)
    if (grepl("^(test|helper)", source)) labels <- c(labels, sprintf("%s:%d", source, ref[1]))
  }
  paste(name, paste(rev(labels), collapse = " < "))
}

# The environment the test files run in: the suite's helpers, with kv()
# replaced by the given function.
suite_env <- function(test_path, kv) {
  env <- new.env(parent = globalenv())
  for (helper in list.files(test_path, "^helper.*\\.[rR]$", full.names = TRUE))
    sys.source(helper, envir = env, keep.source = TRUE)
  assign("kv", kv, envir = env)
  env
}

record_sites <- function(library_path, test_path, out, max_bytes) {
  .libPaths(c(normalizePath(library_path), .libPaths()))
  suppressPackageStartupMessages({
    library(testthat)
    library(kavra)
  })
  recorded <- new.env()
  recorded$calls <- list()
  recorded$count <- 0
  recording_kv <- function(name, ...) {
    recorded$count <- recorded$count + 1
    site <- call_site(name, sys.calls())
    if (is.null(recorded$calls[[site]])) {
      seed <- if (exists(".Random.seed", globalenv(), inherits = FALSE)) get(".Random.seed", globalenv()) else NULL
      args <- list(...)
      size <- as.numeric(object.size(args))
      # Arguments too large to keep are left out (the replay counts them).
      recorded$calls[[site]] <- list(name = name, args = if (size <= max_bytes) args, size = size, seed = seed)
    }
    .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")
  }
  env <- suite_env(test_path, recording_kv)
  results <- as.data.frame(testthat::test_dir(test_path, reporter = "silent", env = env, load_helpers = FALSE,
                                              stop_on_failure = FALSE, load_package = "none"))
  # Forked children record into their own copy: only this process's sites.
  saveRDS(recorded$calls, out)
  cat(sprintf("recorded %d call sites of %d routine calls (%d tests failed)\n", length(recorded$calls),
              as.integer(recorded$count), as.integer(sum(results$failed) + sum(results$error))))
}

replay_sites <- function(library_path, file, fuzz_calls, max_bytes) {
  suppressPackageStartupMessages(library(kavra, lib.loc = normalizePath(library_path)))
  options(warn = -1)
  calls <- readRDS(file)
  made <- 0
  values <- 0
  skipped <- 0
  started <- proc.time()[["elapsed"]]
  run <- function(routine, args, seed) {
    if (is.null(seed)) {
      if (exists(".Random.seed", globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
    } else {
      assign(".Random.seed", seed, globalenv())
    }
    quoted <- lapply(args, function(a) if (is.language(a)) call("quote", a) else a)
    call <- as.call(c(list(quote(.Call), paste0("_kavra_", routine)), quoted, list(PACKAGE = "kavra")))
    made <<- made + 1
    outcome <- tryCatch({
      value <- eval(call, globalenv())
      # Serializing walks the whole result, reading every element.
      invisible(serialize(value, NULL))
      TRUE
    }, error = function(e) FALSE)
    values <<- values + outcome
  }
  routines <- character(0)
  for (site in names(calls)) {
    entry <- calls[[site]]
    size <- if (is.null(entry$size)) as.numeric(object.size(entry$args)) else entry$size
    if (size > max_bytes) {
      skipped <- skipped + 1
      next
    }
    run(entry$name, entry$args, entry$seed)
    routines <- union(routines, entry$name)
  }
  site_calls <- made
  registered <- names(getDLLRegisteredRoutines("kavra")$.Call)
  registered <- sub("^_kavra_", "", registered)
  if (fuzz_calls > 0) {
    source(file.path(dirname(this_script()), "fuzz-args.R"), local = TRUE)
    info <- getDLLRegisteredRoutines("kavra")$.Call
    for (routine in registered) {
      count <- info[[paste0("_kavra_", routine)]]$numParameters
      for (k in seq_len(fuzz_calls)) {
        seed <- 7919L * k + match(routine, registered)
        kinds <- fuzz_routines[[routine]]
        args <- if (!is.null(kinds) && length(kinds) == count) fuzz_arguments(kinds, seed)
                else fuzz_unknown_arguments(count, seed)
        run(routine, args, NULL)
      }
    }
  }
  cat(sprintf("replayed %d of %d call sites (%d left out as larger than %.0f MB) over %d routines, then %d fuzz calls over %d registered routines: %d calls, %d values, %.0fs\n",
              length(calls) - skipped, length(calls), as.integer(skipped), max_bytes / 2^20, length(routines),
              as.integer(made - site_calls), length(registered), as.integer(made), as.integer(values),
              proc.time()[["elapsed"]] - started))
  missing <- setdiff(registered, routines)
  if (length(missing)) cat("routines without a call site in the tests (reached by fuzz calls only):",
                           paste(missing, collapse = ", "), "\n")
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  option <- function(name, default) {
    at <- match(name, args)
    if (is.na(at)) default else as.numeric(args[at + 1])
  }
  if (length(args) >= 4 && args[1] == "record") {
    record_sites(args[2], args[3], args[4], option("--max-bytes", 256 * 2^20))
  } else if (length(args) >= 3 && args[1] == "replay") {
    replay_sites(args[2], args[3], option("--fuzz-calls", 3), option("--max-bytes", 256 * 2^20))
  } else {
    stop("usage: call-sites.R record LIB TESTS OUT.rds | replay LIB OUT.rds [--fuzz-calls N] [--max-bytes B]")
  }
}
