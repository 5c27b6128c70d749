# Encoding an image into stored bytes, against what an R user would write
# with base R's writeBin (and aperm for data stored under a layout).
#
#   Rscript bench/encode.R            (after tools/install)
#
# Prints each case's median time, the ratio base R / kavra, and the peak
# resident memory of an encoding call against the size of its result. When
# gcc is found, the machine's floor for encoding doubles into int16 (one
# thread, from /work/shared/bench/floor.c) is printed beside it.
lib <- if (dir.exists(".lib")) normalizePath(".lib") else NULL
.libPaths(c(lib, .libPaths()))
library(kavra)
kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")

runs <- 5L
dims <- c(256L, 256L, 128L, 8L)
n <- prod(dims)
set.seed(1)
# Values that fit int16 under the scaling below: stored = (x - 10) / 0.5.
x <- array(sample(-32768:32767, n, replace = TRUE) * 0.5 + 10, dims)
slope <- 0.5
intercept <- 10
# The stored layout of the permuted case: the first two axes swapped.
permuted <- c(2L, 1L, 3L, 4L)

kavra_cases <- list(
  "int16 scaled (0.5, 10)" = function() kv("encodeImage", x, "int16", FALSE, slope, intercept, dims, NULL, FALSE),
  "float32" = function() kv("encodeImage", x, "float32", FALSE, 1, 0, dims, NULL, FALSE),
  "int16 scaled, permuted" = function() kv("encodeImage", x, "int16", FALSE, slope, intercept, dims, permuted, FALSE))
base_cases <- list(
  "int16 scaled (0.5, 10)" = function() writeBin(as.integer(round((x - intercept) / slope)), raw(), size = 2),
  "float32" = function() writeBin(as.vector(x), raw(), size = 4),
  "int16 scaled, permuted" = function() {
    writeBin(as.integer(round((aperm(x, permuted) - intercept) / slope)), raw(), size = 2)
  })

median_time <- function(f) {
  times <- numeric(runs)
  for (i in seq_len(runs)) {
    invisible(gc())
    times[i] <- system.time(result <- f())[["elapsed"]]
    rm(result)
  }
  median(times)
}

# Peak resident memory of one call above what the process held before it
# (the kernel's high-water mark, reset through /proc/self/clear_refs).
status_kib <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0(field, ":"), "", line)), " +")[[1]][1])
}
peak_of <- function(f) {
  if (!file.exists("/proc/self/clear_refs")) return(c(peak = NA, result = NA))
  invisible(gc())
  before <- status_kib("VmRSS")
  writeLines("5", "/proc/self/clear_refs")
  result <- f()
  peak <- status_kib("VmHWM")
  c(peak = (peak - before) / 1024, result = as.numeric(object.size(result)) / 2^20)
}

# Results agree before anything is timed.
for (name in names(kavra_cases))
  if (!identical(kavra_cases[[name]](), base_cases[[name]]())) stop("kavra and base R differ for ", name)

# The floor of the int16 encoding on one thread, when it can be built.
floor_source <- "/work/shared/bench/floor.c"
floor_int16 <- NA
if (nzchar(Sys.which("gcc")) && file.exists(floor_source)) {
  binary <- file.path(tempdir(), "floor")
  built <- system2("gcc", c("-O3", "-march=native", "-fopenmp", "-fno-tree-loop-distribute-patterns",
                            shQuote(floor_source), "-o", shQuote(binary), "-lm"), stdout = FALSE, stderr = FALSE)
  if (built == 0) {
    out <- system2(binary, "3", stdout = TRUE)
    # kernel name (three words), threads, MiB, median, best, GB/s
    fields <- strsplit(trimws(grep("^enc_f64->i16", out, value = TRUE)), " +")
    one <- Filter(function(f) length(f) >= 6 && f[4] == "1", fields)
    if (length(one) > 0) floor_int16 <- as.numeric(one[[1]][6])
  }
}

cat(sprintf("Image %s doubles (%.0f MiB), %d runs per case, medians in seconds\n",
            paste(dims, collapse = " x "), n * 8 / 2^20, runs))
cat("Timings are noisy when other work shares the machine.\n\n")
cat(sprintf("%-24s %9s %9s %7s %12s %12s\n", "case", "kavra", "base R", "ratio", "peak MiB", "result MiB"))
for (name in names(kavra_cases)) {
  k <- median_time(kavra_cases[[name]])
  b <- median_time(base_cases[[name]])
  p <- peak_of(kavra_cases[[name]])
  cat(sprintf("%-24s %9.3f %9.3f %7.1f %12.0f %12.0f\n", name, k, b, b / k, p[["peak"]], p[["result"]]))
}
if (!is.na(floor_int16))
  cat(sprintf("\nFloor of encoding doubles into int16 on one thread (floor.c, median): %.3f s\n", floor_int16))
