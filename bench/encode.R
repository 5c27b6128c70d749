# Encoding an image into stored bytes, against what an R user would write
# with base R's writeBin (and aperm for data stored under a layout).
#
#   Rscript bench/encode.R [library]   (after tools/install)
#
# Prints each case's median time, the ratio base R / kavra, and the peak
# resident memory of an encoding call against the size of its result; then
# the int16 cases against the machine's floor for encoding doubles into int16
# (bench/floor.c, see bench/helpers.R) on one thread, the thread encodeImage
# runs on. The float32 case has no matching floor kernel.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/encode.R"), "helpers.R"))
bench_library()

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
  "int16 scaled (0.5, 10)" = function() writeBin(as.integer(round((x - intercept) / slope)), raw(), size = 2, endian = "little"),
  "float32" = function() writeBin(as.vector(x), raw(), size = 4, endian = "little"),
  "int16 scaled, permuted" = function() {
    writeBin(as.integer(round((aperm(x, permuted) - intercept) / slope)), raw(), size = 2, endian = "little")
  })

# Results agree before anything is timed.
for (name in names(kavra_cases))
  if (!identical(kavra_cases[[name]](), base_cases[[name]]())) stop("kavra and base R differ for ", name)

invisible(floor_table())

cat(sprintf("Image %s doubles (%.0f MiB), %d runs per case, medians in seconds\n",
            paste(dims, collapse = " x "), n * 8 / 2^20, runs))
cat("Timings are noisy when other work shares the machine.\n\n")
kavra_times <- bench_against_base(kavra_cases, base_cases, runs)$times

# The permuted case does the same reads and writes as the plain one, only in
# another order, so its least work is the same kernel.
if (!is.null(floor_table())) {
  cat("\nAgainst the floor (1 thread)\n")
  kernel <- "enc_f64->i16"
  for (name in c("int16 scaled (0.5, 10)", "int16 scaled, permuted"))
    floor_line(name, kavra_times[[name]], floor_time(kernel, 1), paste(kernel, "round, 1 thread"))
}
