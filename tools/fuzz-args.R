# Argument generators of the fuzz driver (tools/fuzz.R).
#
# Every routine is described by its parameters in order, each with a kind.
# A call is generated from a random "scene" (an image geometry with dense,
# packed and sparse forms of one image that agree with each other), so that
# the plausible value of every parameter fits the others and calls get past
# the first checks; then some parameters are replaced by hostile values of
# their kind, or by values of any R type at all.

fuzz_routines <- list(
  applyOverMargin = c(data = "dense", margin = "margin", fun = "fun", dimnames = "dimnames",
                      simplify = "bool", begin = "slice", end = "slice", progress = "progress",
                      interval = "interval"),
  applyOverMarginPacked = c(data = "packed", type = "narrowType", dim = "dim", margin = "margin",
                            fun = "fun", slope = "slope", intercept = "intercept", dimnames = "dimnames",
                            simplify = "bool", begin = "slice", end = "slice", progress = "progress",
                            interval = "interval", layout = "layout"),
  applyOverMarginSparse = c(mask = "mask", values = "values", dim = "dim", spatial = "spatialInt",
                            margin = "margin", fun = "fun", dimnames = "dimnames", simplify = "bool",
                            begin = "slice", end = "slice", progress = "progress", interval = "interval",
                            layout = "sparseLayout"),
  decodeImage = c(reader = "reader", skipper = "skipper", type = "storedType", swap = "bool",
                  slope = "slope", intercept = "intercept", dim = "dim", layout = "sparseLayout",
                  spatial = "spatialInt", mode = "mode", volumes = "volumes", mask = "logicalMask",
                  msbFirst = "bool"),
  encodeImage = c(data = "encodeData", type = "storedType", swap = "bool", slope = "slope",
                  intercept = "intercept", dim = "dim", layout = "layout", msbFirst = "bool"),
  swapBytes = c(data = "bytes", width = "width"),
  pointsToVoxel = c(points = "points", transform = "transform", voxelSize = "voxelSize",
                    pointType = "pointType"),
  pointsFromVoxel = c(points = "points", transform = "transform", voxelSize = "voxelSize",
                      pointType = "pointType"),
  roundPoints = c(points = "points", rounding = "rounding", bound = "bound"),
  strideIteratorRead = c(data = "numeric", step = "step"),
  strideIteratorAccumulate = c(data = "numeric", step = "step"),
  strideIteratorReverse = c(data = "numeric", step = "step"),
  strideIteratorSort = c(data = "numeric", step = "step"),
  valueRange = c(data = "dense"),
  calibrateStorage = c(type = "narrowType", low = "low", high = "high", keepIdentity = "bool"),
  packNarrow = c(data = "dense", type = "narrowType", slope = "slope", intercept = "intercept"),
  unpackNarrow = c(data = "packed", type = "narrowType", size = "size", slope = "slope",
                   intercept = "intercept", dim = "dimOrNull", layout = "layout"),
  narrowElements = c(data = "packed", type = "narrowType", size = "size", indices = "indices",
                     slope = "slope", intercept = "intercept"),
  narrowAssign = c(data = "packed", type = "narrowType", size = "size", indices = "indices",
                   replacement = "replacement", slope = "slope", intercept = "intercept"),
  narrowSummary = c(data = "packed", type = "narrowType", size = "size", slope = "slope",
                    intercept = "intercept", naRm = "bool"),
  rasterInfo = c(data = "geometry", spatial = "spatialNullable", generic = "bool"),
  flattenIndices = c(data = "geometry", coordinates = "coordinates", spatial = "spatialNullable",
                     generic = "bool"),
  expandIndices = c(data = "geometry", indices = "indices", spatial = "spatialNullable", generic = "bool"),
  lineSums = c(data = "dense", dimension = "dimension", spatial = "spatialNullable", generic = "bool"),
  blockPartition = c(data = "geometry", spatial = "spatialNullable", blockSize = "blockSize",
                     nBlocks = "nBlocks"),
  parallelInfo = character(0),
  chunkPartition = c(nItems = "count", threads = "threads"),
  permuteView = c(data = "dense", permutation = "permutation", spatial = "spatialNullable",
                  generic = "bool", threads = "threads"),
  dataAddress = c(data = "anything"),
  reduceOverMargin = c(data = "dense", margin = "margin", reduction = "reduction", naRm = "bool",
                       threads = "threads"),
  reduceOverMarginPacked = c(data = "packed", type = "narrowType", dim = "dim", margin = "margin",
                             reduction = "reduction", slope = "slope", intercept = "intercept",
                             naRm = "bool", threads = "threads", layout = "layout"),
  reduceOverMarginSparse = c(mask = "mask", values = "values", dim = "dim", spatial = "spatialInt",
                             margin = "margin", reduction = "reduction", naRm = "bool",
                             threads = "threads", layout = "sparseLayout"),
  denseToSparse = c(data = "dense", spatial = "spatialNullable"),
  sparseToDense = c(mask = "mask", values = "values", dim = "dim", spatial = "spatialInt",
                    layout = "sparseLayout"),
  sparseElements = c(mask = "mask", values = "values", dim = "dim", spatial = "spatialInt",
                     indices = "indices"),
  maskCount = c(mask = "mask", spatialSize = "spatialSize"),
  maskToLogical = c(mask = "mask", spatialSize = "spatialSize"),
  maskFromLogical = c(mask = "logicalVector"),
  maskCombine = c(mask1 = "mask", mask2 = "mask2", operation = "operation"),
  tightenMask = c(mask = "mask", values = "values", spatialSize = "spatialSize",
                  elementSize = "elementSize"),
  repackValues = c(oldMask = "mask", values = "values", newMask = "mask2", spatialSize = "spatialSize",
                   elementSize = "elementSize"),
  viewGather = c(data = "stored", dim = "dim", layout = "layout"),
  viewIndices = c(indices = "indices", dim = "dim", layout = "layout")
)

narrow_types <- c("int8", "uint8", "int16", "uint16", "int32", "float32")
narrow_widths <- c(int8 = 1, uint8 = 1, int16 = 2, uint16 = 2, int32 = 4, float32 = 4)
stored_types <- c(narrow_types, "uint32", "int64", "float64", "complex64", "complex128", "bit")
stored_widths <- c(narrow_widths, uint32 = 4, int64 = 8, float64 = 8, complex64 = 8, complex128 = 16, bit = 0.125)
reductions <- c("sum", "mean", "min", "max", "range", "prod", "var", "sd", "which.min", "which.max",
                "any", "all", "countNA")

pick <- function(x) x[[sample.int(length(x), 1L)]]
chance <- function(p) runif(1) < p

# Values of one of the four dense types, with missing and special values.
dense_values <- function(n, mode = pick(c("logical", "integer", "double", "double", "complex"))) {
  if (n == 0) return(vector(mode, 0))
  special <- chance(0.3)
  switch(mode,
    logical = {
      x <- sample(c(TRUE, FALSE), n, TRUE)
      if (special) x[sample.int(n, 1)] <- NA
      x
    },
    integer = {
      x <- sample(-5:20, n, TRUE)
      if (special) x[sample.int(n, 1)] <- pick(list(NA_integer_, .Machine$integer.max, -.Machine$integer.max))
      x
    },
    double = {
      x <- round(rnorm(n) * 10, 2)
      if (special) x[sample.int(n, 1)] <- pick(list(NA, NaN, Inf, -Inf, -0, 1e300, 5e-324))
      x
    },
    complex = complex(real = round(rnorm(n), 2), imaginary = sample(c(0, 1, NA), n, TRUE,
                                                                   prob = c(0.6, 0.35, 0.05))))
}

random_bytes <- function(n) as.raw(sample.int(256L, n, TRUE) - 1L)

# A layout for n axes whose spatial axes keep the first `spatial` storage
# ranks (how packed and sparse images are stored) or, less often, any.
random_layout <- function(n, spatial, separable = TRUE) {
  if (n == 0 || chance(0.3)) return(if (chance(0.5)) NULL else integer(0))
  if (separable) {
    ranks <- c(if (spatial > 0) sample.int(spatial, spatial) else integer(0), seq_len(n - spatial) + spatial)
    sign <- c(sample(c(-1L, 1L), spatial, TRUE), rep(1L, n - spatial))
  } else {
    ranks <- sample.int(n, n)
    sign <- sample(c(-1L, 1L), n, TRUE)
  }
  as.integer(ranks * sign)
}

mask_bytes <- function(present) {
  n <- length(present)
  bits <- c(present, logical(((n + 63) %/% 64) * 64 - n))
  if (length(bits) == 0) return(raw(0))
  packBits(bits, "raw")
}

# An R vector whose "dim" attribute disagrees with its length, as C code or
# a damaged file can make one (R's `dim<-` refuses it, unserialize does not):
# the vector part of a well-formed array's serialized form is replaced by x's.
with_unchecked_dim <- function(x, dim) {
  if (!typeof(x) %in% c("logical", "integer", "double") || !length(dim) || anyNA(dim) || prod(dim) <= 0 ||
      prod(dim) > 1e5)
    return(x)
  lines <- function(v) strsplit(rawToChar(serialize(v, NULL, ascii = TRUE)), "\n")[[1]]
  plain <- lines(x[seq_along(x)])
  shaped <- lines(structure(vector(typeof(x), prod(dim)), dim = as.integer(dim)))
  attributes_part <- shaped[seq(9 + prod(dim), length(shaped))]
  unserialize(charToRaw(paste0(paste(c(shaped[1:7], plain[-(1:7)], attributes_part), collapse = "\n"), "\n")))
}

# The data as R users also hand it over: compact sequences (ALTREP), names,
# a class, other attributes. Values stay those of the scene where they can.
dressed <- function(x) {
  n <- length(x)
  roll <- runif(1)
  if (roll < 0.3 && is.numeric(x) && is.null(dim(x))) {
    if (is.integer(x)) seq_len(n) else as.numeric(seq_len(n))
  } else if (roll < 0.55 && n > 0) {
    structure(x, names = paste0("e", seq_len(n)))
  } else if (roll < 0.8) {
    structure(x, class = pick(list("measurement", c("image", "array"))), units = "mm")
  } else {
    structure(x, comment = "scan 1", tsp = NULL, origin = c(0, 0, 0))
  }
}

# Empty images whose other extents multiply past 2^62, the bound of every
# product of extents: random extents never draw them, and only such an
# image, under a layout that reverses or permutes an axis, forms strides of
# 2^63 or more. Every routine that takes extents must refuse them.
extreme_dims <- list(c(2^30, 2^30, 8, 0), c(0, 2^30, 2^30, 8), c(2^31 - 1, 0, 2^31 - 1, 3),
                     c(2^30, 2^30, 5, 0), c(65536, 65536, 0, 65536, 65536), c(2^21, 0, 2^21, 2^21, 2))

# An extreme image in every form the routines take: no element, its packed
# and sparse forms empty, a layout that reverses an axis.
extreme_scene <- function() {
  dim <- as.integer(pick(extreme_dims))
  rank <- length(dim)
  spatial <- sample(0:rank, 1)
  mode <- pick(c("logical", "integer", "double", "double", "complex"))
  reversing <- function(separable) {
    layout <- random_layout(rank, spatial, separable)
    if (length(layout) == 0) layout <- seq_len(rank)
    if (chance(0.5)) {
      # The empty axis stored last and reversed: its stride is the product
      # of all the other extents.
      empty <- which(dim == 0)[1]
      last <- which(abs(layout) == rank)
      layout[last] <- sign(layout[last]) * abs(layout[empty])
      layout[empty] <- -rank
    } else {
      axis <- sample.int(rank, 1)
      layout[axis] <- -abs(layout[axis])
    }
    as.integer(layout)
  }
  type <- sample(narrow_types, 1)
  list(rank = rank, dim = dim, n = 0, indices = numeric(0), spatial = as.integer(spatial),
       S = prod(dim[seq_len(spatial)]), E = prod(dim[seq_len(rank - spatial) + spatial]), type = type,
       width = narrow_widths[[type]], dense = array(vector(mode, 0), dim), mode = mode, layout = reversing(TRUE),
       free_layout = reversing(FALSE), packed = raw(0), mask = raw(8), mask2 = raw(8), present = logical(0),
       count = 0, values = vector(mode, 0))
}

# One image in every form the routines take.
make_scene <- function() {
  if (chance(0.06)) return(extreme_scene())
  rank <- sample(0:4, 1, prob = c(0.04, 0.26, 0.3, 0.28, 0.12))
  dim <- as.integer(sample(0:4, rank, TRUE, prob = c(0.05, 0.2, 0.3, 0.25, 0.2)))
  if (rank > 0 && chance(0.08)) dim[sample.int(rank, 1)] <- sample(c(9L, 17L, 65L, 70L), 1)
  n <- prod(dim)
  spatial <- if (rank > 0) sample(0:rank, 1) else 0L
  if (rank >= 3 && chance(0.5)) spatial <- 3L
  S <- prod(dim[seq_len(spatial)])
  E <- prod(dim[seq_len(rank - spatial) + spatial])
  type <- sample(narrow_types, 1)
  width <- narrow_widths[[type]]
  mode <- pick(c("logical", "integer", "double", "double", "complex"))
  dense <- dense_values(n, mode)
  # A compact sequence stands for data of one axis as often as R makes one.
  if (rank <= 1 && mode %in% c("integer", "double") && chance(0.2))
    dense <- if (mode == "integer") seq_len(n) else as.numeric(seq_len(n))
  else if (rank > 0 && chance(0.9)) dense <- array(dense, dim)
  present <- runif(S) < pick(c(0, 0.3, 0.7, 1))
  present2 <- runif(S) < 0.5
  count <- sum(present)
  values <- dense_values(count * E, mode)
  layout <- random_layout(rank, spatial, separable = TRUE)
  free_layout <- random_layout(rank, spatial, separable = chance(0.5))
  indices <- if (n == 0) numeric(0) else as.numeric(sample.int(n, sample(1:4, 1), TRUE))
  list(rank = rank, dim = dim, n = n, indices = indices, spatial = as.integer(spatial), S = S, E = E, type = type,
       width = width, dense = dense, mode = mode, layout = layout, free_layout = free_layout,
       packed = random_bytes(n * width), mask = mask_bytes(present), mask2 = mask_bytes(present2),
       present = present, count = count, values = values)
}

# Values of any R type, for any parameter.
any_value <- function(sc) {
  pick(list(NULL, logical(0), NA, TRUE, FALSE, NA_integer_, -1L, 0L, 1L, .Machine$integer.max,
            -.Machine$integer.max, NA_real_, NaN, Inf, -Inf, -0.5, 0.5, 2^31, 2^32, 2^53, 2^63, 2^64,
            1e300, -1e300, c(1.5, 2.5), 1:3, "a", "", NA_character_, c("a", "b"), character(0),
            "%s%d%n%p", as.raw(c(1, 255)), raw(0), 1i, complex(real = NA, imaginary = 1), list(),
            list(1, "a"), list(NULL), new.env(), emptyenv(), function(...) NULL, sum, `if`, quote(x),
            quote(f(x)), expression(1), factor("a"), matrix(1:6, 2), array(0, c(2, 2, 2)),
            data.frame(a = 1), structure(1:3, class = "foo"), c(a = 1, b = 2), 1:100000,
            seq_len(100000), as.numeric(1:5000), as.character(1:50), seq(2, 200, by = 2),
            dressed(sc$dense), dressed(sc$values), with_unchecked_dim(as.vector(sc$dense), c(sc$dim, 2L)),
            as.pairlist(list(a = 1)), sc$dense, sc$packed, sc$mask, sc$dim, sc$values))
}

int_edge <- function(sc) pick(list(NA_integer_, -1L, 0L, 1L, 2L, 3L, 4L, 5L, sc$rank, sc$rank + 1L, -sc$rank,
                                   .Machine$integer.max, -.Machine$integer.max, 2^31, -2^31 - 1, 1e10,
                                   NA, NaN, Inf, 2.9, -0.5, c(1L, 2L), integer(0)))
count_edge <- function(sc, base) pick(list(0, -1, -0.5, 0.5, NaN, NA_real_, Inf, -Inf, 2^31, 2^32, 2^53,
                                           2^62, 2^63, 2^64, 1e20, 1e300, .Machine$double.xmax, base + 1,
                                           base - 1, base * 2, base + 64, base * 1e9, 1e9, 4294967297))
real_edge <- function() pick(list(NA_real_, NaN, Inf, -Inf, 0, -0, 1, -1, 1e-320, 1e308, -1e308, 2^31,
                                  .Machine$double.xmax, 1e-300, 0.5, c(1, 2), numeric(0)))
name_edge <- function(good) pick(list("", "NA", NA_character_, toupper(good), paste0(good, " "),
                                      paste0(" ", good), c(good, good), character(0), 1, NA, NULL,
                                      "%s%s%s%s%n", strrep("x", 10000), "\xff\xfe", substr(good, 1, 2),
                                      paste0(good, "\n")))

bad_dim <- function(sc) {
  d <- sc$dim
  pick(list(
    integer(0), NA_integer_, c(d, NA), c(-1L, d), -d, c(d, 2L), if (length(d)) d[-1] else 2L,
    if (length(d)) replace(d, sample.int(length(d), 1), d[1] + 1L) else 1L,
    rep(65536L, 4), c(.Machine$integer.max, .Machine$integer.max), c(.Machine$integer.max, 3L),
    c(0L, .Machine$integer.max, .Machine$integer.max), rep(1L, 40), rep(2L, 70), as.numeric(d) + 0.5,
    c(d, 0L), -.Machine$integer.max, c(2L, -2L), as.character(d), list(d), as.integer(extreme_dims[[1]]),
    as.integer(extreme_dims[[3]])))
}

bad_layout <- function(sc) {
  n <- sc$rank
  pick(list(
    1L, seq_len(n + 1), rep(1L, max(n, 2)), integer(max(n, 1)), c(NA_integer_, seq_len(n))[seq_len(max(n, 1))],
    c(n + 1L, seq_len(n))[seq_len(max(n, 1))], -(n + 1L), rep(-1L, max(n, 1)), .Machine$integer.max,
    -.Machine$integer.max, c(seq_len(n), seq_len(n)), rev(seq_len(max(n, 1))) + 0.7, "1", list(1),
    as.numeric(seq_len(n)) * 1e10, sc$free_layout, sample(seq_len(max(n, 1))) * -1L, 1:1000))
}

bad_mask <- function(sc) {
  m <- sc$mask
  ones <- as.raw(rep(255, max(length(m), 8)))
  pick(list(
    raw(0), raw(1), if (length(m) > 0) m[-length(m)] else raw(0), if (length(m) >= 8) m[seq_len(length(m) - 8)] else raw(7),
    ones, c(m, ones), as.raw(rep(255, length(m))), c(m, raw(3)), raw(8), as.raw(rep(255, 64)),
    rep(m, 3), as.integer(m), as.logical(as.integer(m)), "mask", NULL, list(m), m[seq_len(length(m) / 2)]))
}

bad_values <- function(sc) {
  v <- sc$values
  k <- length(v)
  pick(list(
    v[-1], v[seq_len(k %/% 2)], c(v, v), vector(typeof(v), 0), as.character(v), as.list(v), as.raw(seq_len(k) %% 256),
    NULL, new.env(), function() 1, dense_values(k + 1), dense_values(max(k - 1, 0)), 1:1000000,
    dense_values(k), structure(v, dim = c(1L, k)), rep(NA, k), rep(NaN, k), sum, dressed(v), seq_len(k),
    as.numeric(seq_len(k)), as.character(seq_len(k)), with_unchecked_dim(v, c(k + 1L, 1L))))
}

bad_packed <- function(sc) {
  p <- sc$packed
  k <- length(p)
  pick(list(
    raw(0), raw(1), raw(3), p[-1], p[seq_len(k %/% 2)], c(p, as.raw(1)), rep(p, 2), random_bytes(7),
    as.raw(rep(255, k)), as.raw(rep(0x80, k)), as.integer(p), as.numeric(p) + 0.5, "packed", NULL,
    list(p), as.raw(rep(c(0, 0, 0x80, 0x7f, 0, 0, 0xc0, 0xff), length.out = k)), 1:300))
}

bad_dense <- function(sc) {
  x <- sc$dense
  d <- if (sc$rank > 0) sc$dim else 1L
  pick(list(
    array(as.character(seq_len(sc$n)), d), array(as.raw(seq_len(sc$n) %% 256), d),
    structure(as.list(seq_len(sc$n)), dim = d), array(dense_values(sc$n), d), 1:1000000,
    structure(x, geometry = structure(list(), dims = 1:10)), structure(x, geometry = "a"),
    structure(x, geometry = structure(list(), dims = NULL)), array(numeric(0), c(0L, .Machine$integer.max)),
    array(0, rep(1L, 40)), array(complex(real = NA, imaginary = NaN), d), array(NA, d),
    array(c(NaN, Inf, -Inf, NA, -0, 1e308)[seq_len(sc$n) %% 6 + 1], d), NULL, new.env(), sum, quote(x),
    array(0L, c(2L, 0L, .Machine$integer.max)), array(numeric(0), as.integer(extreme_dims[[1]])),
    structure(numeric(6), dim = 6L, dimnames = list(letters[1:6])),
    as.vector(x), c(x, x), factor(letters[1:3]), data.frame(a = 1:3), dressed(x), dressed(as.vector(x)),
    seq_len(sc$n), as.numeric(seq_len(sc$n)), as.character(seq_len(sc$n)),
    with_unchecked_dim(as.vector(x), c(d, 2L)), with_unchecked_dim(as.vector(x), pmax(d, 1L) + 1L),
    with_unchecked_dim(as.vector(x), if (length(d) > 1) d[-1] else 1L)))
}

hostile_function <- function(sc, role) {
  common <- list(
    function(...) stop("failure raised by the caller's function"),
    function(...) NULL,
    function(...) new.env(),
    function(...) list(1, "a"),
    function(...) { gc(FALSE); invisible(NULL) },  # collects garbage, returns the same every time
    function() 1,
    sum, length, identity, `if`, quote, `(`,
    function(...) warning("warning from the caller's function"),
    function(...) .Call("_kavra_viewIndices", 1, 1L, NULL, PACKAGE = "kavra"),
    function(...) signalCondition(simpleCondition("signalled", NULL)),
    function(...) structure(1, class = "foo"),
    function(...) 1:100000,
    "not a function", 5, NULL, list(sum))
  specific <- switch(role,
    reader = list(
      function(n) raw(max(0, min(n, 1e6) - 1)),
      function(n) raw(min(n, 1e6) + 1),
      function(n) as.character(seq_len(min(n, 100))),
      function(n) as.integer(seq_len(min(n, 1e6)) %% 256),
      function(n) as.integer(rep(300L, min(n, 1e6))),
      function(n) rep(NA, min(n, 1e6)),
      function(n) as.list(raw(min(n, 100))),
      function(n) raw(0),
      function(n) if (n > 1e6) stop("too much") else { gc(FALSE); as.raw(rep(255, n)) },
      function(n) if (n > 1e6) stop("too much") else structure(as.raw(seq_len(n) %% 256), dim = c(1L, n), class = "foo"),
      function(n) n,
      local({ calls <- 0; function(n) { calls <<- calls + 1; if (calls > 1) stop("only one read") else raw(min(n, 1e6)) } }),
      function(n) { if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n > 1e6) stop("bad count"); raw(n) }),
    skipper = list(
      function(n) stop("cannot skip"),
      function(n) "anything",
      function(n) { if (!is.numeric(n) || length(n) != 1 || is.na(n) || n <= 0) stop("bad skip count"); NULL },
      function(n) gc(FALSE)),
    fun = list(
      local({ i <- 0; function(x) { i <<- i + 1; seq_len(i %% 4) } }),
      local({ i <- 0; function(x) { i <<- i + 1; if (i %% 2) 1L else "a" } }),
      local({ i <- 0; function(x) { i <<- i + 1; if (i == 3) stop("third slice") else sum(x) } }),
      local({ i <- 0; function(x) { i <<- i + 1; if (i %% 2) x else list(x) } }),
      function(x) structure(1, names = "a"),
      function(x) { attributes(x) <- NULL; x },
      function(x) as.raw(1),
      function(x) character(0),
      function(x) rep(1.5, 1e5),
      function(x) list()),
    progress = list(
      function(...) stop("progress failed"),
      function(done, total) invisible(NULL),
      function() NULL,
      1, "progress"),
    list())
  pick(c(common, specific))
}

plausible_reader <- function() {
  pick(list(
    function(n) { if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n > 1e6) stop("bad count"); as.raw(sample.int(256L, n, TRUE) - 1L) },
    function(n) { if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n > 1e6) stop("bad count"); as.raw(rep(c(0, 0, 0x80, 0x7f, 0xff, 1), length.out = n)) }))
}

plausible_dimnames <- function(sc) {
  if (sc$rank == 0 || max(sc$dim) > 1000 || chance(0.5)) return(NULL)
  lapply(sc$dim, function(k) if (chance(0.5)) NULL else paste0("n", seq_len(k)))
}

points_matrix <- function(rows) matrix(round(rnorm(rows * 3) * 5, 2), rows, 3)

# The plausible value of a parameter of the given kind, from the scene.
plausible <- function(kind, sc) {
  switch(kind,
    dense = sc$dense,
    stored = as.vector(sc$dense),
    geometry = if (chance(0.8)) sc$dense else array(as.character(seq_len(sc$n)), if (sc$rank) sc$dim else 1L),
    anything = any_value(sc),
    packed = sc$packed,
    bytes = random_bytes(sample(0:24, 1)),
    narrowType = sc$type,
    storedType = if (chance(0.7)) sc$type else sample(stored_types, 1),
    dim = sc$dim,
    dimOrNull = if (chance(0.3)) NULL else sc$dim,
    layout = sc$layout,
    sparseLayout = sc$layout,
    margin = if (sc$rank == 0) integer(0) else sample.int(sc$rank, sample(0:sc$rank, 1)),
    fun = pick(list(function(x) sum(x), function(x) length(x), function(x) x[1], function(x) range(x),
                    identity, function(x) list(x), function(x) mean(x))),
    dimnames = plausible_dimnames(sc),
    bool = chance(0.5),
    slice = pick(list(0, -1, 1, 2, as.numeric(sc$n), -1)),
    progress = if (chance(0.6)) NULL else function(done, total) invisible(NULL),
    interval = pick(list(1, 2, 10, 100)),
    slope = pick(list(1, 1, 2, 0.5, -1)),
    intercept = pick(list(0, 0, 10, -3.5)),
    mask = sc$mask,
    mask2 = sc$mask2,
    values = sc$values,
    spatialInt = sc$spatial,
    spatialNullable = if (chance(0.5)) NULL else sc$spatial,
    reader = plausible_reader(),
    skipper = function(n) invisible(NULL),
    mode = sample(c("dense", "dense", "packed", "sparse"), 1),
    volumes = if (chance(0.5)) NULL else {
      count <- if (sc$S > 0) sc$n %/% sc$S else 0
      if (count == 0) numeric(0) else as.numeric(sample.int(count, sample(1:3, 1), TRUE) - 1)
    },
    logicalMask = if (chance(0.5) || sc$S > 1e6) NULL else
      array(sc$present, if (sc$spatial) sc$dim[seq_len(sc$spatial)] else 1L),
    encodeData = sc$dense,
    width = sample(c(1L, 2L, 4L, 8L, 16L, 3L), 1),
    points = points_matrix(sample(0:5, 1)),
    transform = pick(list(diag(4), rbind(cbind(diag(c(2, 3, 4)), c(1, 2, 3)), c(0, 0, 0, 1)))),
    voxelSize = pick(list(c(1, 1, 1), c(2, 0.5, 3), c(1, 2))),
    pointType = sample(c("voxel", "scaled", "world"), 1),
    rounding = sample(c("none", "conventional", "probabilistic"), 1),
    bound = if (chance(0.5)) NULL else as.numeric(sample(1:10, 3, TRUE)),
    numeric = round(rnorm(sample(0:12, 1)), 2),
    step = sample(1:4, 1),
    low = pick(list(0, -10, 1)),
    high = pick(list(1, 100, 1e4)),
    size = as.numeric(sc$n),
    indices = if (chance(0.1) && sc$n > 0) as.numeric(seq_len(sc$n)) else sc$indices,
    replacement = round(runif(if (chance(0.8)) length(sc$indices) else 1) * 10),
    coordinates = {
      rows <- sample(0:3, 1)
      if (sc$rank == 0) matrix(integer(0), rows, 0) else
        matrix(vapply(rep(sc$dim, each = rows), function(k) if (k > 0) sample.int(k, 1) else 1L, 1L), rows, sc$rank)
    },
    dimension = if (sc$rank > 0) sample.int(sc$rank, 1) else 1L,
    blockSize = pick(list(0, 1, 10, 100)),
    nBlocks = sample(0:5, 1),
    count = pick(list(0, 1, 10, 1000, 1e6)),
    threads = sample(c(1L, 2L, 4L), 1),
    permutation = if (sc$rank > 0) sample.int(sc$rank) else integer(0),
    reduction = sample(reductions, 1),
    spatialSize = as.numeric(sc$S),
    elementSize = as.numeric(sc$E),
    logicalVector = as.logical(sc$present),
    operation = sample(c("union", "intersection"), 1),
    stop("unknown parameter kind ", kind))
}

# A hostile value of a parameter of the given kind.
hostile <- function(kind, sc) {
  if (chance(0.25)) return(any_value(sc))
  switch(kind,
    dense = , geometry = , encodeData = bad_dense(sc),
    stored = pick(list(as.character(seq_len(sc$n)), as.list(seq_len(sc$n)), as.vector(sc$dense)[-1],
                       c(as.vector(sc$dense), 1), 1:1000000, NULL, as.raw(seq_len(sc$n) %% 256))),
    anything = any_value(sc),
    packed = bad_packed(sc),
    bytes = pick(list(raw(0), raw(1), random_bytes(7), random_bytes(1000), 1:10, "ab", NULL, list(as.raw(1)))),
    narrowType = name_edge(sc$type),
    storedType = name_edge(sample(stored_types, 1)),
    dim = , dimOrNull = bad_dim(sc),
    layout = , sparseLayout = bad_layout(sc),
    margin = pick(list(NA_integer_, 0L, -1L, sc$rank + 1L, c(1L, 1L), rep(1L, sc$rank + 1), seq_len(sc$rank + 1),
                       .Machine$integer.max, -.Machine$integer.max, 1.9, c(NA, 1L), "1", as.numeric(sc$rank) + 0.5,
                       1:1000)),
    fun = hostile_function(sc, "fun"),
    reader = hostile_function(sc, "reader"),
    skipper = hostile_function(sc, "skipper"),
    progress = hostile_function(sc, "progress"),
    dimnames = {
      small <- pmin(sc$dim, 1000L)  # the extents of an extreme scene would ask for billions of names
      pick(list(list(), list(NULL), as.list(letters[1:3]), lapply(small, function(k) seq_len(k + 1)),
                lapply(sc$dim, function(k) character(0)), list(1:3, 1:3, 1:3, 1:3, 1:3), letters, 1:3,
                list(new.env()), lapply(small, function(k) as.list(seq_len(k))), rep(list(letters), 10),
                structure(list(NULL), names = "a")))
    },
    bool = pick(list(NA, NULL, logical(0), c(TRUE, FALSE), "TRUE", NA_integer_, 2L, NaN, list(TRUE))),
    slice = pick(list(NaN, NA_real_, Inf, -Inf, -1, -2^63, 2^63, 2^64, 1e300, as.numeric(sc$n) + 1,
                      as.numeric(sc$n) * 1e6, 0.5, -0.5, 2^53 + 1, numeric(0), c(1, 2))),
    interval = pick(list(0, -1, NaN, NA_real_, Inf, -Inf, 1e-300, 2^63, 2^64, 0.5, 1e300, numeric(0))),
    slope = , intercept = , low = , high = real_edge(),
    mask = , mask2 = bad_mask(sc),
    values = bad_values(sc),
    spatialInt = , spatialNullable = , dimension = , step = , threads = , nBlocks = , width = int_edge(sc),
    mode = name_edge(pick(c("dense", "packed", "sparse"))),
    volumes = {
      count <- if (sc$S > 0) sc$n %/% sc$S else 0
      pick(list(NaN, -1, -0.5, -2^63, count, count + 1, count + 0.5, 2^31, 2^53, 2^63, 2^64, 1e300, Inf,
                -Inf, NA_real_, c(0, NaN), rep(0, 20), as.character(count), list(0), 1:1000, new.env(),
                c(count - 1, -1), .Machine$double.xmax))
    },
    logicalMask = pick(list(logical(0), NA, rep(NA, min(sc$S, 1e6)), sc$present[-1], c(sc$present, TRUE),
                            as.integer(sc$present), as.character(sc$present), rep(TRUE, 1000), list(TRUE), as.numeric(sc$present) * NaN)),
    points = pick(list(matrix(0, 2, 2), matrix(0, 2, 4), matrix(0, 0, 3), matrix(NA_real_, 2, 3),
                       matrix(c(NaN, Inf, -Inf), 1, 3), matrix(1e308, 3, 3), matrix(1:6, 2, 3), 1:3,
                       matrix("a", 1, 3), matrix(list(1), 1, 3), array(0, c(2, 3, 1)), matrix(0, 1e5, 3),
                       matrix(-1e300, 2, 3), matrix(2^63, 1, 3))),
    transform = pick(list(matrix(0, 4, 4), diag(3), matrix(1, 4, 5), matrix(NA_real_, 4, 4),
                          rbind(cbind(diag(3), 0), c(1, 0, 0, 1)), rbind(cbind(diag(3) * 1e-7, 0), c(0, 0, 0, 1)),
                          matrix(c(NaN, Inf), 4, 4), diag(4) * Inf, matrix(0, 0, 0), 1:16, matrix(1:16, 4, 4),
                          rbind(cbind(diag(3), 0), c(0, 0, 0, 1 + 1e-11)))),
    voxelSize = pick(list(numeric(0), NA_real_, c(0, 0, 0), c(-1, -2, -3), c(NaN, Inf, -Inf), rep(1, 100), 1e-320,
                          "1", NULL, list(1))),
    pointType = name_edge(pick(c("voxel", "scaled", "world"))),
    rounding = name_edge(pick(c("none", "conventional", "probabilistic"))),
    bound = pick(list(numeric(0), c(NA, NaN, Inf), c(-1, -0.5, -2), c(2^64, 2^63, 1e300), 1, c(1, 2),
                      rep(1, 10), c(0, 0, 0), c(-Inf, Inf, NaN), "3", list(1, 2, 3), new.env(), c(0.5, 0.9, 0.1),
                      c(1e19, 1.8446744073709552e19, 2^53 + 1))),
    numeric = pick(list(numeric(0), NA_real_, c(NaN, NA, 1, -Inf, Inf, 0, -0), rep(NaN, 9), 1:1000,
                        rnorm(1000), "a", NULL, list(1, 2), 1i)),
    size = count_edge(sc, as.numeric(sc$n)),
    spatialSize = count_edge(sc, as.numeric(sc$S)),
    elementSize = count_edge(sc, as.numeric(sc$E)),
    count = count_edge(sc, 10),
    blockSize = count_edge(sc, 10),
    indices = pick(list(0, -1, NaN, NA_real_, Inf, -Inf, as.numeric(sc$n) + 1, 0.5, as.numeric(sc$n) + 0.5,
                        2^53, 2^63, 2^64, 1e300, numeric(0), c(1, NA), as.numeric(seq_len(1000)),
                        "1", list(1), -2^63, seq_len(sc$n + 1), as.numeric(seq_len(max(sc$n, 1))),
                        structure(sc$indices, names = seq_along(sc$indices)), as.character(sc$indices))),
    replacement = pick(list(numeric(0), NA_real_, NaN, Inf, -Inf, 1e300, -1e300, 2^31, -2^31, 128, 65536,
                            c(1, 2, 3, 4, 5, 6, 7, 8), 3.5e38, 1e39, "1", NULL)),
    coordinates = pick(list(matrix(0L, 1, max(sc$rank, 1)), matrix(NA_integer_, 1, max(sc$rank, 1)),
                            matrix(-1L, 1, max(sc$rank, 1)), matrix(1L, 1, sc$rank + 1), matrix(1L, 2, 0),
                            matrix(.Machine$integer.max, 1, max(sc$rank, 1)),
                            matrix(c(sc$dim, 0L) + 1L, 1, sc$rank + 1)[, seq_len(max(sc$rank, 1)), drop = FALSE],
                            1:3, matrix("1", 1, 1), matrix(1.9, 1, max(sc$rank, 1)), matrix(1L, 1e5, max(sc$rank, 1)))),
    permutation = pick(list(integer(0), rep(1L, max(sc$rank, 2)), seq_len(sc$rank + 1), c(0L, seq_len(sc$rank))[seq_len(max(sc$rank, 1))],
                            rev(seq_len(max(sc$rank, 1))) + 1L, NA_integer_, -seq_len(max(sc$rank, 1)),
                            .Machine$integer.max, 1:1000)),
    reduction = name_edge(sample(reductions, 1)),
    logicalVector = pick(list(logical(0), NA, c(TRUE, NA), rep(TRUE, 1000), c(0, 1, NaN), 1:10, "TRUE",
                              rep(c(TRUE, FALSE), 5000))),
    operation = name_edge(pick(c("union", "intersection"))),
    stop("unknown parameter kind ", kind))
}

# The arguments of call k of a routine: deterministic in the seed alone.
fuzz_arguments <- function(kinds, seed) {
  set.seed(seed)
  sc <- make_scene()
  np <- length(kinds)
  if (np == 0) return(list())
  roll <- runif(1)
  bad <- if (roll < 0.2) integer(0)
         else if (roll < 0.6) sample.int(np, 1)
         else if (roll < 0.8) sample.int(np, min(2, np))
         else which(runif(np) < 0.35)
  args <- vector("list", np)
  for (i in seq_len(np)) {
    value <- if (i %in% bad) hostile(kinds[[i]], sc) else plausible(kinds[[i]], sc)
    if (!is.null(value)) args[[i]] <- value
  }
  names(args) <- NULL
  args
}

# Arguments for a routine the table does not know: any values at all.
fuzz_unknown_arguments <- function(count, seed) {
  set.seed(seed)
  sc <- make_scene()
  args <- vector("list", count)
  for (i in seq_len(count)) {
    value <- any_value(sc)
    if (!is.null(value)) args[[i]] <- value
  }
  args
}
