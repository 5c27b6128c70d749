# Decoding stored images straight into sparse images, against decoding them
# densely and converting with denseToSparse, and against base R (readBin,
# the scaling, which); then packed reads against readBin(con, "raw", n).
#
#   Rscript bench/decode-sparse.R [library]   (after tools/install)
#
# The images: 256 x 256 x 128 x 8 int16 with slope 0.5 and intercept -10,
# zero (a stored 20) at the same locations in every volume, as outside a
# brain: 80 % of the locations in one image, 20 % in the other. Each case's
# median time in one run, the ratios, and the peak resident memory of one
# call (VmHWM in a fresh R process, above what it held before the call)
# against the size of the dense result.
#
# Each kavra case is also set against the machine's floor for the same job
# on one thread, the thread the decoder runs on (bench/floor.c, see
# bench/helpers.R): a pread of the stored bytes from the page cache plus
# decoding the present values into doubles (the int16 decoding kernel scaled
# by their share); the packed reads against the pread alone.
args <- commandArgs(trailingOnly = TRUE)
child <- match("--child", args)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
script <- if (length(script) == 1) script else "bench/decode-sparse.R"
source(file.path(dirname(script), "helpers.R"))
library_path <- normalizePath(bench_library(args))

runs <- 3L
dims <- c(256L, 256L, 128L, 8L)
m <- prod(dims[1:3])
n <- prod(dims)
slope <- 0.5
intercept <- -10
zero_stored <- 20L
dir <- if (!is.na(child)) Sys.getenv("KAVRA_BENCH_DIR") else tempdir()
image_path <- function(share) file.path(dir, sprintf("sparse-%02d.bin", round(100 * share)))
mask_path <- function(share) file.path(dir, sprintf("sparse-%02d.rds", round(100 * share)))
shares <- c(0.8, 0.2)

decode_file <- function(path, mode = "dense", mask = NULL, type = "int16", d = dims) {
  con <- file(path, "rb")
  on.exit(close(con))
  reader <- function(count) readBin(con, "raw", count)
  skipper <- function(count) seek(con, count, origin = "current")
  kv("decodeImage", reader, skipper, type, FALSE, slope, intercept, d, NULL, 3L, mode, NULL, mask, FALSE)
}

base_sparse <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  x <- readBin(con, "integer", n, size = 2, endian = "little") * slope + intercept
  locations <- unique((which(x != 0) - 1) %% m) + 1
  present <- logical(m)
  present[locations] <- TRUE
  list(mask = packBits(c(present, logical((-m) %% 64)), "raw"), values = t(matrix(x, m)[present, , drop = FALSE]))
}

cases <- function(share, mask) {
  path <- image_path(share)
  list("sparse, no mask" = function() decode_file(path, "sparse"),
       "sparse, with mask" = function() decode_file(path, "sparse", mask),
       "dense + denseToSparse" = function() kv("denseToSparse", array(decode_file(path), dims), 3L),
       "base R" = function() base_sparse(path))
}

# A child process runs one call and reports its peak memory above what it
# held before (the mask is read before the baseline, as a caller holds it).
if (!is.na(child)) {
  share <- as.numeric(args[child + 1])
  f <- cases(share, readRDS(mask_path(share)))[[args[child + 2]]]
  decode_file(image_path(share), "dense", type = "uint8", d = c(1L, 1L, 1L, 1L))  # warm the code paths
  cat(sprintf("%.1f\n", peak_memory(f)[["peak"]]))
  quit(save = "no")
}

peak_in_child <- function(share, name) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(script), shQuote(library_path), "--child", share, shQuote(name)), stdout = TRUE,
                 env = paste0("KAVRA_BENCH_DIR=", dir))
  as.numeric(tail(out, 1))
}

dense_mib <- n * 8 / 2^20
cat(sprintf("Image %s int16 (%.0f MiB stored, dense result %.0f MiB), %d runs per case, medians in seconds\n",
            paste(dims, collapse = " x "), n * 2 / 2^20, dense_mib, runs))
cat("Timings are noisy when other work shares the machine.\n")
for (share in shares) {
  set.seed(round(100 * share))
  present <- logical(m)
  present[sample(m, round((1 - share) * m))] <- TRUE
  stored <- sample(c(-32768:19, 21:32767), n, replace = TRUE)
  stored[rep(!present, dims[4])] <- zero_stored
  writeBin(stored, image_path(share), size = 2, endian = "little")
  saveRDS(present, mask_path(share), compress = FALSE)
  rm(stored)
  # The floor's pread kernel reads this image's file (128 MiB of int16).
  invisible(floor_table(file = image_path(share)))

  fs <- cases(share, present)
  # Results agree before anything is timed.
  reference <- fs[["base R"]]()
  for (name in names(fs)[1:3]) {
    result <- fs[[name]]()
    if (!identical(result$mask, reference$mask) || !identical(as.vector(result$values), as.vector(reference$values)))
      stop("results differ: ", name)
  }
  result_mib <- as.numeric(object.size(reference$values)) / 2^20
  rm(reference, result)

  cat(sprintf("\n%.0f %% of the locations zero (sparse values %.0f MiB)\n", 100 * share, result_mib))
  cat(sprintf("%-24s %9s %14s %14s %10s %13s\n", "case", "seconds", "dense+d2s / x", "base R / x", "peak MiB",
              "peak / dense"))
  times <- vapply(fs, bench_time, numeric(1), reps = runs)
  for (name in names(fs)) {
    peak <- peak_in_child(share, name)
    cat(sprintf("%-24s %9.3f %14.2f %14.2f %10.0f %13.2f\n", name, times[[name]],
                times[["dense + denseToSparse"]] / times[[name]], times[["base R"]] / times[[name]], peak,
                peak / dense_mib))
  }
  if (!is.null(floor_table())) {
    floor <- floor_time("pread int16 file", 1) + floor_time("dec_i16->f64", 1, 1 - share)
    what <- sprintf("pread 128MiB + dec_i16->f64 x %.2f, 1 thread", 1 - share)
    for (name in names(fs)[1:3]) floor_line(sprintf("%s, %.0f %% zero", name, 100 * share), times[[name]], floor, what)
  }
  unlink(c(image_path(share), mask_path(share)))
}

# Packed reads against one readBin of the same bytes: one reader call (the
# reader's vector is the result) and two calls (chunks copied into it).
cat(sprintf("\n%-34s %9s %9s %7s\n", "packed int16", "kavra", "readBin", "ratio"))
packed_floors <- list()
for (volumes in c(4L, 8L)) {
  d <- c(dims[1:3], volumes)
  bytes <- prod(d) * 2
  path <- file.path(dir, "packed.bin")
  writeBin(sample(-32768:32767, prod(d), replace = TRUE), path, size = 2, endian = "little")
  kavra_time <- bench_time(function() decode_file(path, "packed", d = d), runs)
  base_time <- bench_time(function() {
    con <- file(path, "rb")
    on.exit(close(con))
    readBin(con, "raw", bytes)
  }, runs)
  label <- sprintf("%.0f MiB (%d reader call%s)", bytes / 2^20, ceiling(bytes / 2^26), if (bytes > 2^26) "s" else "")
  cat(sprintf("%-34s %9.3f %9.3f %7.2f\n", label, kavra_time, base_time, base_time / kavra_time))
  packed_floors[[label]] <- list(time = kavra_time, floor = floor_time("pread int16 file", 1, volumes / 8),
                                 what = sprintf("pread 128MiB x %.2f, 1 thread", volumes / 8))
  unlink(path)
}
if (!is.null(floor_table())) {
  cat("\nPacked reads against the floor\n")
  for (label in names(packed_floors))
    floor_line(paste("packed", label), packed_floors[[label]]$time, packed_floors[[label]]$floor,
               packed_floors[[label]]$what)
}
floor_summary()
