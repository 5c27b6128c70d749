# Shared pieces of the benchmarks: the library to load, timing, and the
# machine's memory floor printed beside kavra's timings.
#
# Every script sources this file first:
#
#   source(file.path(dirname(bench_script()), "helpers.R"))   # or bench/helpers.R
#
# The floor is bench/floor.c: plain C/OpenMP kernels doing the least work of
# each job on a 256 x 256 x 128 x 8 image (read the image once, write the
# result once) at 1, 2, 4 and 8 threads. It is built once per run with gcc
# into the session's temporary directory and run once; a script then prints
# each kavra time as a multiple of its matching floor kernel. Without gcc, or
# with KAVRA_BENCH_FLOOR=0, the floor columns are left empty.

# The library kavra is loaded from: the first argument that names a
# directory, else .lib of the checkout.
bench_library <- function(args = commandArgs(trailingOnly = TRUE)) {
  given <- args[!startsWith(args, "--") & dir.exists(args)]
  path <- if (length(given) >= 1) given[1] else ".lib"
  if (dir.exists(path)) .libPaths(c(normalizePath(path), .libPaths()))
  suppressPackageStartupMessages(library(kavra))
  invisible(path)
}

kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")
bench_cores <- function() parallel::detectCores()

# The path of the running script (for finding floor.c beside it).
bench_script <- function() {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(file) == 1) normalizePath(file) else file.path(getwd(), "bench", "script.R")
}

# Median elapsed time of `reps` calls of f after one warm-up call, with a
# garbage collection before each (so a fresh result costs what it costs)
# unless `collect` is FALSE. With `least` above 0, a call quicker than that is
# timed as a loop of up to 50 calls lasting about `least` seconds; a call
# whose warm-up took longer than `once_above` seconds is timed by the warm-up
# alone.
bench_time <- function(f, reps = 5, least = 0, once_above = Inf, collect = TRUE) {
  first <- system.time(f())[["elapsed"]]
  if (first > once_above) return(first)
  calls <- if (least > 0) min(50, max(1, ceiling(least / max(first, 0.001)))) else 1
  median(vapply(seq_len(reps), function(i) {
    if (collect) invisible(gc(FALSE))
    system.time(for (k in seq_len(calls)) f())[["elapsed"]] / calls
  }, numeric(1)))
}

# One printed row: a case and its time, and where given the time of the way
# it is compared with and the ratio of the two (above 1: the case is faster),
# its multiple of the memory floor kernel `kernel` at `threads` threads for a
# job `scale` times the kernel's (recorded for floor_summary()), and whether
# the two ways gave the same result.
bench_row <- function(case, seconds, reference = NA, same = NA, kernel = NULL, threads = 1, scale = 1) {
  floor <- if (is.null(kernel)) NA_real_ else floor_time(kernel, threads, scale)
  cat(sprintf("  %-52s %8.3f s", case, seconds))
  if (!is.na(reference)) cat(sprintf("   against %8.3f s, ratio %6.2f", reference, reference / seconds))
  if (!is.na(floor)) cat(sprintf("   floor %s", floor_ratio(seconds, floor)))
  if (!is.na(same)) cat(if (same) "   same result" else "   RESULTS DIFFER")
  cat("\n")
  if (!is.na(floor)) {
    floor_line(case, seconds, floor, sprintf("%s%s, %d thread%s", kernel, if (scale != 1) sprintf(" x %.2f", scale)
                                             else "", threads, if (threads == 1) "" else "s"))
  }
}

# ---- peak memory ----
# A field of /proc/self/status (VmRSS, VmHWM) in KiB.
status_kib <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0(field, ":"), "", line)), " +")[[1]][1])
}

# Peak resident memory of one call of f above what the process held before
# it (the kernel's high-water mark, reset through /proc/self/clear_refs),
# and the size of its result, both in MiB; NA where there is no clear_refs.
peak_memory <- function(f) {
  if (!file.exists("/proc/self/clear_refs")) return(c(peak = NA_real_, result = NA_real_))
  invisible(gc())
  before <- status_kib("VmRSS")
  writeLines("5", "/proc/self/clear_refs")
  result <- f()
  peak <- status_kib("VmHWM")
  c(peak = (peak - before) / 1024, result = as.numeric(object.size(result)) / 2^20)
}

# Times each kavra case and the base-R case of the same name, and prints a
# row per case: both medians, base R / kavra, and the peak resident memory of
# one kavra call against the size of its result. Returns the kavra medians
# and result sizes (MiB), named by case.
bench_against_base <- function(kavra_cases, base_cases, reps = 5) {
  cat(sprintf("%-24s %9s %9s %7s %12s %12s\n", "case", "kavra", "base R", "ratio", "peak MiB", "result MiB"))
  times <- numeric()
  result_mib <- numeric()
  for (name in names(kavra_cases)) {
    k <- bench_time(kavra_cases[[name]], reps)
    b <- bench_time(base_cases[[name]], reps)
    p <- peak_memory(kavra_cases[[name]])
    times[name] <- k
    result_mib[name] <- p[["result"]]
    cat(sprintf("%-24s %9.3f %9.3f %7.1f %12.0f %12.0f\n", name, k, b, b / k, p[["peak"]], p[["result"]]))
  }
  list(times = times, result_mib = result_mib)
}

# ---- the floor ----
.floor_cache <- new.env()

# The floor table (kernel, threads, MiB, median, best), or NULL when it
# cannot be built. `file` is an optional 128 MiB file for the pread kernel.
floor_table <- function(reps = 5, file = NULL) {
  if (!is.null(.floor_cache$table) || isTRUE(.floor_cache$failed)) return(.floor_cache$table)
  source_file <- file.path(dirname(bench_script()), "floor.c")
  gcc <- Sys.which("gcc")
  if (identical(Sys.getenv("KAVRA_BENCH_FLOOR"), "0") || !nzchar(gcc) || !file.exists(source_file)) {
    .floor_cache$failed <- TRUE
    return(NULL)
  }
  binary <- file.path(tempdir(), "kavra-floor")
  status <- system2(gcc, c("-O3", "-march=native", "-fopenmp", "-fno-tree-loop-distribute-patterns",
                           shQuote(source_file), "-o", shQuote(binary), "-lm"), stdout = FALSE, stderr = FALSE)
  if (status != 0) {
    .floor_cache$failed <- TRUE
    return(NULL)
  }
  out <- system2(binary, c(reps, if (!is.null(file)) shQuote(file)), stdout = TRUE)
  pattern <- "^(.*\\S)\\s+([0-9]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)$"
  rows <- grep(pattern, out[!startsWith(out, "#") & !startsWith(out, "kernel")], value = TRUE)
  table <- data.frame(kernel = sub(pattern, "\\1", rows), threads = as.integer(sub(pattern, "\\2", rows)),
                      mib = as.numeric(sub(pattern, "\\3", rows)), median = as.numeric(sub(pattern, "\\4", rows)),
                      best = as.numeric(sub(pattern, "\\5", rows)), stringsAsFactors = FALSE)
  .floor_cache$table <- table
  cat(sprintf("Floor: %s, %d kernels at %s threads, medians of %d runs\n", basename(source_file),
              length(unique(table$kernel)), paste(unique(table$threads), collapse = "/"), reps))
  table
}

# The floor time of the kernel whose name starts with `kernel`, at the
# largest thread count of the table not above `threads`, times `scale`
# (for a job of a different size). NA when there is no floor.
floor_time <- function(kernel, threads = 1, scale = 1) {
  table <- floor_table()
  if (is.null(table)) return(NA_real_)
  rows <- table[startsWith(table$kernel, kernel), , drop = FALSE]
  rows <- rows[rows$threads <= max(threads, 1), , drop = FALSE]
  if (nrow(rows) == 0) return(NA_real_)
  rows$median[which.max(rows$threads)] * scale
}

# "3.2x" for time / floor, blank without a floor.
floor_ratio <- function(time, floor) if (is.na(floor) || floor <= 0) "" else sprintf("%.2fx", time / floor)

# One line per kavra timing against its floor, and a table of them kept for
# the summary: print_floor_line(case, time, floor, label).
.floor_lines <- new.env()
.floor_lines$rows <- list()
floor_line <- function(case, time, floor, what) {
  .floor_lines$rows[[length(.floor_lines$rows) + 1]] <- list(case = case, time = time, floor = floor, what = what)
  cat(sprintf("  %-46s %9.4fs   floor %9.4fs  %8s   (%s)\n", case, time, floor,
              floor_ratio(time, floor), what))
}

# Prints every recorded kavra time as a multiple of its floor.
floor_summary <- function() {
  rows <- .floor_lines$rows
  if (length(rows) == 0 || is.null(floor_table())) return(invisible())
  cat("\nkavra time / memory floor (floor kernel in brackets):\n")
  for (r in rows) cat(sprintf("  %-46s %8s   (%s)\n", r$case, floor_ratio(r$time, r$floor), r$what))
}
