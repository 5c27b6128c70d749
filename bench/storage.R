# Timings of packing, unpacking and the dense-sparse conversions, side by side
# with the base-R way of doing the same. Run from the checkout after
# tools/install:
#
#   Rscript bench/storage.R [library] [repetitions]
#
# `library` is the library kavra is installed in (default .lib), so that two
# builds can be compared on the same machine. Each case prints its median
# elapsed time over the repetitions and the ratio base R / kavra (above 1:
# kavra is faster). Timings taken while other jobs run are noisy.
args <- commandArgs(trailingOnly = TRUE)
library_path <- if (length(args) >= 1) args[1] else ".lib"
repetitions <- if (length(args) >= 2) as.integer(args[2]) else 5L
.libPaths(c(normalizePath(library_path), .libPaths()))
library(kavra)
kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")

median_time <- function(expr) {
  expr <- substitute(expr)
  frame <- parent.frame()
  times <- vapply(seq_len(repetitions), function(i) {
    gc(FALSE)
    system.time(eval(expr, frame))[["elapsed"]]
  }, numeric(1))
  median(times)
}

report <- function(case, kavra, base, same) {
  cat(sprintf("%-34s kavra %7.3f s   base R %7.3f s   ratio %6.1f   %s\n", case, kavra, base, base / kavra,
              if (same) "same result" else "RESULTS DIFFER"))
}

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
report("pack int16, scaled", t_kavra, t_base, identical(packed, packed_base))
rm(packed_base)

# Unpacking it with the scaling.
t_kavra <- median_time(unpacked <- kv("unpackNarrow", packed, "int16", n, slope, intercept, NULL, NULL))
t_base <- median_time(unpacked_base <- readBin(packed, "integer", n, size = 2) * slope + intercept)
report("unpack int16, scaled", t_kavra, t_base, identical(unpacked, unpacked_base))
rm(unpacked, unpacked_base)

# The plain cases: whole numbers under the identity scaling.
whole <- round(x)
t_kavra <- median_time(packed <- kv("packNarrow", whole, "int16", 1, 0))
t_base <- median_time(packed_base <- writeBin(as.integer(round(whole)), raw(), size = 2))
report("pack int16, identity", t_kavra, t_base, identical(packed, packed_base))
rm(packed_base, whole)
t_kavra <- median_time(unpacked <- kv("unpackNarrow", packed, "int16", n, 1, 0, NULL, NULL))
t_base <- median_time(unpacked_base <- readBin(packed, "integer", n, size = 2))
report("unpack int16, identity", t_kavra, t_base, identical(unpacked, as.double(unpacked_base)))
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
       identical(sum(sparse$values != 0), length(values)))
t_kavra <- median_time(dense <- kv("sparseToDense", sparse$mask, sparse$values, dims, 3L, NULL))
t_base <- median_time({
  dense_base <- numeric(n)
  dense_base[where] <- values
  dim(dense_base) <- dims
})
report("sparse to dense (80 % zero)", t_kavra, t_base, identical(dense, image) && identical(dense_base, image))
