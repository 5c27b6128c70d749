blocks <- function(data, spatial = NULL, blockSize = 0, nBlocks = 0L)
  kv("blockPartition", data, spatial, blockSize, nBlocks)

# The expected partition of S locations into blocks of len.
partition <- function(S, len) {
  starts <- if (S > 0) seq(1, S, by = len) else numeric(0)
  cbind(start = starts, length = pmin(len, S - starts + 1))
}

test_that("the worked examples", {
  a <- array(0, c(10, 10, 10, 4))
  expect_identical(blocks(a, 3L, nBlocks = 3L), cbind(start = c(1, 335, 669), length = c(334, 334, 332)))
  expect_identical(blocks(a, 3L, blockSize = 400), partition(1000, 100))
  expect_identical(blocks(a, 3L, blockSize = 1000), partition(1000, 250))
  expect_identical(blocks(a, 3L, blockSize = 3), partition(1000, 1))
  expect_identical(blocks(1:50, nBlocks = 4L), cbind(start = c(1, 14, 27, 40), length = c(13, 13, 13, 11)))
})

test_that("both rules cut the locations into consecutive blocks", {
  cases <- list(
    # data, spatial, blockSize, nBlocks, locations, block length
    list(1:10, NULL, 0, 6L, 10, 2),
    list(1:3, NULL, 0, 5L, 3, 1),
    list(1:10, NULL, 0, 1L, 10, 10),
    list(array(0, c(4, 5, 6)), 2L, 0, 7L, 20, 3),
    list(array(0, c(4, 5, 6)), 2L, 13, -1L, 20, 2),
    list(array(0, c(4, 5, 6)), 2L, 5.9, 0L, 20, 1),
    list(array(0, c(4, 5, 6)), 2L, 0, NA, 20, 1),
    list(array(0, c(3, 3, 2)), 0L, 100, 0L, 1, 1),
    list(array(0, c(3, 3, 2)), 0L, 0, 4L, 1, 1),
    list(array(0, c(2, 2, 2, 2, 2, 2)), NULL, 1e19, 0L, 8, 8))
  for (case in cases) {
    expected <- partition(case[[5]], case[[6]])
    expect_identical(blocks(case[[1]], case[[2]], case[[3]], case[[4]]), expected)
  }
  # No locations: an empty matrix with the same column names, either rule.
  for (n in c(0L, 3L)) expect_identical(blocks(array(0, c(3, 0, 2)), nBlocks = n), partition(0, 1))
})

test_that("block sizes without a count and partitions too long for a matrix are refused", {
  for (bad in c(-1, -0.5, NaN, NA, Inf, -Inf, 2^64))
    expect_error(blocks(1:10, blockSize = bad), "Block size must be a number of values between 0 and 2^64",
                 fixed = TRUE)
  # The size is not read when a count is given.
  expect_identical(blocks(1:10, blockSize = NaN, nBlocks = 2L), partition(10, 5))
  # Only the length of the data is read: a compact sequence stands for 2^31
  # locations without being expanded.
  expect_error(blocks(1:2^31), "A partition into 2147483648 blocks is more than the 2147483647 rows", fixed = TRUE)
  expect_identical(blocks(1:2^31, nBlocks = 2L), partition(2^31, 2^30))
  expect_error(blocks(1:4, spatial = 2L), "Number of spatial dimensions (2) exceeds the dimensionality (1)",
               fixed = TRUE)
})
