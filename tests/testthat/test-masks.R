# Location masks checked against packBits and rawToBits, and their union and
# intersection against | and & on raw vectors.


test_that("masks from logical vectors match packBits, and read back with rawToBits", {
  set.seed(11)
  for (n in c(0, 1, 3, 8, 63, 64, 65, 130, 1000)) {
    present <- runif(n) < 0.3
    mask <- kv("maskFromLogical", present)
    expect_identical(mask, mask_of(present), label = n)
    expect_identical(kv("maskToLogical", mask, n), as.logical(rawToBits(mask))[seq_len(n)], label = n)
    expect_identical(kv("maskCount", mask, n), as.double(sum(present)), label = n)
  }
  # The worked examples.
  mask <- kv("maskFromLogical", c(TRUE, FALSE, TRUE))
  expect_identical(mask, as.raw(c(5, 0, 0, 0, 0, 0, 0, 0)))
  expect_identical(kv("maskToLogical", mask, 3), c(TRUE, FALSE, TRUE))
  expect_identical(kv("maskCount", mask, 3), 2)
  expect_identical(kv("maskCount", raw(0), 0), 0)
  expect_identical(kv("maskToLogical", raw(0), 0), logical(0))
  # Integer and double vectors arrive coerced to logical.
  expect_identical(kv("maskFromLogical", c(0, 2, -1.5)), mask_of(c(FALSE, TRUE, TRUE)))
})

test_that("counting uses whole words of the format length only", {
  eight <- as.raw(c(0xff, 0, 0, 0, 0, 0, 0, 0x80))
  expect_error(kv("maskCount", eight, 65), "Mask is too short for an image with 65 locations", fixed = TRUE)
  expect_identical(kv("maskCount", eight, 64), 9)
  expect_identical(kv("maskCount", c(eight, eight), 64), 9)  # the second word is ignored
  expect_identical(kv("maskCount", c(eight, eight), 64.9), 9)  # truncated
  expect_error(kv("maskCount", raw(8), 2^53), "Mask is too short for an image with 9007199254740992 locations",
               fixed = TRUE)
  for (bad in list(-1, NaN, NA, Inf, -Inf)) {
    expect_error(kv("maskCount", raw(8), bad), "Spatial size must be a non-negative count", fixed = TRUE)
    expect_error(kv("maskToLogical", raw(8), bad), "Spatial size must be a non-negative count", fixed = TRUE)
  }
})

test_that("a mask too short for its locations is refused when read as logical", {
  # Only the bytes holding the locations are read.
  expect_identical(kv("maskToLogical", as.raw(0x81), 8), c(TRUE, rep(FALSE, 6), TRUE))
  expect_error(kv("maskToLogical", as.raw(0x81), 9), "Mask is too short for an image with 9 locations", fixed = TRUE)
  expect_error(kv("maskToLogical", raw(0), 1), "Mask is too short for an image with 1 locations", fixed = TRUE)
})

test_that("missing values are refused when a mask is built", {
  expect_error(kv("maskFromLogical", c(TRUE, NA)), "Mask must not contain missing values", fixed = TRUE)
  expect_error(kv("maskFromLogical", c(rep(FALSE, 100), NaN)), "Mask must not contain missing values", fixed = TRUE)
})

test_that("union and intersection work byte by byte like | and &", {
  set.seed(5)
  for (n in c(0, 8, 24)) {
    a <- as.raw(sample(0:255, n, TRUE))
    b <- as.raw(sample(0:255, n, TRUE))
    expect_identical(kv("maskCombine", a, b, "union"), a | b)
    expect_identical(kv("maskCombine", a, b, "intersection"), a & b)
  }
  expect_identical(kv("maskCombine", as.raw(5), as.raw(3), "union"), as.raw(7))
  expect_identical(kv("maskCombine", as.raw(5), as.raw(3), "intersection"), as.raw(1))
  cases <- list(
    list(raw(8), raw(16), "Union", "Masks describe images of different sizes"),
    list(raw(8), raw(8), "Union", "Masks can be combined by \"union\" or \"intersection\", not \"Union\""),
    list(raw(8), raw(8), "", "Masks can be combined by \"union\" or \"intersection\", not \"\""),
    list(raw(8), raw(8), NA_character_, "not \"NA\""))
  for (case in cases) expect_error(kv("maskCombine", case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
})
