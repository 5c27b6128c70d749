strided <- function(n, step) if (n > 0) seq(1, n, by = step) else integer(0)

test_that("the worked example", {
  x <- as.numeric(1:7)
  expect_identical(kv("strideIteratorRead", x, 3L), c(1, 4, 7))
  expect_identical(kv("strideIteratorAccumulate", x, 3L), 12)
  expect_identical(kv("strideIteratorReverse", x, 3L), c(7, 2, 3, 4, 5, 6, 1))
  expect_identical(kv("strideIteratorSort", c(9, 2, 3, 1, 5, 6, 4), 3L), c(1, 2, 3, 4, 5, 6, 9))
})

test_that("the strided routines agree with indexing, sum, rev and sort", {
  set.seed(3)
  for (n in c(0L, 1L, 2L, 7L, 20L, 101L)) {
    x <- round(runif(n, -50, 50))
    x[sample.int(n, n %/% 10)] <- c(NA, NaN)[seq_len(n %/% 10) %% 2 + 1]
    for (step in c(1L, 2L, 3L, 7L, 200L)) {
      label <- paste(n, step)
      i <- strided(n, step)
      original <- x
      expect_identical(kv("strideIteratorRead", x, step), x[i], label = label)
      total <- kv("strideIteratorAccumulate", x, step)
      if (anyNA(x[i])) expect_true(is.na(total), label = label)
      else expect_identical(total, sum(x[i]) + 0, label = label)
      reversed <- x
      reversed[i] <- rev(x[i])
      expect_identical(kv("strideIteratorReverse", x, step), reversed, label = label)
      # Missing values go to the end of the strided range in their order.
      v <- x[i]
      sorted <- x
      sorted[i] <- c(sort(v), v[is.na(v)])
      expect_identical(kv("strideIteratorSort", x, step), sorted, label = label)
      expect_identical(x, original)
    }
  }
  # Additions run left to right in doubles.
  expect_identical(kv("strideIteratorAccumulate", c(1e16, 0, 1, 0, -1e16), 2L), Reduce(`+`, c(1e16, 1, -1e16), 0))
  expect_identical(kv("strideIteratorAccumulate", c(Inf, 0, -Inf), 2L), NaN)
})

test_that("reverse and sort keep the attributes, read drops them", {
  x <- structure(c(b = 4, a = 1, d = 2, c = 3), note = "kept")
  expect_identical(kv("strideIteratorSort", x, 2L), structure(c(b = 2, a = 1, d = 4, c = 3), note = "kept"))
  m <- matrix(c(5, 1, 4, 2, 3, 6), 2)
  expect_identical(kv("strideIteratorReverse", m, 2L), matrix(c(3, 1, 4, 2, 5, 6), 2))
  expect_identical(kv("strideIteratorRead", m, 2L), c(5, 4, 3))
  expect_identical(kv("strideIteratorRead", 1:4, 2L), c(1, 3))
})

test_that("a step below 1 is refused", {
  for (name in c("strideIteratorRead", "strideIteratorAccumulate", "strideIteratorReverse", "strideIteratorSort")) {
    expect_error(kv(name, c(1, 2), 0L), "Step must be a whole number of at least 1, not 0", fixed = TRUE)
    expect_error(kv(name, c(1, 2), -3L), "Step must be a whole number of at least 1, not -3", fixed = TRUE)
    expect_error(kv(name, c(1, 2), NA_integer_), "Step must be a whole number of at least 1, not NA", fixed = TRUE)
    expect_error(kv(name, numeric(0), 0L), "Step must be a whole number of at least 1, not 0", fixed = TRUE)
  }
})
