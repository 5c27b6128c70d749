info <- function(data, spatial = NULL, generic = FALSE) kv("rasterInfo", data, spatial, generic)

test_that("raster information describes the geometry of an array", {
  x <- info(1:10)
  expect_identical(x, list(dim = 10, strides = 1, nDims = 1L, spatial = 1L, size = 10, spatialSize = 10,
                           elementSize = 1, contiguous = TRUE, fixed = TRUE))
  a <- array(0, c(4, 5, 6, 2))
  expect_identical(info(a)[c("strides", "spatial", "size", "spatialSize", "elementSize")],
                   list(strides = c(1, 4, 20, 120), spatial = 3L, size = 240, spatialSize = 120, elementSize = 2))
  expect_identical(info(a, 0L)[c("spatialSize", "elementSize")], list(spatialSize = 1, elementSize = 240))
  expect_identical(info(a, 4L)[c("spatialSize", "elementSize")], list(spatialSize = 240, elementSize = 1))
  expect_identical(info(a, NA)$spatial, 3L)
  expect_identical(info(a, -1L)$spatial, 3L)
  expect_identical(info(a, 2.9)$spatial, 2L)
  z <- info(array(0, c(3, 0, 2)))
  expect_identical(z[c("strides", "size", "contiguous")], list(strides = c(1, 3, 0), size = 0, contiguous = TRUE))
})

test_that("the fixed and the dynamic rank give the same list but for 'fixed'", {
  for (d in list(7L, c(3L, 4L), c(2L, 3L, 4L), c(4L, 5L, 6L, 2L), c(2L, 1L, 3L, 2L, 2L))) {
    a <- array(0L, d)
    fixed <- info(a)
    dynamic <- info(a, generic = TRUE)
    expect_true(fixed$fixed)
    expect_false(dynamic$fixed)
    expect_identical(fixed[-9], dynamic[-9])
  }
  six <- info(array(0, c(2, 3, 4, 5, 6, 7)))
  expect_false(six$fixed)
  expect_identical(six[c("nDims", "spatial", "spatialSize", "elementSize")],
                   list(nDims = 6L, spatial = 3L, spatialSize = 24, elementSize = 210))
})

test_that("the spatial count comes from the geometry attribute when not given", {
  g <- structure(array(0, c(4, 5, 6)), geometry = structure(list(), dims = c(4, 5)))
  expect_identical(info(g)$spatial, 2L)
  bad <- structure(matrix(0, 2, 2), geometry = structure(list(), dims = 1:3))
  expect_error(info(bad), "Number of spatial dimensions (3) exceeds the dimensionality (2)", fixed = TRUE)
  expect_identical(info(structure(matrix(0, 2, 2), geometry = list()))$spatial, 2L)
})

test_that("geometry failures come in their order", {
  a <- array(0, c(4, 5, 6, 2))
  expect_error(info(a, 5L), "Number of spatial dimensions (5) exceeds the dimensionality (4)", fixed = TRUE)
  expect_error(info(a, c(2L, 3L)), "Number of spatial dimensions must be a single value", fixed = TRUE)
  expect_error(info(a, integer(0)), "Number of spatial dimensions must be a single value", fixed = TRUE)
  expect_error(info(a, "two"), "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  expect_identical(info(NULL)$size, 0)
})

test_that("chunk counts follow the parallel loops' rule", {
  cases <- list(c(10, 4, 4), c(3, 8, 3), c(0, 4, 0), c(10, 0, 1), c(10, -2, 1), c(2.9, 4, 2), c(0.5, 4, 0),
                c(1e15, 8, 8), c(-0.5, 4, 0))
  for (case in cases) expect_identical(kv("chunkPartition", case[1], as.integer(case[2])), case[3])
  expect_identical(kv("chunkPartition", 10, NA_integer_), 1)
  for (bad in c(-1, NaN, NA, Inf, -Inf, 2^64))
    expect_error(kv("chunkPartition", bad, 4L), "The number of items must be a count between 0 and 2^64", fixed = TRUE)
})

test_that("back-end reports", {
  expect_identical(kv("parallelInfo"), list(backend = "openmp", available = TRUE))
  x <- runif(10)
  y <- x
  address <- kv("dataAddress", x)
  expect_match(address, "^[0-9a-f]{16}$")
  expect_identical(kv("dataAddress", x), address)
  expect_identical(kv("dataAddress", y), address)
  expect_false(identical(kv("dataAddress", runif(10)), address))
  for (bad in list(NULL, environment(), sum, quote(a + b)))
    expect_error(kv("dataAddress", bad), "has no vector data")
})
