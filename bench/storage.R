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

time_of <- function(f) bench_time(f, repetitions)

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
pack <- function() kv("packNarrow", x, "int16", slope, intercept)
pack_base <- function() writeBin(as.integer(round((x - intercept) / slope)), raw(), size = 2, endian = "little")
packed <- pack()
packed_base <- pack_base()
bench_row("pack int16, scaled", time_of(pack), time_of(pack_base), identical(packed, packed_base), "enc_f64->i16")
rm(packed_base)

# Unpacking it with the scaling.
unpack <- function() kv("unpackNarrow", packed, "int16", n, slope, intercept, NULL, NULL)
unpack_base <- function() readBin(packed, "integer", n, size = 2, endian = "little") * slope + intercept
unpacked <- unpack()
unpacked_base <- unpack_base()
bench_row("unpack int16, scaled", time_of(unpack), time_of(unpack_base), identical(unpacked, unpacked_base),
          "dec_i16->f64")
rm(unpacked, unpacked_base)

# The plain cases: whole numbers under the identity scaling.
whole <- round(x)
pack <- function() kv("packNarrow", whole, "int16", 1, 0)
pack_base <- function() writeBin(as.integer(round(whole)), raw(), size = 2, endian = "little")
packed <- pack()
packed_base <- pack_base()
bench_row("pack int16, identity", time_of(pack), time_of(pack_base), identical(packed, packed_base), "enc_f64->i16")
rm(packed_base, whole)
unpack <- function() kv("unpackNarrow", packed, "int16", n, 1, 0, NULL, NULL)
unpack_base <- function() readBin(packed, "integer", n, size = 2, endian = "little")
unpacked <- unpack()
unpacked_base <- unpack_base()
bench_row("unpack int16, identity", time_of(unpack), time_of(unpack_base),
          identical(unpacked, as.double(unpacked_base)), "dec_i16->f64")
rm(unpacked, unpacked_base, packed, x)

# A 256 x 256 x 128 x 8 image, 80 % zero, to sparse and back. Base R keeps
# the indices and values of the non-zero elements and rebuilds by assignment.
dims <- c(256L, 256L, 128L, 8L)
image <- array(rnorm(n), dims)
image[sample.int(n, n * 0.8)] <- 0
to_sparse <- function() kv("denseToSparse", image, 3L)
to_sparse_base <- function() {
  where <- which(image != 0)
  list(where = where, values = image[where])
}
sparse <- to_sparse()
sparse_base <- to_sparse_base()
where <- sparse_base$where
values <- sparse_base$values
bench_row("dense to sparse (80 % zero)", time_of(to_sparse), time_of(to_sparse_base),
          identical(sum(sparse$values != 0), length(values)), "sum_f64")
dense_base_of <- function() {
  dense_base <- numeric(n)
  dense_base[where] <- values
  dim(dense_base) <- dims
  dense_base
}
to_dense <- function() kv("sparseToDense", sparse$mask, sparse$values, dims, 3L, NULL)
t_identity <- time_of(to_dense)
bench_row("sparse to dense (80 % zero)", t_identity, time_of(dense_base_of),
          identical(to_dense(), image) && identical(dense_base_of(), image), "fresh mmap+fill 512MiB, MADV_HUGEPAGE")

# The same sparse image stored under layouts that permute (and reverse) the
# spatial axes: the result is the dense image of the view, aperm in base R.
for (layout in list(c(2L, 1L, 3L, 4L), c(3L, -1L, 2L, 4L))) {
  stored <- abs(layout)
  view_dims <- dims[stored]
  to_view <- function() kv("sparseToDense", sparse$mask, sparse$values, view_dims, 3L, layout)
  to_view_base <- function() {
    dense_base <- aperm(dense_base_of(), stored)
    for (axis in which(layout < 0)) {
      index <- lapply(dim(dense_base), seq_len)
      index[[axis]] <- rev(index[[axis]])
      dense_base <- do.call(`[`, c(list(dense_base), index, drop = FALSE))
    }
    dense_base
  }
  dense <- to_view()
  dense_base <- to_view_base()
  same <- identical(dim(dense), dim(dense_base)) && identical(as.vector(dense), as.vector(dense_base))
  rm(dense, dense_base)
  case <- sprintf("sparse to dense, layout (%s)", paste(layout, collapse = ", "))
  t_kavra <- time_of(to_view)
  bench_row(case, t_kavra, time_of(to_view_base), same, "fresh mmap+fill 512MiB, MADV_HUGEPAGE")
  cat(sprintf("%-34s %.2f x the identity layout (goal: at most 2 x)\n", "", t_kavra / t_identity))
}
floor_summary()
