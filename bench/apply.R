# Applying R functions over margins: kavra against base R's apply.
#
# Builds a 256 x 256 x 128 x 8 double image (67,108,864 elements) and its
# packed int16 form, and times side by side in one run:
#   - mean over margin 4 (one slice per volume) against apply(x, 4, mean);
#   - a small function over margin c(1, 2, 3) of a 64 x 64 x 64 x 8 crop (one
#     slice of 8 values per voxel, one value back from each) against
#     apply(crop, 1:3, f);
#   - mean over margin 4 of the packed image against unpacking it in R
#     (readBin and the scaling) and then apply;
#   - v + 1 over the 200,000 columns of a 1-row and of a 32-row matrix
#     against apply(m, 2, f): the cost per result of the attribute test made
#     before a result joins the one result vector. On R before 4.5 a single
#     value is compared with a one-element copy of itself, and the 32-value
#     results go through the attribute probe; from R 4.5 on both are one
#     ANY_ATTRIB.
# Prints each case's median time and the speed-up (base time / kavra time)
# next to its goal, and the memory R allocates for a simplified call.
#
# Each kavra case is also set against the machine's floor for the same job on
# one thread, the thread the R function runs on (bench/floor.c, see
# bench/helpers.R): the volume sums for margin 4, the per-voxel means scaled
# to the crop for margin 1:3, decoding int16 into doubles for the packed case.
#
# Run from the checkout after tools/install:  Rscript bench/apply.R [library]
# Timings are wall-clock medians; other work on the machine makes them noisy.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/apply.R"), "helpers.R"))
bench_library()

apply_kv <- function(data, margin, fun)
  kv("applyOverMargin", data, margin, fun, NULL, TRUE, NaN, NaN, NULL, NaN)

set.seed(1)
d <- c(256L, 256L, 128L, 8L)
x <- array(rnorm(prod(d), 100, 20), d)
crop <- x[1:64, 1:64, 1:64, ]
low <- min(x)
high <- max(x)
slope <- (high - low) / 65535
intercept <- low + 32768 * slope
packed <- writeBin(as.integer(pmin(pmax(round((x - intercept) / slope), -32768), 32767)), raw(), size = 2,
                   endian = "little")
small <- function(v) v[8] - v[1]
rows1 <- matrix(rnorm(2e5), 1)
rows32 <- matrix(rnorm(32 * 2e5), 32)
plus1 <- function(v) v + 1

cat(sprintf("kavra apply over margins: %s doubles (%.0f MiB), load average %s\n",
            paste(d, collapse = " x "), 8 * prod(d) / 2^20,
            tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1], error = function(e) "?")))

cases <- list(
  list(name = "mean per volume, margin 4",
       kavra = function() apply_kv(x, 4L, mean)$values,
       base = function() apply(x, 4, mean), goal = 2, kernel = "vol_sum_f64", scale = 1),
  list(name = "v[8] - v[1] per voxel of a 64^3 x 8 crop, margin 1:3",
       kavra = function() apply_kv(crop, 1:3, small)$values,
       base = function() as.vector(apply(crop, 1:3, small)), goal = 2, kernel = "voxel_mean (",
       scale = length(crop) / length(x)),
  list(name = "packed int16, mean per volume, margin 4",
       kavra = function() kv("applyOverMarginPacked", packed, "int16", d, 4L, mean, slope, intercept, NULL, TRUE,
                             NaN, NaN, NULL, NaN, NULL)$values,
       base = function() apply(array(readBin(packed, "integer", prod(d), size = 2, endian = "little") * slope +
                                       intercept, d), 4, mean), goal = 10,
       kernel = "dec_i16->f64", scale = 1),
  list(name = "v + 1 per column of a 1 x 2e5 matrix (one-value copy)",
       kavra = function() apply_kv(rows1, 2L, plus1)$values,
       base = function() as.vector(apply(rows1, 2, plus1)), goal = NA, kernel = NULL),
  list(name = "v + 1 per column of a 32 x 2e5 matrix (probe)",
       kavra = function() apply_kv(rows32, 2L, plus1)$values,
       base = function() as.vector(apply(rows32, 2, plus1)), goal = NA, kernel = NULL))

invisible(floor_table())
cat(sprintf("%-56s %10s %10s %8s %6s\n", "case", "kavra s", "base s", "ratio", "goal"))
kavra_times <- numeric()
for (case in cases) {
  same <- isTRUE(all.equal(case$kavra(), as.vector(case$base()), tolerance = 1e-12))
  # Quick cases are timed as loops of calls, one whose warm-up takes over
  # five seconds only once.
  t_kavra <- bench_time(case$kavra, reps = 3, least = 0.2, once_above = 5)
  t_base <- bench_time(case$base, reps = 3, least = 0.2, once_above = 5)
  kavra_times[case$name] <- t_kavra
  cat(sprintf("%-56s %10.4f %10.4f %7.1fx %6s%s\n", case$name, t_kavra, t_base, t_base / t_kavra,
              if (is.na(case$goal)) "" else sprintf("%.0fx", case$goal), if (same) "" else "  RESULTS DIFFER"))
}

if (!is.null(floor_table())) {
  cat("\nAgainst the floor (1 thread)\n")
  for (case in Filter(function(case) !is.null(case$kernel), cases))
    floor_line(case$name, kavra_times[[case$name]], floor_time(case$kernel, 1, case$scale),
               sprintf("%s%s, 1 thread", sub(" [(]$", "", case$kernel),
                       if (case$scale != 1) sprintf(" x %.3f", case$scale) else ""))
}

# Memory of a simplified call: what the call leaves is the results, in one
# vector, where a list of results holds one R object per slice; while it
# runs, R's peak also counts slices that its collector has not yet taken.
allocated <- function(f) {
  gc(reset = TRUE)
  before <- sum(gc()[, 2])
  f()
  sum(gc()[, 6]) - before
}
mib <- function(object) as.numeric(object.size(object)) / 2^20
cat(sprintf("results of margin 1:3 of the crop: simplified %.1f MiB (one vector), as a list %.1f MiB (%d objects)\n",
            mib(apply_kv(crop, 1:3, small)$values),
            mib(kv("applyOverMargin", crop, 1:3, small, NULL, FALSE, NaN, NaN, NULL, NaN)$values),
            prod(dim(crop)[1:3])))
cat(sprintf("peak R memory during that call: kavra %.1f MiB, base apply %.1f MiB\n",
            allocated(function() apply_kv(crop, 1:3, small)), allocated(function() apply(crop, 1:3, small))))
