# Faults found by the sanitizer, fuzz and review passes, one test each.

# Every routine that takes extents, as a call on an empty image of extents d
# stored under layout l (routines of dense data take d as the "dim" of data).
extent_routines <- local({
  reader <- function(n) raw(0)
  skipper <- function(n) NULL
  e <- function(d) array(numeric(0), d)
  list(
    viewGather = function(d, l) kv("viewGather", numeric(0), d, l),
    viewIndices = function(d, l) kv("viewIndices", numeric(0), d, l),
    unpackNarrow = function(d, l) kv("unpackNarrow", raw(0), "uint8", 0, 1, 0, d, l),
    sparseToDense = function(d, l) kv("sparseToDense", raw(0), numeric(0), d, length(d), l),
    sparseElements = function(d, l) kv("sparseElements", raw(0), numeric(0), d, length(d), numeric(0)),
    decodeImage = function(d, l) kv("decodeImage", reader, skipper, "int16", FALSE, 1, 0, d, l, length(d), "dense",
                                    NULL, NULL, FALSE),
    decodeImageVolumes = function(d, l) kv("decodeImage", reader, skipper, "int16", FALSE, 1, 0, d, NULL, 2L,
                                           "sparse", 0, NULL, FALSE),
    encodeImage = function(d, l) kv("encodeImage", numeric(0), "int16", FALSE, 1, 0, d, l, FALSE),
    reduceOverMargin = function(d, l) kv("reduceOverMargin", e(d), 1L, "sum", FALSE, 1L),
    reduceOverMarginPacked = function(d, l) kv("reduceOverMarginPacked", raw(0), "uint8", d, 1L, "sum", 1, 0, FALSE,
                                               1L, l),
    reduceOverMarginSparse = function(d, l) kv("reduceOverMarginSparse", raw(0), numeric(0), d, length(d), 1L, "sum",
                                               FALSE, 1L, l),
    applyOverMargin = function(d, l) kv("applyOverMargin", e(d), 1L, sum, NULL, TRUE, 0, -1, NULL, 1),
    applyOverMarginPacked = function(d, l) kv("applyOverMarginPacked", raw(0), "uint8", d, 1L, sum, 1, 0, NULL, TRUE,
                                              0, -1, NULL, 1, l),
    applyOverMarginSparse = function(d, l) kv("applyOverMarginSparse", raw(0), numeric(0), d, length(d), 1L, sum,
                                              NULL, TRUE, 0, -1, NULL, 1, l),
    rasterInfo = function(d, l) kv("rasterInfo", e(d), NULL, FALSE),
    rasterInfoGeneric = function(d, l) kv("rasterInfo", e(d), NULL, TRUE),
    flattenIndices = function(d, l) kv("flattenIndices", e(d), matrix(1L, 0, length(d)), NULL, FALSE),
    expandIndices = function(d, l) kv("expandIndices", e(d), numeric(0), NULL, FALSE),
    lineSums = function(d, l) kv("lineSums", e(d), 1L, NULL, FALSE),
    blockPartition = function(d, l) kv("blockPartition", e(d), NULL, 10, 0L),
    permuteView = function(d, l) kv("permuteView", e(d), rev(seq_along(d)), NULL, FALSE, 1L),
    denseToSparse = function(d, l) kv("denseToSparse", e(d), NULL))
})

test_that("an empty image whose other extents multiply past 2^62 is refused by every routine that takes extents", {
  m <- .Machine$integer.max
  # The strides of such an image pass 2^62 (2^63 and 2^64 wrap signed and
  # unsigned 64-bit offsets), although it has no element to visit.
  shapes <- list(
    list(d = c(2^30, 2^30, 8, 0), layouts = list(c(1L, 2L, 3L, -4L), c(4L, -1L, 2L, 3L))),
    list(d = c(2^30, 2^30, 5, 0), layouts = list(c(-1L, -2L, -3L, -4L))),
    list(d = c(m, 0, m, 3), layouts = list(c(1L, -2L, 3L, 4L), c(3L, 4L, -1L, 2L))),
    list(d = c(0, 65536, 65536, 65536, 65536), layouts = list(c(1L, 2L, 3L, 4L, -5L), c(5L, 4L, 3L, 2L, -1L))))
  for (shape in shapes) {
    d <- as.integer(shape$d)
    for (l in shape$layouts)
      for (routine in names(extent_routines))
        expect_error(extent_routines[[routine]](d, l), "Dimensions imply more elements than can be addressed",
                     fixed = TRUE, label = paste(routine, deparse(d), deparse(l)))
  }
})

test_that("empty images whose other extents stay within 2^62 keep working, reversed axes included", {
  d <- as.integer(c(2^30, 2^30, 4, 0))
  l <- c(1L, 2L, 3L, -4L)
  e <- array(numeric(0), d)
  expect_identical(extent_routines$viewGather(d, l), e)
  expect_identical(extent_routines$sparseToDense(d, l), e)
  expect_identical(extent_routines$permuteView(d, l), aperm(e, 4:1))
  expect_identical(extent_routines$encodeImage(d, l), raw(0))
  expect_identical(extent_routines$decodeImage(d, l), integer(0))
  # Over the empty axis: no cell.
  expect_identical(kv("reduceOverMarginPacked", raw(0), "uint8", d, 4L, "sum", 1, 0, FALSE, 1L, l), numeric(0))
  m <- .Machine$integer.max
  for (generic in c(FALSE, TRUE)) {
    expect_identical(kv("rasterInfo", e, NULL, generic)$strides, cumprod(c(1, d[-4])))
    expect_identical(kv("rasterInfo", array(0, c(m, 0L, 2L)), NULL, generic)$strides, c(1, m, 0))
  }
})

test_that("view indices above 2^53 are checked against the exact element count", {
  d <- c(2147483643L, 2147483587L)
  # The double nearest the product rounds up past it: both factors are odd,
  # so the product is odd, while every double at this size is a multiple of 512.
  above <- 2147483643 * 2147483587
  stopifnot(above %% 512 == 0)
  expect_error(kv("viewIndices", above, d, NULL), "Index 1 is out of range", fixed = TRUE)
  below <- above - 512
  expect_identical(kv("viewIndices", c(below, 1), d, NULL), c(below, 1))
})
