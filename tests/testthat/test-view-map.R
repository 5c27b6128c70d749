test_that("the worked example maps view and storage both ways", {
  expect_identical(kv("viewIndices", as.numeric(1:6), c(2L, 3L), c(2L, -1L)), c(3, 6, 2, 5, 1, 4))
  gathered <- kv("viewGather", c(10, 20, 30, 40, 50, 60), c(2L, 3L), c(2L, -1L))
  expect_identical(gathered, matrix(c(30, 60, 20, 50, 10, 40), 2, 3))
  expect_identical(kv("viewGather", as.numeric(1:5), 5L, -1L), structure(as.numeric(5:1), dim = 5L))
  expect_identical(kv("viewIndices", c(1, 5), 5L, -1L), c(5, 1))
})

test_that("gathering matches aperm and index reversal for every shape and layout", {
  shapes <- list(4L, c(3L, 1L), c(2L, 3L, 4L), c(3L, 0L, 2L), c(2L, 1L, 3L, 2L),
                 c(2L, 2L, 1L, 3L, 2L), c(2L, 3L, 1L, 2L, 2L, 3L), 0L)
  for (d in shapes) {
    n <- prod(d)
    view <- array(seq_len(n) + 0.5, if (length(d) > 1) d else d)
    for (name in names(layouts_for(length(d)))) {
      layout <- layouts_for(length(d))[[name]]
      stored <- stored_under(view, layout)
      label <- paste(paste(d, collapse = "x"), name)
      expect_identical(kv("viewGather", stored, d, layout), array(view, d), label = label)
      # viewIndices gives, for each view index, where that element is stored.
      expect_identical(kv("viewIndices", as.numeric(seq_len(n)), d, layout),
                       as.numeric(match(as.vector(view), stored)), label = label)
    }
  }
})

test_that("every element type is copied bit for bit", {
  payload <- c(NA, NaN, -0, Inf, 1.5, -2)
  data <- list(logical = c(TRUE, NA, FALSE, TRUE, FALSE, NA), integer = c(1L, NA, -3L, 4L, .Machine$integer.max, 0L),
               double = payload, complex = complex(real = payload, imaginary = rev(payload)))
  for (x in data) {
    view <- array(x, c(2L, 3L))
    expect_identical(kv("viewGather", stored_under(view, c(-2L, 1L)), c(2L, 3L), c(-2L, 1L)), view)
  }
  # Signs of zero and NaN payloads survive: compare the bytes.
  expect_identical(le_bytes(as.vector(kv("viewGather", payload, 6L, -1L))), le_bytes(rev(payload)))
})

test_that("layouts are refused with their messages, in order", {
  cases <- list(
    list(c(2L, 3L), 1L, "Layout must have one entry per dimension (2)"),
    list(integer(0), 1L, "Layout must have one entry per dimension (0)"),
    list(c(2L, 3L, 4L), c(2L, 0L, 1L), "Layout entries must be non-zero storage ranks between 1 and 3"),
    list(c(2L, 3L, 4L), c(1L, 1L, 4L), "Layout must name each storage axis exactly once"),
    list(c(2L, 3L), c(NA, 1L), "Layout entries must be non-zero storage ranks between 1 and 2"),
    list(c(2L, 3L), c(-3L, 1L), "Layout entries must be non-zero storage ranks between 1 and 2"),
    list(c(2L, 3L), "a", "Not compatible with requested type: [type=character; target=integer]."))
  for (case in cases) expect_error(kv("viewIndices", 1, case[[1]], case[[2]]), case[[3]], fixed = TRUE)
  # A double layout is truncated.
  expect_identical(kv("viewIndices", as.numeric(1:6), c(2L, 3L), c(2.9, 1)), c(1, 4, 2, 5, 3, 6))
})

test_that("gathering checks length and type after the layout", {
  expect_error(kv("viewGather", 1:5, c(2L, 3L), NULL), "Dimensions imply 6 elements, but the object has 5", fixed = TRUE)
  expect_error(kv("viewGather", numeric(1048576), 1048577L, NULL),
               "Dimensions imply 1048577 elements, but the object has 1048576", fixed = TRUE)
  expect_error(kv("viewGather", letters[1:6], c(2L, 3L), NULL),
               "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data", fixed = TRUE)
  expect_error(kv("viewGather", letters[1:5], c(2L, 3L), NULL), "Dimensions imply 6 elements")
  expect_error(kv("viewGather", letters[1:5], c(2L, 3L), 5L), "Layout must have one entry")
  expect_identical(kv("viewGather", numeric(0), c(3L, 0L), 2:1), array(numeric(0), c(3L, 0L)))
})

test_that("view indices are checked one by one", {
  for (bad in list(c(1, 7), c(1, NA), c(1, NaN), c(1, 0), c(1, 6.5)))
    expect_error(kv("viewIndices", bad, c(2L, 3L), NULL), "Index 2 is out of range", fixed = TRUE)
  expect_identical(kv("viewIndices", 2.9, c(2L, 3L), NULL), 2)
  expect_error(kv("viewIndices", 1, c(2L, 0L), NULL), "Index 1 is out of range")
  expect_identical(kv("viewIndices", 1, integer(0), NULL), 1)
})

test_that("extents that are missing, negative or too large are refused", {
  for (d in list(c(2L, NA), c(-1L, -6L), c(3L, -2L)))
    expect_error(kv("viewGather", 1:6, d, NULL), "Dimensions must not be missing or negative", fixed = TRUE)
  expect_error(kv("viewIndices", 1, c(-2L, 3L), NULL), "Dimensions must not be missing or negative", fixed = TRUE)
  huge <- rep(65536L, 4)  # 2^64 elements: the product must not wrap around to 0
  expect_error(kv("viewGather", numeric(0), huge, NULL), "more elements than can be addressed")
  # An extent of 0 beside them leaves no element, but their strides are formed all the same.
  expect_error(kv("viewIndices", 1, c(huge, 0L), NULL), "more elements than can be addressed")
})

test_that("gathering reads sequences R has not yet made", {
  d <- c(2L, 3L, 4L)
  for (name in names(layouts_for(3))) {
    layout <- layouts_for(3)[[name]]
    # Stored element i is view element p[i].
    p <- stored_under(array(seq_len(24), d), layout)
    for (kind in names(altrep_inputs(24))) {
      x <- altrep_inputs(24)[[kind]]
      expect_identical(kv("viewGather", x, d, layout), array(as.vector(x)[order(p)], d), label = paste(name, kind))
    }
  }
})
