# Decoding stored images through reader and skipper closures over a file
# connection, against what an R user would write with base R's readBin.
#
#   Rscript bench/decode.R            (after tools/install)
#
# Prints each case's median time, the ratio base R / kavra, the peak
# resident memory of a decoding call against the size of its result, and
# what the huge-page advice on fresh result vectors gains: the kavra cases
# run a second time in a child process whose transparent huge pages are
# switched off (prctl PR_SET_THP_DISABLE, inherited across exec), where the
# advice has no effect.
#
# Each kavra case is also set against its floor: the reader's own
# readBin(con, "raw", n) of the bytes the decoder reads, in the decoder's
# calls of at most 64 MiB, plus a first fill of a fresh result of the same
# size (bench/floor.c, "fresh mmap+fill, MADV_HUGEPAGE", scaled; see
# bench/helpers.R), at 1 thread and at all cores.
#
#   Rscript bench/decode.R [library]
args <- commandArgs(trailingOnly = TRUE)
child <- "--child" %in% args
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/decode.R"), "helpers.R"))
library_path <- normalizePath(bench_library(args))
cores <- bench_cores()

runs <- 5L
dims <- c(256L, 256L, 128L, 8L)
n <- prod(dims)
dir <- if (child) Sys.getenv("KAVRA_BENCH_DIR") else tempdir()
path16 <- file.path(dir, "bench-int16.bin")
path32 <- file.path(dir, "bench-float32.bin")
if (!child) {
  set.seed(1)
  values <- sample(-32768:32767, n, replace = TRUE)
  writeBin(values, path16, size = 2, endian = "little")
  writeBin(as.double(values) / 7, path32, size = 4, endian = "little")
  rm(values)
}

# Decodes a file through closures over one connection.
decode_file <- function(path, type, slope = 1, intercept = 0, layout = NULL, mode = "dense", volumes = NULL) {
  con <- file(path, "rb")
  on.exit(close(con))
  reader <- function(n) readBin(con, "raw", n)
  skipper <- function(n) seek(con, n, origin = "current")
  kv("decodeImage", reader, skipper, type, FALSE, slope, intercept, dims, layout, 3L, mode, volumes, NULL, FALSE)
}
read_file <- function(path, what, size, count = n) {
  con <- file(path, "rb")
  on.exit(close(con))
  readBin(con, what, count, size = size, endian = "little")
}

# The stored layout of the permuted case: the first two axes swapped (the
# file holds the image transposed in each slice), read back in view order.
permuted <- c(2L, 1L, 3L, 4L)

kavra_cases <- list(
  "int16 scaled (0.5, 10)" = function() decode_file(path16, "int16", 0.5, 10),
  "int16 unscaled" = function() decode_file(path16, "int16"),
  "float32 to double" = function() decode_file(path32, "float32"),
  "int16 permuted layout" = function() decode_file(path16, "int16", layout = permuted),
  "int16 kept packed" = function() decode_file(path16, "int16", mode = "packed"),
  "int16 volumes 6, 1" = function() decode_file(path16, "int16", volumes = c(6, 1)))
base_cases <- list(
  "int16 scaled (0.5, 10)" = function() read_file(path16, "integer", 2) * 0.5 + 10,
  "int16 unscaled" = function() read_file(path16, "integer", 2),
  "float32 to double" = function() read_file(path32, "double", 4),
  "int16 permuted layout" = function() {
    aperm(array(read_file(path16, "integer", 2), dims[permuted]), permuted)
  },
  "int16 kept packed" = function() read_file(path16, "raw", 1, 2 * n),
  "int16 volumes 6, 1" = function() {
    con <- file(path16, "rb")
    on.exit(close(con))
    m <- prod(dims[1:3])
    seek(con, 1 * m * 2)
    v1 <- readBin(con, "integer", m, size = 2, endian = "little")
    seek(con, 6 * m * 2)
    c(readBin(con, "integer", m, size = 2, endian = "little"), v1)
  })

if (child) {
  # Only the kavra cases, for the parent's comparison.
  for (name in names(kavra_cases)) cat(sprintf("%s\t%.4f\n", name, bench_time(kavra_cases[[name]], runs)))
  quit(save = "no")
}

# What each case's reader must deliver: the bytes read, in calls of at most
# 64 MiB, with the skips of the volume case.
chunk_bytes <- 64 * 2^20
read_raw <- function(path, spans) {
  con <- file(path, "rb")
  on.exit(close(con))
  for (span in spans) {
    if (span[1] > 0) seek(con, span[1], origin = "current")
    left <- span[2]
    while (left > 0) {
      k <- min(left, chunk_bytes)
      readBin(con, "raw", k)
      left <- left - k
    }
  }
}
volume_bytes <- prod(dims[1:3]) * 2
reader_cases <- list(
  "int16 scaled (0.5, 10)" = function() read_raw(path16, list(c(0, 2 * n))),
  "int16 unscaled" = function() read_raw(path16, list(c(0, 2 * n))),
  "float32 to double" = function() read_raw(path32, list(c(0, 4 * n))),
  "int16 permuted layout" = function() read_raw(path16, list(c(0, 2 * n))),
  "int16 kept packed" = function() read_raw(path16, list(c(0, 2 * n))),
  "int16 volumes 6, 1" = function() read_raw(path16, list(c(volume_bytes, volume_bytes),
                                                          c(4 * volume_bytes, volume_bytes))))
fill_kernel <- "fresh mmap+fill 512MiB, MADV_HUGEPAGE"

# Results agree before anything is timed.
for (name in names(kavra_cases)) {
  a <- kavra_cases[[name]]()
  b <- base_cases[[name]]()
  if (name == "int16 kept packed") a <- as.vector(a)
  if (!identical(as.vector(a), as.vector(b))) stop("kavra and base R differ for ", name)
}

cat(sprintf("Image %s int16 (%.0f MiB stored), %d runs per case, medians in seconds\n",
            paste(dims, collapse = " x "), n * 2 / 2^20, runs))
cat("Timings are noisy when other work shares the machine.\n\n")
measured <- bench_against_base(kavra_cases, base_cases, runs)
kavra_times <- measured$times
result_mib <- measured$result_mib
reader_times <- vapply(reader_cases[names(kavra_times)], bench_time, numeric(1), reps = runs)

if (!is.null(floor_table())) {
  cat("\nAgainst the floor: the reader alone + a first fill of the result (1 thread, all cores)\n")
  for (name in names(kavra_times)) {
    for (threads in unique(c(1L, cores))) {
      fill <- floor_time(fill_kernel, threads, result_mib[[name]] / 512)
      floor_line(sprintf("%s, fill on %d thread%s", name, threads, if (threads == 1) "" else "s"),
                 kavra_times[[name]], reader_times[[name]] + fill,
                 sprintf("reader %.3fs + fill %.3fs", reader_times[[name]], fill))
    }
  }
}

# The same kavra cases without transparent huge pages.
python <- Sys.which("python3")
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
if (nzchar(python) && length(script) == 1 && file.exists("/proc/self/clear_refs")) {
  launcher <- paste(
    "import ctypes, os, sys",
    "ctypes.CDLL(None, use_errno=True).prctl(41, 1, 0, 0, 0)",
    "os.execvp(sys.argv[1], sys.argv[1:])", sep = "; ")
  out <- system2(python, c("-c", shQuote(launcher), file.path(R.home("bin"), "Rscript"), shQuote(script), shQuote(library_path),
                           "--child"),
                 stdout = TRUE, env = paste0("KAVRA_BENCH_DIR=", tempdir()))
  fields <- strsplit(out, "\t")
  plain <- setNames(as.numeric(vapply(fields, `[`, "", 2)), vapply(fields, `[`, "", 1))
  cat("\nHuge-page advice on results: kavra without transparent huge pages / with them\n")
  for (name in names(kavra_times))
    cat(sprintf("%-24s %9.3f %9.3f %7.1f\n", name, plain[[name]], kavra_times[[name]], plain[[name]] / kavra_times[[name]]))
} else {
  cat("\n(python3 not found: the huge-page comparison is skipped)\n")
}
