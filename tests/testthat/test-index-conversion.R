flat <- function(data, coordinates, spatial = NULL, generic = FALSE)
  kv("flattenIndices", data, coordinates, spatial, generic)
expand <- function(data, indices, spatial = NULL, generic = FALSE)
  kv("expandIndices", data, indices, spatial, generic)

# The inverse of arrayInd: 1 + sum over axes of (coordinate - 1) * stride.
linear_of <- function(locations, d) as.numeric(1 + (locations - 1) %*% cumprod(c(1, head(d, -1))))

test_that("the worked example converts both ways", {
  a <- matrix(0, 4, 5)
  locations <- rbind(c(1L, 1L), c(4L, 5L), c(2L, 3L))
  for (generic in c(FALSE, TRUE)) {
    expect_identical(flat(a, locations, generic = generic), c(1, 20, 10))
    expect_identical(expand(a, c(1, 20, 10), generic = generic), locations)
  }
  expect_identical(flat(1:7, matrix(7L)), 7)
  expect_identical(expand(1:7, 7), matrix(7L))
  expect_identical(expand(a, 2.9), matrix(c(2L, 1L), 1))
})

test_that("indices and locations agree with arrayInd and its inverse for every rank and path", {
  shapes <- list(7L, c(4L, 5L), c(2L, 3L, 4L), c(3L, 1L, 2L, 2L), c(2L, 2L, 3L, 1L, 2L),
                 c(2L, 1L, 2L, 3L, 1L, 2L), c(2L, 2L, 1L, 2L, 2L, 2L, 3L))
  for (d in shapes) {
    a <- array(0L, d)
    set.seed(length(d))
    indices <- as.numeric(sample(length(a)))
    locations <- arrayInd(indices, d)
    for (generic in c(FALSE, TRUE)) {
      label <- paste(paste(d, collapse = "x"), generic)
      expect_identical(expand(a, indices, generic = generic), locations, label = label)
      expect_identical(flat(a, locations, generic = generic), linear_of(locations, d), label = label)
    }
  }
  # Only the geometry of the data is read.
  expect_identical(flat(structure(letters[1:6], dim = 2:3), cbind(2L, 3L)), 6)
})

test_that("empty inputs give empty results", {
  a <- array(0, c(2, 3, 4))
  expect_identical(flat(a, matrix(integer(0), 0, 3)), numeric(0))
  expect_identical(expand(a, numeric(0)), matrix(integer(0), 0, 3))
})

test_that("bad locations and indices are refused in scan order, alike on both paths", {
  a <- matrix(0, 4, 5)
  locations <- list(list(rbind(c(3L, 6L), c(9L, 9L)), "Location [1,2] is out of range"),
                    list(rbind(c(1L, 1L), c(3L, 6L)), "Location [2,2] is out of range"),
                    list(rbind(c(0L, 9L)), "Location [1,1] is out of range"),
                    list(rbind(c(1L, 1L), c(NA, 1L)), "Location [2,1] is out of range"),
                    list(rbind(c(2, NaN)), "Location [1,2] is out of range"),
                    list(matrix(1L, 1, 3), "Location matrix has 3 columns, but the object has 2 dimensions"))
  indices <- list(c(5, 0, 21), c(1, NA), c(1, NaN), c(1, 20.5), c(1, 21), c(1, -Inf), c(1, Inf))
  for (generic in c(FALSE, TRUE)) {
    for (case in locations) expect_error(flat(a, case[[1]], generic = generic), case[[2]], fixed = TRUE)
    for (case in indices) expect_error(expand(a, case, generic = generic), "Index 2 is out of range", fixed = TRUE)
    # An extent of 0 leaves no valid index or location.
    empty <- array(0, c(3, 0, 2))
    expect_error(expand(empty, 1, generic = generic), "Index 1 is out of range", fixed = TRUE)
    expect_error(flat(empty, cbind(1L, 1L, 1L), generic = generic), "Location [1,2] is out of range", fixed = TRUE)
  }
  # The geometry comes first, then the columns, then the cells.
  expect_error(flat(a, matrix(1L, 1, 3), spatial = 5L),
               "Number of spatial dimensions (5) exceeds the dimensionality (2)", fixed = TRUE)
  expect_error(expand(structure(1:5, dim = 5L, geometry = structure(list(), dims = 1:2)), 9),
               "Number of spatial dimensions (2) exceeds the dimensionality (1)", fixed = TRUE)
  expect_error(flat(a, c(1L, 1L)), "Not a matrix.", fixed = TRUE)
})
