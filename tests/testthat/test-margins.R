# Margins, cells and the checks of the three reduction routines.

test_that("cells follow the margin order, first margin fastest", {
  x <- matrix(c(10, 20, 30, 40, 50, 60), 2, 3)
  # margin (2, 1): (row 1, col 1), (row 1, col 2), (row 1, col 3), (row 2, col 1), ...
  expect_identical(dense(x, c(2L, 1L)), c(10, 30, 50, 20, 40, 60))
  expect_identical(dense(x, 1:2), as.vector(x))
  expect_identical(dense(x, integer(0)), sum(x))
  # Elements of a cell in column-major order of the remaining axes: the
  # position of the largest element of each cell over axes 1 and 3.
  y <- array(seq_len(24), c(2L, 3L, 4L))
  expect_identical(dense(y, 2L, "which.max"), rep(8, 3))
  expect_identical(dense(y, c(3L, 1L), "which.min"), rep(1, 8))
  expect_identical(dense(y, 2L, "range"), as.vector(rbind(c(1, 3, 5), c(20, 22, 24))))
})

test_that("a vector without dim is one axis", {
  expect_identical(dense(c(3, 1, 2), 1L), c(3, 1, 2))
  expect_identical(dense(c(3L, 1L, 2L), integer(0), "max"), 3)
  # A compact sequence is expanded on R's thread before any worker reads it.
  expect_identical(dense(1:10, integer(0), "sum", threads = 2L), 55)
  expect_identical(dense(seq_len(12), 1L, "max", threads = 4L), as.numeric(1:12))
})

test_that("extents of 0 give no cells or empty cells", {
  expect_identical(dense(array(numeric(0), c(0L, 3L)), 1L), numeric(0))
  expect_identical(dense(array(numeric(0), c(0L, 3L)), 1L, "range"), numeric(0))
  expect_identical(dense(array(numeric(0), c(0L, 3L)), 2L, "sum"), c(0, 0, 0))
  expect_identical(packed(raw(0), "int16", c(3L, 0L), 1L, "prod"), c(1, 1, 1))
  expect_identical(sparse(raw(8), numeric(0), c(4L, 0L), 1L, 2L, "countNA"), numeric(0))
})

test_that("margins are refused by position, out of range before repetition", {
  x <- matrix(1, 2, 3)
  cases <- list(list(c(1L, NA), "Margin 2 is out of range for an array with 2 dimensions"),
                list(0L, "Margin 1 is out of range for an array with 2 dimensions"),
                list(c(2L, 2L), "Margin contains a repeated dimension"),
                list(c(2L, 2L, 4L), "Margin 3 is out of range for an array with 2 dimensions"),
                list(c(1L, -1L), "Margin 2 is out of range for an array with 2 dimensions"))
  for (case in cases) {
    expect_error(dense(x, case[[1]]), case[[2]], fixed = TRUE)
    expect_error(packed(raw(6), "uint8", c(2L, 3L), case[[1]]), case[[2]], fixed = TRUE)
    expect_error(sparse(raw(8), numeric(6), c(2L, 3L), 1L, case[[1]]), case[[2]], fixed = TRUE)
  }
  expect_error(dense(array(1, c(1L, 1L, 1L)), c(1L, 1L, 5L)),
               "Margin 3 is out of range for an array with 3 dimensions", fixed = TRUE)
})

test_that("reduction names are matched exactly", {
  for (name in c("median", "Sum", "sum ", "", "NA"))
    expect_error(dense(1:3, 1L, name), sprintf("Unknown reduction \"%s\"", name), fixed = TRUE)
  expect_error(dense(1:3, 1L, NA_character_), "Unknown reduction \"NA\"", fixed = TRUE)
})

test_that("data types are checked after the margin and the name", {
  unsupported <- "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data"
  complex <- "Complex data are not supported by kvreduce()"
  expect_error(dense(letters[1:4], 1L), unsupported, fixed = TRUE)
  expect_error(dense(list(1, 2), 1L), "Unsupported storage mode 'list'", fixed = TRUE)
  expect_error(dense(complex(4), 1L), complex, fixed = TRUE)
  expect_error(sparse(raw(8), letters[1:4], 4L, 1L, 1L), unsupported, fixed = TRUE)
  expect_error(sparse(raw(8), complex(4), 4L, 1L, 1L), complex, fixed = TRUE)
  # The order of the checks: margin, then name, then the data.
  expect_error(dense(complex(4), 2L, "median"), "Margin 1 is out of range", fixed = TRUE)
  expect_error(dense(complex(4), 1L, "median"), "Unknown reduction \"median\"", fixed = TRUE)
  expect_error(sparse(raw(0), complex(4), 70L, 1L, 1L), "Mask is too short for an image with 70 locations",
               fixed = TRUE)
})

test_that("packed reductions check the type, then the layout, then the length of the data", {
  expect_error(packed(raw(6), "Int8", c(2L, 3L), 1L, layout = 5L),
               "Unknown storage type \"Int8\"; expected int8, uint8, int16, uint16, int32 or float32", fixed = TRUE)
  expect_error(packed(raw(6), "float64", c(2L, 3L), 1L), "Unknown storage type \"float64\"", fixed = TRUE)
  expect_error(packed(raw(6), "int8", c(2L, 3L), 1L, layout = 1L), "Layout must have one entry per dimension (2)",
               fixed = TRUE)
  expect_error(packed(raw(6), "int8", c(2L, 3L), 1L, layout = c(1L, 1L)),
               "Layout must name each storage axis exactly once", fixed = TRUE)
  expect_error(packed(raw(11), "int16", c(2L, 3L), 1L, layout = "a"),
               "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  expect_error(packed(raw(11), "int16", c(2L, 3L), 1L),
               "Packed data is too short for 6 values of type int16", fixed = TRUE)
  expect_error(packed(raw(23), "float32", c(2L, 3L), 1L, layout = 2:1),
               "Packed data is too short for 6 values of type float32", fixed = TRUE)
  # Longer data are fine: only the first elements are read.
  expect_identical(packed(as.raw(c(1:6, 99)), "uint8", c(2L, 3L), 2L), c(3, 7, 11))
})

test_that("extents of packed and sparse images are refused when missing, negative or too large", {
  for (d in list(c(2L, NA), c(-1L, 3L)))
    expect_error(packed(raw(6), "uint8", d, 1L), "Dimensions must not be missing or negative", fixed = TRUE)
  expect_error(sparse(raw(8), numeric(6), c(2L, -3L), 1L, 1L), "Dimensions must not be missing or negative",
               fixed = TRUE)
  huge <- rep(65536L, 4)
  expect_error(packed(raw(6), "uint8", huge, 1L), "Dimensions imply more elements than can be addressed",
               fixed = TRUE)
  expect_error(sparse(raw(8), numeric(6), huge, 1L, 1L), "Dimensions imply more elements than can be addressed",
               fixed = TRUE)
  # Margin extents that no result could hold, in an image without elements.
  expect_error(packed(raw(0), "uint8", c(huge, 0L), 1:4), "Dimensions imply more elements than can be addressed",
               fixed = TRUE)
})

test_that("sparse reductions check spatial, the mask, the layout and the values", {
  for (spatial in list(3L, -1L, NA))
    expect_error(sparse(raw(8), numeric(6), c(2L, 3L), spatial, 1L), "The number of spatial dimensions is out of range",
                 fixed = TRUE)
  expect_error(sparse(raw(15), numeric(6), c(65L, 3L), 1L, 1L), "Mask is too short for an image with 65 locations",
               fixed = TRUE)
  full <- mask_of(c(TRUE, TRUE))
  expect_error(sparse(full, numeric(5), c(2L, 3L), 1L, 1L),
               "The mask has 2 present locations of 3 values each, but only 5 values are given", fixed = TRUE)
  expect_error(sparse(full, numeric(6), c(2L, 3L), 1L, 1L, layout = c(2L, 1L)),
               "The layout of a sparse image must keep its 1 spatial axes first in storage", fixed = TRUE)
  expect_error(sparse(full, numeric(6), c(2L, 3L), 1L, 1L, layout = 3:1),
               "Layout must have one entry per dimension (2)", fixed = TRUE)
  # The layout is read after the type of the values.
  expect_error(sparse(full, letters[1:6], c(2L, 3L), 1L, 1L, layout = 3:1), "Unsupported storage mode", fixed = TRUE)
  expect_identical(sparse(full, c(1, 2, 3, 4, 5, 6), c(2L, 3L), 1L, 2L, layout = c(-1L, 2L)), c(5, 7, 9))
})

test_that("arguments are converted last first, with the binding layer's messages", {
  expect_error(kv("reduceOverMarginPacked", "a", "int8", 2L, 1L, "sum", 1, 0, FALSE, "x", NULL),
               "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  expect_error(dense(1:4, 1L, "sum", c(TRUE, FALSE)), "Expecting a single value: [extent=2].", fixed = TRUE)
  expect_error(dense(1:4, 1L, 1), "Expecting a single string value: [type=double; extent=1].", fixed = TRUE)
  # A logical NA for naRm reads as true; threads NA, 0 and negative mean one thread.
  expect_identical(dense(c(1, NA, 2), integer(0), "sum", NA), 3)
  for (threads in list(NA_integer_, 0L, -4L, 2.7)) expect_identical(dense(c(1, NA, 2), 1L, "sum", TRUE, threads), c(1, 0, 2))
  expect_identical(dense(c(1, 2), 1.9, "sum"), c(1, 2))
})

test_that("an R error raised while allocating the result reaches R unchanged", {
  expect_error(packed(raw(0), "uint8", c(1048576L, 1048576L, 0L), 1:2), "cannot allocate vector")
})
