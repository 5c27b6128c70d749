# Timings of the geometry routines against what an R user would write
# instead. Run from the checkout after tools/install:
#
#   Rscript bench/geometry.R [library]
#
# `library` (default .lib) is where kavra is installed, so that two builds can
# be compared. Each case prints its median elapsed time over a few runs and
# its ratio to the base-R way (above 1: kavra is faster). Every run writes a
# freshly allocated result, as real use does. Timings on a shared machine
# are noisy. The kavra timings are also printed as multiples of the
# machine's memory floor for the same job (bench/floor.c, see
# bench/helpers.R).
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/geometry.R"), "helpers.R"))
bench_library(library_path)
cores <- bench_cores()
invisible(floor_table())

cat(sprintf("kavra from %s, %d cores\n", library_path, cores))

# Permuted copies of a 256 x 256 x 128 x 8 double array (512 MiB).
set.seed(1)
x <- array(runif(256 * 256 * 128 * 8), c(256L, 256L, 128L, 8L))
for (p in list(c(4L, 1L, 2L, 3L), c(2L, 1L, 3L, 4L))) {
  cat(sprintf("permuteView (%s) of 256 x 256 x 128 x 8 doubles\n", paste(p, collapse = ", ")))
  stopifnot(identical(kv("permuteView", x, p, NULL, FALSE, as.integer(cores)), aperm(x, p)))
  base <- bench_time(function() aperm(x, p), 3)
  bench_row("aperm", base)
  kernel <- if (p[1] == 4L) "aperm_4123" else "aperm_2134"
  one <- bench_time(function() kv("permuteView", x, p, NULL, FALSE, 1L), 5)
  bench_row("permuteView, 1 thread", one, base)
  all <- bench_time(function() kv("permuteView", x, p, NULL, FALSE, as.integer(cores)), 5)
  bench_row(sprintf("permuteView, %d threads", cores), all, base)
  case <- sprintf("permuteView (%s)", paste(p, collapse = ", "))
  floor_line(paste(case, "1 thread"), one, floor_time(kernel, 1), kernel)
  floor_line(sprintf("%s %d threads", case, cores), all, floor_time(kernel, cores), kernel)
  bench_row(sprintf("permuteView, %d threads, generic", cores),
            bench_time(function() kv("permuteView", x, p, NULL, TRUE, as.integer(cores)), 5), base)
}
cat("fresh 512 MiB vectors\n")
bench_row("numeric(2^26): R's zero-filled allocation", bench_time(function() numeric(2^26), 5))
bench_row("x + 0: R arithmetic into a fresh vector", bench_time(function() x + 0, 5))
rm(x)
invisible(gc(verbose = FALSE))

# Line sums of a 512 x 512 x 256 double array (512 MiB).
y <- array(runif(512 * 512 * 256), c(512L, 512L, 256L))
slices <- function(y) vapply(seq_len(dim(y)[3]), function(k) rowSums(y[, , k]), numeric(dim(y)[1]))
ways <- list(
  list(axis = 1L, name = "colSums(y)", run = function() colSums(y),
       apply = function() apply(y, c(2, 3), sum)),
  list(axis = 2L, name = "rowSums of each slice y[, , k]", run = function() slices(y),
       apply = function() apply(y, c(1, 3), sum)),
  list(axis = 3L, name = "rowSums(y, dims = 2)", run = function() rowSums(y, dims = 2),
       apply = function() apply(y, c(1, 2), sum)))
for (way in ways) {
  cat(sprintf("lineSums along axis %d of 512 x 512 x 256 doubles\n", way$axis))
  stopifnot(isTRUE(all.equal(kv("lineSums", y, way$axis, NULL, FALSE), as.vector(way$run()))))
  by_apply <- bench_time(way$apply, 1, once_above = 0)  # one run: it takes seconds
  bench_row("apply(..., sum)", by_apply)
  base <- bench_time(way$run, 5)
  bench_row(way$name, base, by_apply)
  mine <- bench_time(function() kv("lineSums", y, way$axis, NULL, FALSE), 5)
  bench_row("lineSums", mine, base)
  floor_line(sprintf("lineSums axis %d", way$axis), mine, floor_time("sum_f64", 1), "sum_f64, 1 thread")
  bench_row("lineSums against apply", mine, by_apply)
  bench_row("lineSums, generic", bench_time(function() kv("lineSums", y, way$axis, NULL, TRUE), 5), base)
}
floor_summary()
