line_sums <- function(data, dimension, spatial = NULL, generic = FALSE)
  kv("lineSums", data, dimension, spatial, generic)

# The rule: a line holding NA or NaN sums to NA; otherwise its elements are
# added left to right in double arithmetic (sum() would use long doubles).
rule_sum <- function(v) if (anyNA(v)) NA_real_ else Reduce(`+`, as.double(v), 0)

expected_sums <- function(x, d) {
  dims <- if (is.null(dim(x))) length(x) else dim(x)
  if (length(dims) == 1) return(rule_sum(x))
  if (prod(dims[-d]) == 0) return(numeric(0))
  as.vector(apply(array(x, dims), seq_along(dims)[-d], rule_sum))
}

test_that("the worked examples", {
  m <- matrix(1:12, 3, 4)
  expect_identical(line_sums(m, 1L), c(6, 15, 24, 33))
  expect_identical(line_sums(m, 2L), c(22, 26, 30))
  a <- array(seq_len(24), c(2, 3, 4))
  expect_identical(line_sums(a, 2L), as.numeric(apply(a, c(1, 3), sum)))
  expect_identical(line_sums(c(1.5, 2, NaN), 1L), NA_real_)
})

test_that("line sums match apply with the NA rule for every type, axis and path", {
  set.seed(7)
  shapes <- list(9L, c(5L, 7L), c(3L, 4L, 5L), c(2L, 3L, 1L, 4L), c(3L, 2L, 2L, 3L, 2L), c(2L, 3L, 2L, 1L, 2L, 3L),
                 c(3L, 0L, 2L), c(4L, 0L), c(0L, 3L))
  for (d in shapes) {
    n <- prod(d)
    values <- list(logical = sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.45, 0.45, 0.1)),
                   integer = sample(c(-5:5, NA), n, replace = TRUE, prob = c(rep(1, 11), 0.5)),
                   double = sample(c(rnorm(n), NA, NaN, Inf, -Inf), n, replace = TRUE))
    for (type in names(values)) {
      x <- array(values[[type]], d)
      for (axis in seq_along(d)) {
        expected <- expected_sums(x, axis)
        for (generic in c(FALSE, TRUE)) {
          label <- paste(type, paste(d, collapse = "x"), axis, generic)
          expect_identical(line_sums(x, axis, generic = generic), expected, label = label)
        }
      }
    }
  }
})

test_that("missing values spoil only their own line, and opposite infinities give NaN", {
  x <- matrix(c(1, NA, 3, 4, 5, 6, Inf, -Inf, 1, NaN, 2, 3), 3)
  expect_identical(line_sums(x, 1L), c(NA, 15, NaN, NA))
  expect_identical(line_sums(matrix(c(1L, NA, 3L, 4L), 2), 2L), c(4, NA))
  expect_identical(line_sums(matrix(c(TRUE, TRUE, FALSE, TRUE), 2), 1L), c(2, 1))
  # Lines of neighbours advance side by side: lines beyond the first row of
  # them, and sums that cancel, stay exact.
  big <- matrix(rep(c(1e16, 1, -1e16), each = 1030), 1030, 3)
  expect_identical(line_sums(big, 2L), rep(Reduce(`+`, c(1e16, 1, -1e16), 0), 1030))
  expect_identical(line_sums(t(big), 1L), rep(Reduce(`+`, c(1e16, 1, -1e16), 0), 1030))
})

test_that("bad dimensions and types are refused in order", {
  expect_error(line_sums(1:5, 2L), "Dimension 2 is out of range", fixed = TRUE)
  expect_error(line_sums(1:5, 0L), "Dimension 0 is out of range", fixed = TRUE)
  expect_error(line_sums(1:5, NA_integer_), "Dimension -2147483648 is out of range", fixed = TRUE)
  z <- matrix(complex(real = 1:4), 2)
  expect_error(line_sums(z, 3L), "Dimension 3 is out of range", fixed = TRUE)
  expect_error(line_sums(z, 1L), "Complex data are not yet supported by lineSums()", fixed = TRUE)
  expect_error(line_sums(matrix(letters[1:4], 2), 1L),
               "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data",
               fixed = TRUE)
  expect_error(line_sums(matrix(letters[1:4], 2), 7L, spatial = 3L),
               "Number of spatial dimensions (3) exceeds the dimensionality (2)", fixed = TRUE)
  expect_error(line_sums(1:5, c(1L, 2L)), "Expecting a single value: [extent=2].", fixed = TRUE)
  # With an empty summed axis the other extents are not bounded by the
  # length: more lines than a vector can hold are refused.
  wide <- structure(numeric(0), dim = c(0L, .Machine$integer.max, .Machine$integer.max))
  expect_error(line_sums(wide, 1L), "Summing along dimension 1 gives more lines than an R vector can hold",
               fixed = TRUE)
  expect_identical(line_sums(wide, 2L), numeric(0))
})

test_that("line sums read sequences R has not yet made", {
  for (kind in c("colon", "doubles", "seq_len")) {
    x <- altrep_inputs(1000)[[kind]]
    expect_identical(line_sums(x, 1L), 500500, label = kind)
  }
  for (axis in 1:3) {
    x <- altrep_inputs(24, c(2L, 3L, 4L))$wrapped
    expect_identical(line_sums(x, axis), expected_sums(array(1:24, c(2L, 3L, 4L)), axis), label = axis)
  }
})
