# kavra's main road on a generated image. Run through tools/demo, which
# installs the package first.
.libPaths(c(normalizePath(".lib"), .libPaths()))
library(kavra)
kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")

set.seed(1)
dims <- c(128L, 128L, 64L, 8L)  # three spatial axes and eight volumes
image <- array(round(rnorm(prod(dims), 100, 20)), dims)
cat(sprintf("Generated image: %s doubles (%.0f MiB)\n", paste(dims, collapse = " x "), object.size(image) / 2^20))

info <- kv("rasterInfo", image, NULL, FALSE)
cat(sprintf("Geometry: %d axes, %d spatial, %.0f locations x %.0f volumes\n",
            info$nDims, info$spatial, info$spatialSize, info$elementSize))

# The same image stored with its volume axis first and its first axis reversed.
layout <- c(-2L, 3L, 4L, 1L)
stored <- as.vector(aperm(image[dims[1]:1, , , ], c(4, 1, 2, 3)))
time_kavra <- system.time(view <- kv("viewGather", stored, dims, layout))[["elapsed"]]
time_base <- system.time({
  back <- aperm(array(stored, dims[c(4, 1, 2, 3)]), c(2, 3, 4, 1))[dims[1]:1, , , ]
})[["elapsed"]]
cat(sprintf("Gathered the stored view: %s, %.3f s (aperm and reversal in R: %.3f s)\n",
            if (identical(view, image) && identical(back, image)) "identical to the image" else "MISMATCH",
            time_kavra, time_base))

where <- kv("viewIndices", c(1, 2, 65), dims, layout)
cat(sprintf("View elements 1, 2 and 65 are stored at positions %s\n", paste(where, collapse = ", ")))

# The image stored as int16 bytes with a scaling (value = stored * 0.5 + 10),
# decoded through a reader and a skipper over a file connection.
path <- tempfile(fileext = ".int16")
writeBin(as.integer((image - 10) / 0.5), path, size = 2, endian = "little")
with_file <- function(fn) {
  con <- file(path, "rb")
  on.exit(close(con))
  fn(con, function(n) readBin(con, "raw", n), function(n) seek(con, n, origin = "current"))
}
time_dense <- system.time(decoded <- with_file(function(con, reader, skipper) {
  kv("decodeImage", reader, skipper, "int16", FALSE, 0.5, 10, dims, NULL, 3L, "dense", NULL, NULL, FALSE)
}))[["elapsed"]]
time_readbin <- system.time(base <- with_file(function(con, ...) readBin(con, "integer", length(image), size = 2, endian = "little") * 0.5 + 10))[["elapsed"]]
cat(sprintf("Decoded the int16 file densely: %s, %.3f s (readBin and scaling in R: %.3f s)\n",
            if (identical(array(decoded, dims), image) && identical(base, as.vector(image))) "identical to the image" else "MISMATCH",
            time_dense, time_readbin))
time_packed <- system.time(packed <- with_file(function(con, reader, skipper) {
  kv("decodeImage", reader, skipper, "int16", FALSE, 0.5, 10, dims, NULL, 3L, "packed", NULL, NULL, FALSE)
}))[["elapsed"]]
time_raw <- system.time(bytes <- with_file(function(con, ...) readBin(con, "raw", 2 * length(image))))[["elapsed"]]
cat(sprintf("Kept it packed: %.0f bytes, %s, %.3f s (readBin as raw in R: %.3f s)\n",
            length(packed), if (identical(packed, bytes)) "the stored bytes" else "MISMATCH", time_packed, time_raw))
# Straight into a sparse image (locations where some volume is not zero),
# against denseToSparse of the dense decoding.
time_sparse <- system.time(sparse <- with_file(function(con, reader, skipper) {
  kv("decodeImage", reader, skipper, "int16", FALSE, 0.5, 10, dims, NULL, 3L, "sparse", NULL, NULL, FALSE)
}))[["elapsed"]]
time_convert <- system.time(converted <- kv("denseToSparse", array(decoded, dims), 3L))[["elapsed"]]
cat(sprintf("Decoded it sparse: %.0f present locations, %s, %.3f s (dense decoding + denseToSparse: %.3f s)\n",
            ncol(sparse$values),
            if (identical(sparse$mask, converted$mask) && identical(as.vector(sparse$values), converted$values))
              "same as denseToSparse of the dense decoding" else "MISMATCH",
            time_sparse, time_dense + time_convert))
unlink(path)

# The image encoded by kavra under the stored layout above (volume axis
# first, first axis reversed), as big-endian int16 with the same scaling,
# written to a file and decoded back.
path <- tempfile(fileext = ".int16")
time_encode <- system.time(encoded <- kv("encodeImage", image, "int16", TRUE, 0.5, 10, dims, layout, FALSE))[["elapsed"]]
writeBin(encoded, path)
time_writebin <- system.time(encoded_base <- writeBin(
  as.integer(round((aperm(image[dims[1]:1, , , ], c(4, 1, 2, 3)) - 10) / 0.5)), raw(), size = 2, endian = "big"
))[["elapsed"]]
decoded <- with_file(function(con, reader, skipper) {
  kv("decodeImage", reader, skipper, "int16", TRUE, 0.5, 10, dims, layout, 3L, "dense", NULL, NULL, FALSE)
})
cat(sprintf("Encoded as big-endian int16 under the layout: %.0f bytes, %s, %.3f s (aperm and writeBin in R: %.3f s)\n",
            length(encoded), if (identical(encoded, encoded_base)) "the bytes R writes" else "MISMATCH",
            time_encode, time_writebin))
cat(sprintf("Decoded the file back: %s\n", if (identical(array(decoded, dims), image)) "identical to the image" else "MISMATCH"))
unlink(path)

# Packed into int16 with a scaling calibrated to the image's value range.
range <- kv("valueRange", image)
scaling <- kv("calibrateStorage", "int16", range$low, range$high, FALSE)
time_pack <- system.time(packed <- kv("packNarrow", image, "int16", scaling$slope, scaling$intercept))[["elapsed"]]
time_unpack <- system.time(
  unpacked <- kv("unpackNarrow", packed, "int16", length(image), scaling$slope, scaling$intercept, NULL, NULL)
)[["elapsed"]]
time_base <- system.time({
  packed_base <- writeBin(as.integer(round((image - scaling$intercept) / scaling$slope)), raw(), size = 2, endian = "little")
  unpacked_base <- readBin(packed_base, "integer", length(image), size = 2, endian = "little") * scaling$slope + scaling$intercept
})[["elapsed"]]
error <- max(abs(unpacked - as.vector(image)))
cat(sprintf("Packed into int16 (slope %.6g, intercept %.6g): %.0f KiB, pack %.3f s + unpack %.3f s (writeBin/readBin in R: %.3f s)\n",
            scaling$slope, scaling$intercept, length(packed) / 2^10, time_pack, time_unpack, time_base))
cat(sprintf("Round trip: largest error %.4g, %s the resolution (half the slope, %.4g)%s\n", error,
            if (error <= scaling$slope / 2 * (1 + 1e-9)) "within" else "BEYOND", scaling$slope / 2,
            if (identical(packed, packed_base) && identical(unpacked, unpacked_base)) "; same bytes and values as R" else "; DIFFERS from R"))

# Margin reductions on every thread the process may use, of the dense image
# and of its packed int16 form, over the volumes (one value per volume) and
# over the voxels (one value per voxel across the volumes), next to base R.
# The routines run on no more threads than OpenMP gives, which is what the
# process's CPU set, OMP_NUM_THREADS and OMP_THREAD_LIMIT allow; nproc counts
# them by the same rules (detectCores() counts the machine's cores).
usable_threads <- function() {
  n <- suppressWarnings(as.integer(tryCatch(system2("nproc", stdout = TRUE, stderr = FALSE),
                                            error = function(e) NA_character_)))
  if (length(n) == 1 && !is.na(n) && n >= 1) n else parallel::detectCores()
}
threads <- min(parallel::detectCores(), usable_threads())
packed <- writeBin(as.integer(image), raw(), size = 2, endian = "little")
per_call <- function(f, calls = 50) system.time(for (i in seq_len(calls)) result <- f())[["elapsed"]] / calls
reduce_dense <- function(margin, name) kv("reduceOverMargin", image, margin, name, FALSE, threads)
reduce_packed <- function(margin, name)
  kv("reduceOverMarginPacked", packed, "int16", dims, margin, name, 1, 0, FALSE, threads, NULL)
base_volumes <- function() as.vector(colMeans(image, dims = 3))
base_voxels <- function() as.vector(apply(image, 1:3, max))
same <- isTRUE(all.equal(reduce_dense(4L, "mean"), base_volumes())) &&
  isTRUE(all.equal(reduce_packed(4L, "mean"), base_volumes())) &&
  identical(reduce_dense(1:3, "max"), base_voxels()) && identical(reduce_packed(1:3, "max"), base_voxels())
cat(sprintf("Reductions on %d thread%s agree with base R: %s\n", threads, if (threads == 1) "" else "s",
            if (same) "yes" else "NO"))
cat(sprintf("  mean of each volume: dense %.4f s, packed %.4f s (colMeans: %.4f s)\n",
            per_call(function() reduce_dense(4L, "mean")), per_call(function() reduce_packed(4L, "mean")),
            per_call(base_volumes)))
cat(sprintf("  max of each voxel:   dense %.4f s, packed %.4f s (apply: %.4f s)\n",
            per_call(function() reduce_dense(1:3, "max")), per_call(function() reduce_packed(1:3, "max")),
            per_call(base_voxels, 2)))

# An R function applied to every volume of the packed image, read in place,
# with a progress report after every two volumes. Results without names
# are collected into one vector (named ones would come back as a list).
volume_summary <- function(v) c(mean(v), mean(v > 120))
cat("Applying an R function to each volume of the packed image:")
time_apply <- system.time(applied <- kv("applyOverMarginPacked", packed, "int16", dims, 4L, volume_summary, 1, 0,
                                        NULL, TRUE, NaN, NaN, function(done) cat(sprintf(" %g/%d", done, dims[4])), 2, NULL))[["elapsed"]]
cat("\n")
summaries <- matrix(applied$values, 2)
time_base <- system.time(base <- apply(image, 4, volume_summary))[["elapsed"]]
cat(sprintf("  one vector of %d values (mean and share above 120 per volume), %s base R's apply, %.3f s (apply: %.3f s)\n",
            length(applied$values),
            if (isTRUE(all.equal(summaries, base))) "equal to" else "DIFFERS from", time_apply, time_base))
cat(sprintf("  volume means: %s\n", paste(sprintf("%.2f", summaries[1, ]), collapse = " ")))
