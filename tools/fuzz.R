# Hostile-call fuzzing of every registered routine.
#
#   Rscript tools/fuzz.R [--lib .lib] [--seed 1] [--calls 2000] [--budget 600]
#                        [--jobs 2] [--hang 30] [--torture 25] [--routines a,b,...]
#                        [--verbose N (the N commonest errors of each routine)]
#   Rscript tools/fuzz.R --lib .lib --replay ROUTINE --call K [--seed 1]
#
# For each routine that the loaded library registers, a child R process makes
# up to --calls calls with arguments from tools/fuzz-args.R, each call's
# arguments drawn from a seed of its own, so that any call can be replayed
# alone. An R error is an expected outcome. A defect is: the child crashing
# or aborting (a segfault, a sanitizer report, a C++ terminate), a call that
# runs longer than --hang seconds, a result that cannot be serialized, or two
# identical calls giving different results (uninitialised memory, results
# depending on timing, or an unprotected object: every --torture'th repeat
# (default 25th; 0 for none) runs under gctorture; a routine whose results
# may differ, dataAddress, gets its tortured repeat without the comparison).
# The table at the end counts each routine's calls, values, errors, defects
# and tortured calls. Each defect is reported with the routine, the
# deparsed arguments and the replay command; the child is then restarted
# after the offending call. The exit status is 1 when any defect was found.
#
# Run under the sanitizers by tools/check-sanitizers, which preloads the
# runtimes in the environment; children inherit it.

script_file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
tools_dir <- dirname(normalizePath(script_file))
source(file.path(tools_dir, "fuzz-args.R"))

parse_options <- function(args) {
  opts <- list(lib = ".lib", seed = 1, calls = 2000, budget = 600, jobs = 2, hang = 30,
               routines = NULL, verbose = 0, child = NULL, from = 1, progress = NULL, summary = NULL,
               deadline = Inf, replay = NULL, call = NULL, out = NULL, torture = 25)
  i <- 1
  while (i <= length(args)) {
    key <- sub("^--", "", args[i])
    if (!key %in% names(opts) || i == length(args)) stop("unknown or incomplete option ", args[i])
    opts[[key]] <- args[i + 1]
    i <- i + 2
  }
  for (key in c("seed", "calls", "budget", "jobs", "hang", "from", "deadline", "call", "torture", "verbose"))
    if (!is.null(opts[[key]])) opts[[key]] <- as.numeric(opts[[key]])
  if (!is.null(opts$routines)) opts$routines <- strsplit(opts$routines, ",")[[1]]
  opts
}

load_kavra <- function(lib) {
  suppressPackageStartupMessages(library(kavra, lib.loc = normalizePath(lib)))
  registered <- getDLLRegisteredRoutines("kavra")$.Call
  names(registered) <- sub("^_kavra_", "", names(registered))
  registered
}

# Every call of every routine has a seed of its own.
call_seed <- function(base, routine, k) {
  index <- match(routine, names(fuzz_routines), nomatch = 100L + nchar(routine))
  as.integer((base * 1000003 + index * 100000 + k) %% 2147483647)
}

arguments_for <- function(routine, info, seed) {
  kinds <- fuzz_routines[[routine]]
  if (!is.null(kinds) && length(kinds) == info$numParameters) fuzz_arguments(kinds, seed)
  else fuzz_unknown_arguments(info$numParameters, seed)
}

# Routines whose result legitimately differs between identical calls.
varying_results <- c("dataAddress")

deparse_call <- function(routine, args, limit = 4000) {
  call <- as.call(c(list(as.name(".Call"), paste0("_kavra_", routine)), args, list(PACKAGE = "kavra")))
  text <- paste(deparse(call, width.cutoff = 100, control = c("keepNA", "keepInteger", "niceNames", "showAttributes")),
                collapse = "\n")
  if (nchar(text) > limit) text <- paste0(substr(text, 1, limit), " ...[cut]")
  text
}

invoke <- function(info, args, seed, hang, torture = FALSE) {
  set.seed(seed)
  setTimeLimit(elapsed = hang, transient = TRUE)
  on.exit({
    gctorture(FALSE)
    setTimeLimit(elapsed = Inf)
  })
  # The call is built before torture starts: only its evaluation is tortured.
  quoted <- lapply(args, function(a) if (is.language(a)) call("quote", a) else a)
  call <- as.call(c(list(quote(.Call), info), quoted))
  outcome <- tryCatch({
    gctorture(torture)
    value <- eval(call)
    gctorture(FALSE)
    list(value = value)
  }, error = function(e) {
    gctorture(FALSE)
    list(error = conditionMessage(e))
  }, interrupt = function(e) list(error = "interrupt"))
  gctorture(FALSE)
  setTimeLimit(elapsed = Inf)
  outcome
}

timed_out <- function(outcome) !is.null(outcome$error) && grepl("reached elapsed time limit", outcome$error, fixed = TRUE)

run_child <- function(opts) {
  options(warn = -1)
  registered <- load_kavra(opts$lib)
  routine <- opts$child
  info <- registered[[routine]]
  progress <- file(opts$progress, "a")
  started <- proc.time()[["elapsed"]]
  values <- 0
  errors <- 0
  made <- 0
  tortured <- 0
  messages <- list()
  defects <- list()
  k <- opts$from
  while (k <= opts$calls && proc.time()[["elapsed"]] - started < opts$deadline) {
    cat(k, "\n", file = progress, sep = "")
    flush(progress)
    seed <- call_seed(opts$seed, routine, k)
    first <- invoke(info, arguments_for(routine, info, seed), seed, opts$hang)
    made <- made + 1
    if (timed_out(first)) {
      defects[[length(defects) + 1]] <- list(k = k, type = "hang", detail = first$error)
    } else if (!is.null(first$error)) {
      errors <- errors + 1
      # Messages may quote the hostile text, invalid bytes included.
      key <- iconv(first$error, "", "ASCII", sub = "?")
      key <- if (is.na(key)) "(message not readable as text)" else substr(gsub("[0-9]+", "N", key), 1, 120)
      messages[[key]] <- (if (is.null(messages[[key]])) 0 else messages[[key]]) + 1
    } else {
      values <- values + 1
      # Serializing walks the whole result: a malformed object fails here.
      bytes <- tryCatch(serialize(first$value, NULL), error = function(e) e)
      if (inherits(bytes, "error")) {
        defects[[length(defects) + 1]] <- list(k = k, type = "invalid result", detail = conditionMessage(bytes))
      }
      rm(bytes)
    }
    # Some repeats run under gctorture: an object the routine leaves
    # unprotected is collected at once and shows as a different result.
    torture <- opts$torture > 0 && k %% opts$torture == 0
    if (routine %in% varying_results && torture && !timed_out(first)) {
      # Only a crash or a hang shows here: the results may differ.
      second <- invoke(info, arguments_for(routine, info, seed), seed, opts$hang, torture = TRUE)
      tortured <- tortured + 1
      if (timed_out(second)) defects[[length(defects) + 1]] <- list(k = k, type = "hang under torture", detail = second$error)
    }
    if (!routine %in% varying_results && !timed_out(first)) {
      second <- invoke(info, arguments_for(routine, info, seed), seed, opts$hang, torture = torture)
      tortured <- tortured + torture
      # Environments in a result compare by address: those are compared
      # through their serialized contents.
      same <- identical(first, second) ||
        tryCatch(identical(serialize(first, NULL), serialize(second, NULL)), error = function(e) FALSE)
      if (!same && !timed_out(second))
        defects[[length(defects) + 1]] <- list(k = k, type = "different results from identical calls",
                                               detail = paste(deparse(first, nlines = 3), "vs",
                                                              deparse(second, nlines = 3), collapse = " "))
    }
    k <- k + 1
  }
  saveRDS(list(made = made, values = values, errors = errors, tortured = tortured, messages = messages, defects = defects,
               next_call = k), opts$summary)
  cat("done\n", file = progress)
  close(progress)
}

replay <- function(opts) {
  registered <- load_kavra(opts$lib)
  info <- registered[[opts$replay]]
  if (is.null(info)) stop("routine ", opts$replay, " is not registered")
  seed <- call_seed(opts$seed, opts$replay, opts$call)
  args <- arguments_for(opts$replay, info, seed)
  cat(deparse_call(opts$replay, args, limit = 1e6), "\n")
  outcome <- invoke(info, args, seed, if (is.finite(opts$hang)) opts$hang else Inf)
  str(outcome)
}

sanitizer_patterns <- c("ERROR: AddressSanitizer", "runtime error:", "caught segfault", "caught illegal operation",
                        "caught bus error", "terminate called", "ERROR: LeakSanitizer", "AddressSanitizer:DEADLYSIGNAL")

start_child <- function(opts, routine, from, deadline, work, attempt) {
  stem <- file.path(work, sprintf("%s-%d", routine, attempt))
  files <- list(progress = paste0(stem, ".progress"), summary = paste0(stem, ".rds"), log = paste0(stem, ".log"),
                pid = paste0(stem, ".pid"), rc = paste0(stem, ".rc"))
  command <- paste(shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script_file),
                   "--lib", shQuote(opts$lib), "--child", routine, "--seed", opts$seed, "--calls", opts$calls,
                   "--from", from, "--deadline", deadline, "--hang", opts$hang, "--torture", opts$torture,
                   "--progress", shQuote(files$progress), "--summary", shQuote(files$summary))
  # Without the address sanitizer a virtual memory limit keeps a runaway
  # allocation from taking the machine (the sanitizer's shadow memory needs
  # the whole address space; it limits single allocations instead).
  limit <- if (grepl("asan", Sys.getenv("LD_PRELOAD"))) "" else "ulimit -v 6000000; "
  script <- sprintf("%s(exec %s) >%s 2>&1 </dev/null & echo $! >%s; wait $!; echo $? >%s",
                    limit, command, shQuote(files$log), shQuote(files$pid), shQuote(files$rc))
  system2("bash", c("-c", shQuote(script)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  list(routine = routine, from = from, files = files, started = Sys.time(), last_size = -1,
       last_change = Sys.time(), killed = FALSE)
}

last_call <- function(child) {
  lines <- if (file.exists(child$files$progress)) readLines(child$files$progress, warn = FALSE) else character(0)
  lines <- lines[grepl("^[0-9]+$", lines)]
  if (length(lines)) as.numeric(lines[length(lines)]) else NA
}

run_parent <- function(opts) {
  registered <- load_kavra(opts$lib)
  # Keep the child processes' vector heap modest: a routine that asks R for a
  # huge vector gets R's allocation error instead of the machine's memory.
  if (Sys.getenv("R_MAX_VSIZE") == "") Sys.setenv(R_MAX_VSIZE = "1Gb")
  if (grepl("asan", Sys.getenv("LD_PRELOAD")) && !grepl("max_allocation_size_mb", Sys.getenv("ASAN_OPTIONS")))
    Sys.setenv(ASAN_OPTIONS = paste0(Sys.getenv("ASAN_OPTIONS"), ":max_allocation_size_mb=2048"))
  opts$lib <- normalizePath(opts$lib)
  known <- names(fuzz_routines)
  routines <- c(intersect(known, names(registered)), setdiff(names(registered), known))
  if (!is.null(opts$routines)) routines <- intersect(routines, opts$routines)
  missing <- setdiff(known, names(registered))
  for (routine in intersect(routines, known))
    if (length(fuzz_routines[[routine]]) != registered[[routine]]$numParameters)
      cat(sprintf("note: %s registers %d arguments, the generator table has %d; using values of any type\n",
                  routine, registered[[routine]]$numParameters, length(fuzz_routines[[routine]])))
  for (routine in setdiff(routines, known))
    cat(sprintf("note: %s is not in the generator table; using values of any type\n", routine))
  cat(sprintf("fuzzing %d registered routines (%d not registered, skipped), seed %g, up to %g calls each, budget %gs\n",
              length(routines), length(missing), opts$seed, opts$calls, opts$budget))
  work <- if (is.null(opts$out)) tempfile("kavra-fuzz-") else opts$out
  dir.create(work, showWarnings = FALSE, recursive = TRUE)
  share <- opts$budget * opts$jobs / max(length(routines), 1)
  totals <- lapply(setNames(routines, routines), function(r) list(made = 0, values = 0, errors = 0, tortured = 0, defects = 0, deaths = 0, used = 0, messages = list()))
  queue <- lapply(routines, function(r) list(routine = r, from = 1))
  running <- list()
  defects <- list()
  attempt <- 0
  started <- Sys.time()
  report_defect <- function(routine, k, type, detail, log) {
    defects[[length(defects) + 1]] <<- list(routine = routine, k = k, type = type)
    totals[[routine]]$defects <<- totals[[routine]]$defects + 1
    # Past the first few defects of a routine only the count grows.
    if (totals[[routine]]$defects > 5) return(invisible())
    args <- if (is.na(k)) NULL else arguments_for(routine, registered[[routine]], call_seed(opts$seed, routine, k))
    cat(sprintf("\nDEFECT in %s, call %s: %s\n", routine, format(k), type))
    if (nzchar(detail)) cat("  ", gsub("\n", "\n   ", detail), "\n", sep = "")
    if (!is.na(k)) {
      cat("  arguments:\n   ", gsub("\n", "\n    ", deparse_call(routine, args)), "\n", sep = "")
      cat(sprintf("  replay: Rscript tools/fuzz.R --lib %s --seed %g --replay %s --call %g\n", opts$lib, opts$seed, routine, k))
    }
    if (!is.null(log) && file.exists(log)) {
      lines <- readLines(log, warn = FALSE)
      hits <- grep(paste(sanitizer_patterns, collapse = "|"), lines)
      shown <- if (length(hits)) lines[hits[1] + 0:30] else tail(lines, 20)
      shown <- shown[!is.na(shown)]
      if (length(shown)) cat("  output:\n    ", paste(shown, collapse = "\n    "), "\n", sep = "")
    }
  }
  while (length(queue) || length(running)) {
    while (length(queue) && length(running) < opts$jobs) {
      task <- queue[[1]]
      queue <- queue[-1]
      left <- share - totals[[task$routine]]$used
      if (left <= 1 || task$from > opts$calls) next
      attempt <- attempt + 1
      running[[length(running) + 1]] <- start_child(opts, task$routine, task$from, left, work, attempt)
    }
    Sys.sleep(0.1)
    still <- list()
    for (child in running) {
      files <- child$files
      size <- if (file.exists(files$progress)) file.size(files$progress) else 0
      if (size != child$last_size) {
        child$last_size <- size
        child$last_change <- Sys.time()
      }
      if (!file.exists(files$rc) && !child$killed &&
          as.numeric(difftime(Sys.time(), child$last_change, units = "secs")) > opts$hang + 5 &&
          file.exists(files$pid)) {
        pid <- as.integer(readLines(files$pid, warn = FALSE)[1])
        if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
        child$killed <- TRUE
      }
      rc_text <- if (file.exists(files$rc)) readLines(files$rc, warn = FALSE) else character(0)
      if (!length(rc_text)) {
        still[[length(still) + 1]] <- child
        next
      }
      rc <- as.integer(rc_text[1])
      routine <- child$routine
      used <- as.numeric(difftime(Sys.time(), child$started, units = "secs"))
      totals[[routine]]$used <- totals[[routine]]$used + used
      k <- last_call(child)
      log_text <- if (file.exists(files$log)) readLines(files$log, warn = FALSE) else character(0)
      flagged <- any(vapply(sanitizer_patterns, function(p) any(grepl(p, log_text, fixed = TRUE)), logical(1)))
      summary <- if (file.exists(files$summary)) readRDS(files$summary) else NULL
      if (!is.null(summary)) {
        for (field in c("made", "values", "errors", "tortured"))
          totals[[routine]][[field]] <- totals[[routine]][[field]] + summary[[field]]
        for (key in names(summary$messages))
          totals[[routine]]$messages[[key]] <- sum(totals[[routine]]$messages[[key]], summary$messages[[key]])
        for (d in summary$defects) report_defect(routine, d$k, d$type, d$detail, NULL)
      }
      if (rc == 0 && !flagged && !is.null(summary)) next
      # The child died during call k (the last one it announced).
      made_before <- if (is.na(k)) 0 else k - child$from
      totals[[routine]]$made <- totals[[routine]]$made + made_before + 1
      type <- if (child$killed) sprintf("hang (no progress for %gs; child killed)", opts$hang + 5)
              else if (rc == 86 || any(grepl("Sanitizer", log_text))) sprintf("sanitizer report (exit status %d)", rc)
              else if (rc > 128) sprintf("crash (killed by signal %d)", rc - 128)
              else if (rc == 1 && any(grepl("^Execution halted", log_text)))
                "the fuzz driver itself failed (an R error outside the call; see the output)"
              else sprintf("crash (exit status %d)", rc)
      report_defect(routine, k, type, "", files$log)
      # Resume after the offending call; a routine that keeps dying (or
      # hanging, which costs the watchdog's wait each time) is left after a few.
      totals[[routine]]$deaths <- totals[[routine]]$deaths + if (child$killed) 3 else 1
      if (!is.na(k) && totals[[routine]]$deaths < 6) queue[[length(queue) + 1]] <- list(routine = routine, from = k + 1)
    }
    running <- still
  }
  elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  cat(sprintf("\n%-28s %7s %7s %7s %7s %8s %7s\n", "routine", "calls", "values", "errors", "defects", "tortured",
              "seconds"))
  for (routine in routines) {
    t <- totals[[routine]]
    cat(sprintf("%-28s %7d %7d %7d %7d %8d %7.1f\n", routine, as.integer(t$made), as.integer(t$values),
                as.integer(t$errors), as.integer(t$defects), as.integer(t$tortured), t$used))
    if (opts$verbose > 0 && length(t$messages)) {
      counts <- sort(unlist(t$messages), decreasing = TRUE)
      for (key in head(names(counts), opts$verbose)) cat(sprintf("    %6d  %s\n", as.integer(counts[[key]]), key))
    }
  }
  total_calls <- sum(vapply(totals, function(t) t$made, numeric(1)))
  cat(sprintf("fuzz: %d calls over %d routines in %.0fs, %d defects\n", as.integer(total_calls), length(routines),
              elapsed, length(defects)))
  if (length(missing)) cat("not registered (skipped):", paste(missing, collapse = ", "), "\n")
  if (is.null(opts$out)) unlink(work, recursive = TRUE)
  quit(status = if (length(defects)) 1 else 0)
}

opts <- parse_options(commandArgs(trailingOnly = TRUE))
if (!is.null(opts$child)) {
  run_child(opts)
} else if (!is.null(opts$replay)) {
  replay(opts)
} else {
  run_parent(opts)
}
