permute <- function(data, permutation, spatial = NULL, generic = FALSE, threads = 1L)
  kv("permuteView", data, permutation, spatial, generic, threads)

permutations <- function(n) {
  if (n == 1) return(list(1L))
  out <- list()
  for (p in permutations(n - 1)) for (k in 0:(n - 1)) out[[length(out) + 1]] <- append(p, n, after = k)
  lapply(out, as.integer)
}

test_that("the worked examples", {
  x <- matrix(c(10, 11, 12, 13, 14, 15), 2)
  expect_identical(permute(x, 2:1), matrix(c(10, 12, 14, 11, 13, 15), 3))
  a <- array(seq_len(24), c(2, 3, 4))
  p <- permute(a, c(3L, 1L, 2L))
  expect_identical(dim(p), c(4L, 2L, 3L))
  expect_identical(p[4, 1, 2], a[1, 2, 4])
  expect_identical(permute(1:5, 1L), structure(1:5, dim = 5L))
})

test_that("every permutation of 2 to 4 axes matches aperm on both paths", {
  shapes <- list(c(3L, 4L), c(2L, 3L, 4L), c(2L, 3L, 1L, 4L), c(3L, 2L, 2L, 2L))
  for (d in shapes) {
    x <- array(as.numeric(seq_len(prod(d))), d)
    for (p in permutations(length(d))) {
      for (generic in c(FALSE, TRUE)) {
        expect_identical(permute(x, p, generic = generic), aperm(x, p),
                         label = paste(paste(d, collapse = "x"), paste(p, collapse = ""), generic))
      }
    }
  }
})

test_that("more axes, extents 0 and 1, and every element type with its missing values", {
  set.seed(11)
  six <- array(seq_len(2 * 1 * 3 * 2 * 2 * 3) + 0.25, c(2, 1, 3, 2, 2, 3))
  for (p in list(6:1, c(3L, 6L, 1L, 5L, 2L, 4L), sample(6)))
    for (generic in c(FALSE, TRUE)) expect_identical(permute(six, p, generic = generic), aperm(six, p))
  five <- array(1:120, c(2, 3, 1, 4, 5))
  expect_identical(permute(five, c(5L, 3L, 1L, 4L, 2L)), aperm(five, c(5L, 3L, 1L, 4L, 2L)))
  empty <- array(numeric(0), c(3, 0, 2))
  expect_identical(permute(empty, c(3L, 1L, 2L)), aperm(empty, c(3L, 1L, 2L)))
  expect_identical(dim(permute(empty, c(3L, 1L, 2L), generic = TRUE)), c(2L, 3L, 0L))
  payload <- c(NA, NaN, -0, Inf, -Inf, 1.5)
  data <- list(logical = c(TRUE, NA, FALSE, TRUE, FALSE, NA),
               integer = c(1L, NA, -3L, .Machine$integer.max, 0L, -7L),
               double = payload,
               complex = complex(real = payload, imaginary = rev(payload)))
  for (type in names(data)) {
    x <- array(rep(data[[type]], 4), c(2, 3, 4))
    for (generic in c(FALSE, TRUE)) {
      result <- permute(x, c(2L, 3L, 1L), generic = generic)
      expect_identical(typeof(result), type)
      expect_identical(bits_of(result), bits_of(aperm(x, c(2L, 3L, 1L))), label = paste(type, generic))
    }
  }
  # Only "dim" is carried over.
  named <- structure(matrix(1:6, 2, dimnames = list(c("a", "b"), NULL)), class = "thing", note = "x")
  expect_identical(attributes(permute(named, 2:1)), list(dim = c(3L, 2L)))
})

test_that("the thread count changes nothing", {
  x <- array(rnorm(40 * 30 * 20 * 3), c(40, 30, 20, 3))
  for (p in list(c(4L, 1L, 2L, 3L), c(2L, 1L, 3L, 4L), c(3L, 4L, 2L, 1L))) {
    expected <- aperm(x, p)
    for (threads in c(1L, 8L, 3L, 0L, -2L, NA))
      for (generic in c(FALSE, TRUE))
        expect_identical(permute(x, p, generic = generic, threads = threads), expected)
  }
  # More threads than elements.
  expect_identical(permute(matrix(1:6, 2), 2:1, threads = 8L), t(matrix(1:6, 2)))
})

test_that("bad permutations and types are refused in order", {
  m <- matrix(1:6, 2)
  cases <- list(list(m, 1L, "Permutation has length 1, but the object has 2 dimensions"),
                list(m, c(1L, 3L), "Permutation entry 2 is out of range"),
                list(m, c(NA, 1L), "Permutation entry 1 is out of range"),
                list(m, c(0L, 1L), "Permutation entry 1 is out of range"),
                list(matrix(letters[1:6], 2), 1L, "Permutation has length 1, but the object has 2 dimensions"),
                list(matrix(letters[1:6], 2), 2:1, "Unsupported storage mode 'character'"),
                list(matrix(letters[1:6], 2), c(1L, 1L), "Unsupported storage mode 'character'"),
                list(list(1, 2), 1L, "Unsupported storage mode 'list'"),
                list(m, c(1L, 1L), "Permutation is not a valid ordering"))
  for (case in cases)
    for (generic in c(FALSE, TRUE)) expect_error(permute(case[[1]], case[[2]], generic = generic), case[[3]], fixed = TRUE)
  expect_error(permute(m, 1L, spatial = 3L), "Number of spatial dimensions (3) exceeds the dimensionality (2)",
               fixed = TRUE)
})

test_that("a raster's own failure reaches R as a std::runtime_error condition", {
  for (generic in c(FALSE, TRUE)) {
    failure <- tryCatch(permute(matrix(1:4, 2), c(1L, 1L), generic = generic), error = identity)
    expect_identical(conditionMessage(failure), "Permutation is not a valid ordering")
    expect_true(startsWith(class(failure)[1], "std::runtime_error"))
    expect_identical(tail(class(failure), 2), c("error", "condition"))
  }
})

test_that("permuted copies read sequences R has not yet made", {
  for (kind in c("colon", "doubles", "seq_len")) {
    x <- altrep_inputs(24)[[kind]]
    expect_identical(permute(x, 1L), structure(as.vector(x), dim = 24L), label = kind)
  }
  for (order in permutations(3)) {
    x <- altrep_inputs(24, c(2L, 3L, 4L))$wrapped
    expect_identical(permute(x, order), aperm(array(1:24, c(2L, 3L, 4L)), order), label = deparse(order))
    expect_identical(permute(altrep_inputs(24, c(2L, 3L, 4L))$wrapped, order, threads = 4L),
                     aperm(array(1:24, c(2L, 3L, 4L)), order))
  }
})
