# Loading kavra and running its routines leaves R's floating-point mode as R
# has it. A library linked with fast-math startup code (crtfastmath) would
# flush subnormal numbers to zero for the whole R session at load, and its
# threads would start in that mode too.

# The bytes, little-endian, of the subnormal doubles m x 2^-1074 for whole
# m below 2^31: their bit patterns are m itself.
subnormal_bytes <- function(m) {
  unlist(lapply(m, function(k) c(le_bytes(as.integer(k), size = 4L), as.raw(c(0, 0, 0, 0)))))
}

# Multiples of 2^-1060 = 2^14 x 2^-1074, and sums of them, are exact
# subnormals: none of them rounds.
counts <- matrix(rep_len(c(1L, 5L, 2L, 6L, 3L, 4L), 64 * 1000), 64L, 1000L)

test_that("R's subnormal arithmetic is as R has it with kavra loaded", {
  expect_identical(le_bytes(2^-1060 * 3), as.raw(c(0x00, 0xc0, 0, 0, 0, 0, 0, 0)))
  expect_identical(le_bytes(2^-1074), subnormal_bytes(1))
  expect_identical(le_bytes(counts[1:6] * 2^-1060), subnormal_bytes(counts[1:6] * 2^14))
})

test_that("kavra's routines keep subnormal numbers, on R's thread and on kavra's, and leave R's as they were", {
  values <- counts * 2^-1060
  threaded <- kv("reduceOverMargin", values, 1L, "sum", FALSE, 4L)
  lines <- kv("lineSums", values, 2L, NULL, FALSE)
  expect_identical(le_bytes(threaded), subnormal_bytes(rowSums(counts) * 2^14))
  expect_identical(le_bytes(lines), subnormal_bytes(rowSums(counts) * 2^14))
  expect_identical(le_bytes(2^-1060 * 3), as.raw(c(0x00, 0xc0, 0, 0, 0, 0, 0, 0)))
})
