# Timings of packing, unpacking and the dense-sparse conversions, side by side
# with the base-R way of doing the same. Run from the checkout after
# tools/install:
#
#   Rscript bench/storage.R [library] [repetitions]
#
# `library` is the library kavra is installed in (default .lib), so that two
# builds can be compared on the same machine. Each case prints its median
# elapsed time over the repetitions and the ratio base R / kavra (above 1:
# kavra is faster), and the kavra time as a multiple of the machine's
# one-thread memory floor for the same job (bench/floor.c, see
# bench/helpers.R): these routines run on one thread. Timings taken while
# other jobs run are noisy.
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
repetitions <- if (length(args) >= 2) as.integer(args[2]) else 5L
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/storage.R"), "helpers.R"))
bench_library(library_path)

median_time <- function(expr) {
  expr <- substitute(expr)
  frame <- parent.frame()
  times <- vapply(seq_len(repetitions), function(i) {
    gc(FALSE)
    system.time(eval(expr, frame))[["elapsed"]]
  }, numeric(1))
  median(times)
}

# `kernel`: the floor kernel of the job, `scale` its size relative to it.
report <- function(case, kavra, base, same, kernel = NULL, scale = 1) {
  floor <- if (is.null(kernel)) NA_real_ else floor_time(kernel, 1, scale)
  cat(sprintf("%-34s kavra %7.3f s   base R %7.3f s   ratio %6.1f   floor %7s   %s\n", case, kavra, base,
              base / kavra, floor_ratio(kavra, floor), if (same) "same result" else "RESULTS DIFFER"))
  if (!is.na(floor)) floor_line(case, kavra, floor, sprintf("%s%s, 1 thread", kernel,
                                                              if (scale != 1) sprintf(" x %.2f", scale) else ""))
}
invisible(floor_table())

n <- 67108864
set.seed(1)
cat(sprintf("%d doubles (%.0f MiB), %d repetitions, library %s\n", n, n * 8 / 2^20, repetitions, library_path))
x <- rnorm(n, 1000, 300)
range <- kv("valueRange", x)
scaling <- kv("calibrateStorage", "int16", range$low, range$high, FALSE)
slope <- scaling$slope
intercept <- scaling$intercept

# Packing to int16 with the calibrated scaling.
t_kavra <- median_time(packed <- kv("packNarrow", x, "int16", slope, intercept))
t_base <- median_time(packed_base <- writeBin(as.integer(round((x - intercept) / slope)), raw(), size = 2))
report("pack int16, scaled", t_kavra, t_base, identical(packed, packed_base), "enc_f64->i16")
rm(packed_base)

# Unpacking it with the scaling.
t_kavra <- median_time(unpacked <- kv("unpackNarrow", packed, "int16", n, slope, intercept, NULL, NULL))
t_base <- median_time(unpacked_base <- readBin(packed, "integer", n, size = 2) * slope + intercept)
report("unpack int16, scaled", t_kavra, t_base, identical(unpacked, unpacked_base), "dec_i16->f64")
rm(unpacked, unpacked_base)

# The plain cases: whole numbers under the identity scaling.
whole <- round(x)
t_kavra <- median_time(packed <- kv("packNarrow", whole, "int16", 1, 0))
t_base <- median_time(packed_base <- writeBin(as.integer(round(whole)), raw(), size = 2))
report("pack int16, identity", t_kavra, t_base, identical(packed, packed_base), "enc_f64->i16")
rm(packed_base, whole)
t_kavra <- median_time(unpacked <- kv("unpackNarrow", packed, "int16", n, 1, 0, NULL, NULL))
t_base <- median_time(unpacked_base <- readBin(packed, "integer", n, size = 2))
report("unpack int16, identity", t_kavra, t_base, identical(unpacked, as.double(unpacked_base)), "dec_i16->f64")
rm(unpacked, unpacked_base, packed, x)

# A 256 x 256 x 128 x 8 image, 80 % zero, to sparse and back. Base R keeps
# the indices and values of the non-zero elements and rebuilds by assignment.
dims <- c(256L, 256L, 128L, 8L)
image <- array(rnorm(n), dims)
image[sample.int(n, n * 0.8)] <- 0
t_kavra <- median_time(sparse <- kv("denseToSparse", image, 3L))
t_base <- median_time({
  where <- which(image != 0)
  values <- image[where]
})
report("dense to sparse (80 % zero)", t_kavra, t_base,
       identical(sum(sparse$values != 0), length(values)), "sum_f64")
t_kavra <- median_time(dense <- kv("sparseToDense", sparse$mask, sparse$values, dims, 3L, NULL))
t_base <- median_time({
  dense_base <- numeric(n)
  dense_base[where] <- values
  dim(dense_base) <- dims
})
report("sparse to dense (80 % zero)", t_kavra, t_base, identical(dense, image) && identical(dense_base, image),
       "fresh mmap+fill 512MiB, MADV_HUGEPAGE")
t_identity <- t_kavra

# The same sparse image stored under layouts that permute (and reverse) the
# spatial axes: the result is the dense image of the view, aperm in base R.
for (layout in list(c(2L, 1L, 3L, 4L), c(3L, -1L, 2L, 4L))) {
  stored <- abs(layout)
  view_dims <- dims[stored]
  t_kavra <- median_time(dense <- kv("sparseToDense", sparse$mask, sparse$values, view_dims, 3L, layout))
  t_base <- median_time({
    dense_base <- numeric(n)
    dense_base[where] <- values
    dim(dense_base) <- dims
    dense_base <- aperm(dense_base, stored)
    for (axis in which(layout < 0)) {
      index <- lapply(dim(dense_base), seq_len)
      index[[axis]] <- rev(index[[axis]])
      dense_base <- do.call(`[`, c(list(dense_base), index, drop = FALSE))
    }
  })
  same <- identical(dim(dense), dim(dense_base)) && identical(as.vector(dense), as.vector(dense_base))
  case <- sprintf("sparse to dense, layout (%s)", paste(layout, collapse = ", "))
  report(case, t_kavra, t_base, same, "fresh mmap+fill 512MiB, MADV_HUGEPAGE")
  cat(sprintf("%-34s %.2f x the identity layout (goal: at most 2 x)\n", "", t_kavra / t_identity))
}
floor_summary()
