# GC torture over every routine call site of the test suite and every
# registered routine: each call is made under gctorture(TRUE), so that an R
# object the library leaves unprotected is collected at the next allocation
# and the fault shows.
#
#   Rscript tools/gc-torture.R [library] [test folder] [budget seconds] [--jobs N] [--fuzz-calls N]
#
# Test suite: the tests reach the routines through kv() (helper-kavra.R);
# here kv() is replaced by one that tortures the first call of every
# distinct call site: the routine together with the chain of source
# locations in the test files that led to it (the line of kv() in a helper,
# the line that called the helper, and so on). The first call at a site is
# made twice, once normally and once under torture, and the two outcomes are
# compared (an unprotected object mostly shows as a wrong value or an odd
# error, not as a crash); a call that passes an R function is made once
# only, under torture, since a callback may count its calls. Further calls at
# a site run normally. The suite's own expectations then check the tortured
# values too. The test files run in child processes, --jobs at a time
# (default: every core).
#
# Registered routines: the fuzz driver (tools/fuzz.R) then makes
# --fuzz-calls (default 4) calls of every registered routine with the
# arguments of its generators, each repeated under torture and compared.
#
# Torture stops at the budget (the remaining calls run normally, their sites
# are counted as not covered). Prints how many sites and routines were
# covered and exits non-zero on a mismatch, a crash, a failed test or a site
# left without a tortured call.
script_file <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
args <- commandArgs(trailingOnly = TRUE)
# call_site(): the routine and the chain of source locations in the test
# files that led to a call; suite_env(): the environment of the test files.
source(file.path(dirname(script_file), "call-sites.R"))

option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) return(default)
  value <- args[at + 1]
  args <<- args[-c(at, at + 1)]
  value
}
jobs <- as.integer(option("--jobs", parallel::detectCores()))
fuzz_calls <- as.integer(option("--fuzz-calls", 4))
child_file <- option("--child", NULL)
child_out <- option("--out", NULL)
deadline <- as.numeric(option("--deadline", Inf))
library_path <- if (length(args) >= 1) args[1] else ".lib"
test_path <- if (length(args) >= 2) args[2] else "tests/testthat"
budget <- if (length(args) >= 3) as.numeric(args[3]) else 600

# One test file with the torturing kv(); its findings go to an RDS file.
run_child <- function(file) {
  .libPaths(c(normalizePath(library_path), .libPaths()))
  suppressPackageStartupMessages({
    library(testthat)
    library(kavra)
  })
  torture <- new.env()
  torture$sites <- new.env()
  torture$calls <- 0
  torture$tortured <- 0
  torture$compared <- 0
  torture$late <- character(0)
  torture$seconds <- 0
  torture$costs <- numeric(0)
  torture$mismatches <- list()

  mismatch <- function(name, site, what, args) {
    text <- paste(deparse(args, width.cutoff = 100, nlines = 6), collapse = "\n    ")
    torture$mismatches[[length(torture$mismatches) + 1]] <-
      sprintf("%s at %s: %s\n    arguments: %s", name, site, what, text)
  }



  tortured_kv <- function(name, ...) {
    routine <- paste0("_kavra_", name)
    torture$calls <- torture$calls + 1
    site <- call_site(name, sys.calls())
    if (exists(site, envir = torture$sites, inherits = FALSE))
      return(.Call(routine, ..., PACKAGE = "kavra"))
    if (proc.time()[["elapsed"]] > deadline) {
      torture$late <- union(torture$late, site)
      return(.Call(routine, ..., PACKAGE = "kavra"))
    }
    assign(site, TRUE, envir = torture$sites)
    torture$late <- setdiff(torture$late, site)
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
      torture$costs[site] <- proc.time()[["elapsed"]] - started
      torture$tortured <- torture$tortured + 1
      if (!finished && compare && is.null(plain$error))
        mismatch(name, site, "a value without torture, an error under torture", dots)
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
        mismatch(name, site, paste("an error without torture, a value under torture:", plain$error), dots)
      } else if (!identical(plain$value, value)) {
        mismatch(name, site, "different values with and without torture", dots)
      }
    }
    value
  }

  env <- suite_env(test_path, tortured_kv)
  results <- as.data.frame(testthat::test_file(file, reporter = "summary", env = env, load_helpers = FALSE,
                                               stop_on_failure = FALSE, load_package = "none"))
  saveRDS(list(file = basename(file), passed = sum(results$passed), failed = sum(results$failed) + sum(results$error),
               calls = torture$calls, tortured = torture$tortured, compared = torture$compared,
               sites = ls(torture$sites), late = torture$late, seconds = torture$seconds, costs = torture$costs,
               mismatches = torture$mismatches), child_out)
}

if (!is.null(child_file)) {
  run_child(child_file)
  quit(status = 0)
}

# The parent: a queue of test files over `jobs` children, then the fuzz pass.
started <- proc.time()[["elapsed"]]
ends_at <- as.numeric(Sys.time()) + budget
files <- list.files(test_path, "^test.*\\.[rR]$", full.names = TRUE)
# The longest files first (by size, a rough guide to their running time).
files <- files[order(-file.size(files))]
work <- tempfile("kavra-torture-")
dir.create(work)
rscript <- file.path(R.home("bin"), "Rscript")
running <- list()
reports <- list()
crashes <- character(0)
queue <- files
cat(sprintf("gc torture: %d test files on %d children, budget %.0fs\n", length(files), jobs, budget))
while (length(queue) || length(running)) {
  while (length(queue) && length(running) < jobs) {
    file <- queue[1]
    queue <- queue[-1]
    stem <- file.path(work, basename(file))
    out <- paste0(stem, ".rds")
    log <- paste0(stem, ".log")
    # The child measures its deadline from its own start.
    left <- max(ends_at - as.numeric(Sys.time()), 0)
    command <- sprintf("%s %s %s %s --child %s --out %s --deadline %.0f >%s 2>&1; echo $? >%s",
                       shQuote(rscript), shQuote(script_file), shQuote(library_path), shQuote(test_path),
                       shQuote(file), shQuote(out), left, shQuote(log), shQuote(paste0(stem, ".rc")))
    system2("bash", c("-c", shQuote(command)), wait = FALSE)
    running[[file]] <- list(out = out, log = log, rc = paste0(stem, ".rc"))
  }
  Sys.sleep(0.2)
  for (file in names(running)) {
    child <- running[[file]]
    if (!file.exists(child$rc) || !length(readLines(child$rc, warn = FALSE))) next
    rc <- as.integer(readLines(child$rc, warn = FALSE)[1])
    log <- readLines(child$log, warn = FALSE)
    crash <- grepl("caught segfault|caught illegal|caught bus error|ERROR: AddressSanitizer|runtime error:", log)
    if (rc != 0 || !file.exists(child$out) || any(crash)) {
      crashes <- c(crashes, sprintf("%s: the child ended with status %d\n    %s", basename(file), rc,
                                    paste(tail(log, 30), collapse = "\n    ")))
    } else {
      reports[[file]] <- readRDS(child$out)
    }
    running[[file]] <- NULL
  }
}

total <- function(field) sum(vapply(reports, function(r) as.numeric(r[[field]]), numeric(1)))
sites <- unique(unlist(lapply(reports, `[[`, "sites")))
late <- setdiff(unique(unlist(lapply(reports, `[[`, "late"))), sites)
source_sites <- unique(sub("^(\\S+) (.* < )?", "\\1 ", sites))
routines_seen <- unique(sub(" .*$", "", sites))
mismatches <- unlist(lapply(reports, `[[`, "mismatches"))
failed <- total("failed")
suite_seconds <- proc.time()[["elapsed"]] - started
cat(sprintf("gc torture, test suite: %d of %d call sites tortured (%d distinct source lines, %d routines), %d of %d routine calls, %d compared with an untortured call, %.0fs of torture, %.0fs\n",
            length(sites), length(sites) + length(late), length(source_sites), length(routines_seen),
            as.integer(total("tortured")), as.integer(total("calls")), as.integer(total("compared")),
            total("seconds"), suite_seconds))
cat(sprintf("gc torture, test suite: %d passed, %d failed, %d crashed children\n", as.integer(total("passed")),
            as.integer(failed), length(crashes)))
costs <- unlist(lapply(unname(reports), `[[`, "costs"))
if (length(costs)) {
  top <- head(sort(costs, decreasing = TRUE), 3)
  cat("  longest tortured calls:", paste(sprintf("%s (%.1fs)", names(top), top), collapse = "; "), "\n")
}
for (m in mismatches) cat("MISMATCH", m, "\n")
for (c in crashes) cat("CRASH", c, "\n")
if (length(late)) cat(sprintf("NOT COVERED (budget reached): %d sites, e.g. %s\n", length(late),
                              paste(head(late, 5), collapse = "; ")))

# Every registered routine, through the fuzz driver's generators: every
# call repeated under torture and compared.
left <- max(ends_at - as.numeric(Sys.time()), 30)
fuzz_status <- 0
if (fuzz_calls > 0) {
  fuzz <- file.path(dirname(script_file), "fuzz.R")
  fuzz_log <- file.path(work, "fuzz.log")
  fuzz_status <- system2(rscript, c(shQuote(fuzz), "--lib", shQuote(library_path), "--seed", "13", "--calls", fuzz_calls,
                                    "--torture", "1", "--jobs", jobs, "--budget", floor(left), "--hang", "120"),
                         stdout = fuzz_log, stderr = fuzz_log)
  log <- readLines(fuzz_log, warn = FALSE)
  table_start <- grep("^routine +calls", log)
  rows <- if (length(table_start)) log[seq(table_start + 1, length(log))] else character(0)
  rows <- rows[grepl("^[A-Za-z]\\S* +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+$", rows)]
  fields <- strsplit(trimws(rows), " +")
  tortured <- vapply(fields, function(f) as.numeric(f[6]), numeric(1))
  registered <- length(fields)
  cat(sprintf("gc torture, registered routines: %d of %d routines had a tortured call (%d tortured calls)\n",
              sum(tortured > 0), registered, as.integer(sum(tortured))))
  if (any(tortured == 0)) cat("NOT COVERED routines:", paste(vapply(fields[tortured == 0], `[`, "", 1), collapse = ", "), "\n")
  if (fuzz_status != 0 || !registered || any(tortured == 0)) {
    cat(log[grepl("DEFECT|^  ", log)], sep = "\n")
    cat(tail(log, 3), sep = "\n")
    if (fuzz_status == 0) fuzz_status <- 1
  }
}
cat(sprintf("gc torture took %.0fs\n", proc.time()[["elapsed"]] - started))
bad <- failed > 0 || length(mismatches) > 0 || length(crashes) > 0 || length(late) > 0 || fuzz_status != 0
quit(status = if (bad) 1 else 0)
