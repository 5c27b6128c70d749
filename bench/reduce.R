# Margin reductions: kavra against what an R user has.
#
# Builds a 256 x 256 x 128 x 8 double image (67,108,864 elements), its packed
# int16 form and an 80 %-sparse form, and times kavra with one thread and
# with all cores against base R, matrixStats and collapse (each peer only
# when installed), side by side in one run. Prints each case's median time,
# the speed-up over the fastest peer (peer time / kavra time), and the goals.
#
# Each kavra time is also printed as a multiple of the machine's memory floor
# for the same job (bench/floor.c, see bench/helpers.R).
#
# Run from the checkout after tools/install:  Rscript bench/reduce.R [library]
# Timings are wall-clock medians; other work on the machine makes them noisy.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script) == 1) script else "bench/reduce.R"), "helpers.R"))
bench_library()
has <- function(package) requireNamespace(package, quietly = TRUE)
cores <- parallel::detectCores()

# Timings after a warm-up run (first touches, lazy loading), without a
# collection between runs; fast cases are timed as loops of calls
# (system.time resolves milliseconds); a case whose warm-up takes over two
# seconds is timed by the warm-up alone.
median_of <- function(f, reps) bench_time(f, reps, least = 0.2, once_above = 2, collect = FALSE)

# ---- the image and its packed and sparse forms ----
set.seed(1)
d <- c(256L, 256L, 128L, 8L)
n <- prod(d[1:3])
x <- array(rnorm(prod(d), 100, 20), d)
m <- x
dim(m) <- c(n, d[4])  # the same values as an n x 8 matrix, for the matrix peers

low <- min(x)
high <- max(x)
slope <- (high - low) / 65535
intercept <- low + 32768 * slope
stored <- pmin(pmax(round((x - intercept) / slope), -32768), 32767)
packed <- writeBin(as.integer(stored), raw(), size = 2, endian = "little")
rm(stored)

present <- runif(n) < 0.2
mask <- packBits(c(present, logical((64 - n %% 64) %% 64)), "raw")
values <- as.vector(t(m[present, , drop = FALSE]))  # location-major, volume-minor

cat(sprintf("kavra margin reductions: %s doubles (%.0f MiB), %d cores, load average %s\n",
            paste(d, collapse = " x "), 8 * prod(d) / 2^20, cores,
            tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1], error = function(e) "?")))
cat(sprintf("peers: matrixStats %s, collapse %s\n", if (has("matrixStats")) "yes" else "not installed",
            if (has("collapse")) "yes" else "not installed"))

# ---- kavra calls ----
dense <- function(margin, name, threads) function() kv("reduceOverMargin", x, margin, name, FALSE, threads)
packed_kv <- function(margin, name, threads) function()
  kv("reduceOverMarginPacked", packed, "int16", d, margin, name, slope, intercept, FALSE, threads, NULL)
sparse_kv <- function(margin, name, threads) function()
  kv("reduceOverMarginSparse", mask, values, d, 3L, margin, name, FALSE, threads, NULL)

# ---- peers: functions of the n x 8 matrix ----
collapse_peer <- function(f) {
  # Pass nthreads only where the installed collapse takes it for matrices.
  fun <- getExportedValue("collapse", f)
  method <- tryCatch(getS3method(f, "matrix", envir = asNamespace("collapse")), error = function(e) fun)
  if ("nthreads" %in% names(formals(method))) function(v) fun(v, nthreads = cores) else function(v) fun(v)
}
matrixstats_peer <- function(f) {
  fun <- getExportedValue("matrixStats", f)
  function(v) fun(v)
}

column_peers <- function(name) {
  peers <- switch(name,
    sum = list("base colSums" = function(v) colSums(v)),
    mean = list("base colMeans" = function(v) colMeans(v)),
    var = list("base apply" = function(v) apply(v, 2, var)),
    sd = list("base apply" = function(v) apply(v, 2, sd)))
  if (has("matrixStats")) {
    f <- c(sum = "colSums2", mean = "colMeans2", var = "colVars", sd = "colSds")[[name]]
    peers[[paste("matrixStats", f)]] <- matrixstats_peer(f)
  }
  if (has("collapse")) {
    f <- c(sum = "fsum", mean = "fmean", var = "fvar", sd = "fsd")[[name]]
    peers[[paste("collapse", f)]] <- collapse_peer(f)
  }
  peers
}

row_peers <- function(name) {
  peers <- switch(name,
    mean = list("base rowMeans" = function(v) rowMeans(v)),
    sd = list("base rowSums" = function(v) sqrt(rowSums((v - rowMeans(v))^2) / (ncol(v) - 1))),
    max = list("base pmax" = function(v) do.call(pmax, lapply(seq_len(ncol(v)), function(j) v[, j]))))
  if (has("matrixStats")) {
    f <- c(mean = "rowMeans2", sd = "rowSds", max = "rowMaxs")[[name]]
    peers[[paste("matrixStats", f)]] <- matrixstats_peer(f)
  }
  peers
}

# Unpacking in R (readBin and the scaling), then a dense peer.
unpacked <- function() {
  v <- readBin(packed, "integer", n = prod(d), size = 2, signed = TRUE, endian = "little") * slope + intercept
  dim(v) <- c(n, d[4])
  v
}
# Expanding the sparse image in R, then a dense peer.
expanded <- function() {
  v <- matrix(0, n, d[4])
  v[present, ] <- t(matrix(values, d[4]))
  v
}
on <- function(data, peers) lapply(peers, function(peer) function() peer(data()))
dense_data <- function() m

cases <- list(
  list(label = "margin 4 sum", kavra = function(t) dense(4L, "sum", t), peers = on(dense_data, column_peers("sum"))),
  list(label = "margin 4 mean", kavra = function(t) dense(4L, "mean", t), peers = on(dense_data, column_peers("mean"))),
  list(label = "margin 4 var", kavra = function(t) dense(4L, "var", t), peers = on(dense_data, column_peers("var"))),
  list(label = "margin 4 sd", kavra = function(t) dense(4L, "sd", t), peers = on(dense_data, column_peers("sd"))),
  list(label = "margin 1:3 mean", kavra = function(t) dense(1:3, "mean", t), peers = on(dense_data, row_peers("mean"))),
  list(label = "margin 1:3 sd", kavra = function(t) dense(1:3, "sd", t), peers = on(dense_data, row_peers("sd"))),
  list(label = "margin 1:3 max", kavra = function(t) dense(1:3, "max", t), peers = on(dense_data, row_peers("max"))),
  list(label = "packed int16 margin 4 mean", kavra = function(t) packed_kv(4L, "mean", t),
       peers = on(unpacked, column_peers("mean"))),
  list(label = "packed int16 margin 1:3 mean", kavra = function(t) packed_kv(1:3, "mean", t),
       peers = on(unpacked, row_peers("mean"))),
  list(label = "sparse 80% margin 4 mean", kavra = function(t) sparse_kv(4L, "mean", t),
       peers = on(expanded, column_peers("mean"))),
  list(label = "sparse 80% margin 1:3 mean", kavra = function(t) sparse_kv(1:3, "mean", t),
       peers = on(expanded, row_peers("mean"))))

# ---- run ----
results <- list()
cat(sprintf("\n%-30s %10s %10s   %-34s %10s %8s %8s\n", "case", "kavra 1", sprintf("kavra %d", cores),
            "fastest peer", "peer", "x 1", sprintf("x %d", cores)))
for (case in cases) {
  slow <- grepl("packed|sparse|1:3", case$label)
  reps <- if (slow) 3 else 5
  one <- median_of(case$kavra(1L), reps)
  all <- median_of(case$kavra(cores), reps)
  peer_times <- vapply(case$peers, function(f) median_of(f, 3), numeric(1))
  # Sanity: kavra and every peer agree to rounding.
  reference <- case$kavra(cores)()
  agree <- all(vapply(case$peers, function(f) isTRUE(all.equal(as.vector(f()), reference, tolerance = 1e-6)),
                      logical(1)))
  best <- names(which.min(peer_times))
  results[[case$label]] <- list(one = one, all = all, peers = peer_times)
  cat(sprintf("%-30s %9.4fs %9.4fs   %-34s %9.4fs %7.2fx %7.2fx%s\n", case$label, one, all, best,
              peer_times[[best]], peer_times[[best]] / one, peer_times[[best]] / all,
              if (agree) "" else "  RESULTS DIFFER"))
  for (name in setdiff(names(peer_times), best))
    cat(sprintf("%-30s %10s %10s   %-34s %9.4fs %7.2fx %7.2fx\n", "", "", "", name, peer_times[[name]],
                peer_times[[name]] / one, peer_times[[name]] / all))
}

# ---- goals: each a ratio measured in this run ----
goal <- function(text, label, threads, peer, factor, peer_label = label) {
  kavra <- if (threads == 1) results[[label]]$one else results[[label]]$all
  times <- results[[peer_label]]$peers
  reference <- if (peer == "fastest") min(times) else if (peer %in% names(times)) times[[peer]] else NA_real_
  speedup <- reference / kavra
  verdict <- if (is.na(speedup)) "SKIP (peer not installed)" else if (speedup >= factor) "PASS" else "FAIL"
  cat(sprintf("%-84s %7.3fx (need %5.2fx)  %s\n", text, speedup, factor, verdict))
}
cat("\nGoals (speed-up = peer time / kavra time):\n")
for (name in c("sum", "mean")) {
  label <- paste("margin 4", name)
  f <- c(sum = "collapse fsum", mean = "collapse fmean")[[name]]
  goal(sprintf("%s, all cores at least as fast as %s with %d threads", label, f, cores), label, cores, f, 1)
  goal(sprintf("%s, one thread no slower than 1.5 x matrixStats colSums2", label), label, 1,
       "matrixStats colSums2", 1 / 1.5, peer_label = "margin 4 sum")
}
for (name in c("var", "sd"))
  goal(sprintf("margin 4 %s, all cores at least 4 x faster than the fastest peer", name), paste("margin 4", name),
       cores, "fastest", 4)
for (name in c("mean", "sd", "max")) {
  f <- c(mean = "rowMeans2", sd = "rowSds", max = "rowMaxs")[[name]]
  goal(sprintf("margin 1:3 %s, all cores at least 3 x faster than matrixStats %s", name, f),
       paste("margin 1:3", name), cores, paste("matrixStats", f), 3)
}
goal("packed int16 margin 4 mean, all cores at least 10 x faster than unpacking in R + fastest dense peer",
     "packed int16 margin 4 mean", cores, "fastest", 10)

# ---- against the memory floor ----
# Margin 4 reads the image once; margin 1:3 reads it once and writes one
# double per voxel. The packed image is a quarter of the bytes, read as
# int16: the int32 kernels scaled by the bytes read (and written).
floors <- list(
  "margin 4" = list(kernel = "vol_sum_f64", scale = 1),
  "margin 1:3" = list(kernel = "voxel_mean (", scale = 1),
  "packed int16 margin 4" = list(kernel = "sum_i32", scale = 0.5),
  "packed int16 margin 1:3" = list(kernel = "voxel_mean_i32", scale = (128 + 64) / (256 + 64)))
if (!is.null(floor_table())) {
  cat("\nkavra against the memory floor (time / floor kernel time at the same thread count):\n")
  for (label in names(results)) {
    key <- names(floors)[vapply(names(floors), function(k) startsWith(label, paste0(k, " ")), logical(1))]
    if (length(key) == 0) next
    f <- floors[[key[length(key)]]]
    what <- sprintf("%s%s", f$kernel, if (f$scale != 1) sprintf(" x %.2f", f$scale) else "")
    floor_line(paste(label, "1 thread"), results[[label]]$one, floor_time(f$kernel, 1, f$scale), what)
    floor_line(sprintf("%s %d threads", label, cores), results[[label]]$all, floor_time(f$kernel, cores, f$scale), what)
  }
  for (name in c("mean", "sd", "max")) {
    label <- paste("margin 1:3", name)
    ratio <- results[[label]]$all / floor_time("voxel_mean (", cores)
    cat(sprintf("%-84s %7.3fx (need <= 2x)  %s\n", sprintf("%s, all cores, time / voxel floor", label), ratio,
                if (is.na(ratio)) "SKIP (no floor)" else if (ratio <= 2) "PASS" else "FAIL"))
  }
  # The voxel floor writes a result it has touched before; kavra must return
  # a new vector, whose first touch (page faults, the kernel zeroing its huge
  # pages) is part of every call. The same kernel into a new vector:
  for (name in c("mean", "sd", "max")) {
    label <- paste("margin 1:3", name)
    ratio <- results[[label]]$all / floor_time("voxel_mean new result", cores)
    cat(sprintf("%-84s %7.3fx\n", sprintf("%s, all cores, time / voxel floor into a new result", label), ratio))
  }
}

# What a fresh result costs before any computation: R's own zero-filled
# vector of one double per voxel, first written on one thread.
cat(sprintf("\nFor scale: numeric(%d) (a zero-filled result of one double per voxel) takes %.3fs here\n", n,
            median_of(function() numeric(n), 3)))

# kavra adds each cell's elements in order, so a cell's sum is one chain of
# dependent additions; a peer that adds in another order can break the chain,
# and its sums then differ in the last bits.
if (has("collapse")) {
  in_order <- kv("reduceOverMargin", x, 4L, "sum", FALSE, cores)
  cat(sprintf("collapse fsum gives the element-order sums bit for bit: %s\n",
              identical(as.vector(collapse_peer("fsum")(m)), in_order)))
}
