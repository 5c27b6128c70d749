# Faults found by the sanitizer, fuzz and review passes, one test each.

test_that("an empty array whose other extents overflow 64 bits is refused, not described with wrapped strides", {
  m <- .Machine$integer.max
  # m^3 and 65536^4 = 2^64 do not fit the 64-bit strides and sizes of a raster.
  stopifnot(as.numeric(m)^3 > 2^64, 65536^4 >= 2^64)
  for (d in list(c(m, m, m, 0L), c(0L, m, m, m), c(rep(65536L, 4), 0L)))
    for (generic in c(FALSE, TRUE))
      expect_error(kv("rasterInfo", array(0, d), NULL, generic), "more elements than can be addressed")
  # Empty arrays whose extents stay addressable keep working.
  expect_identical(kv("rasterInfo", array(0, c(m, 0L, 2L)), NULL, FALSE)$strides, c(1, m, 0))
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
