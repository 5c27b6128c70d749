to_voxel <- function(points, transform = diag(4), voxelSize = c(1, 1, 1), type = "world")
  kv("pointsToVoxel", points, transform, voxelSize, type)
from_voxel <- function(points, transform = diag(4), voxelSize = c(1, 1, 1), type = "world")
  kv("pointsFromVoxel", points, transform, voxelSize, type)
round_points <- function(points, rounding, bound = NULL) kv("roundPoints", points, rounding, bound)

# Rows 1 to 3 of a transform applied to each point, added up in the
# library's order: ((m1 x + m2 y) + m3 z) + m4.
apply_rows <- function(m, p) {
  out <- sapply(1:3, function(r) m[r, 1] * p[, 1] + m[r, 2] * p[, 2] + m[r, 3] * p[, 3] + m[r, 4])
  matrix(out, nrow(p), 3)
}

set.seed(5)
affine <- rbind(cbind(matrix(rnorm(9), 3), rnorm(3) * 10), c(0, 0, 0, 1))
points <- matrix(rnorm(30) * 50, 10, 3)

test_that("world coordinates go through the transform and back through its inverse", {
  world <- from_voxel(points, affine)
  expect_identical(world, apply_rows(affine, points))
  expect_equal(world, t(affine %*% rbind(t(points), 1))[, 1:3])
  voxel <- to_voxel(world, affine)
  expect_equal(voxel, t(solve(affine) %*% rbind(t(world), 1))[, 1:3])
  expect_equal(voxel, points)
  # The inverse's translation is -(V t), its linear part solve()'s.
  expect_equal(to_voxel(matrix(0, 1, 3), affine), matrix((solve(affine) %*% c(0, 0, 0, 1))[1:3], 1))
})

test_that("scaled and voxel coordinates", {
  p <- matrix(c(2, 4, 6, 3, 9, 12, 5, 7, 11), 3)
  cases <- list(list(c(2, -3), cbind(p[, 1] / 2, p[, 2] / 3, p[, 3]), cbind(2 * p[, 1], 3 * p[, 2], p[, 3])),
                list(c(0, 1, 1), p, cbind(0, p[, 2:3])),
                list(c(NaN, 2, 4, 99), cbind(p[, 1], p[, 2] / 2, p[, 3] / 4), cbind(NaN, 2 * p[, 2], 4 * p[, 3])),
                list(numeric(0), p, p))
  for (case in cases) {
    expect_identical(to_voxel(p, voxelSize = case[[1]], type = "scaled"), case[[2]])
    expect_identical(from_voxel(p, voxelSize = case[[1]], type = "scaled"), case[[3]])
  }
  odd <- cbind(c(NA, 1.5), c(NaN, -0), c(Inf, 2))
  expect_identical(to_voxel(odd, affine, type = "voxel"), odd)
  expect_identical(from_voxel(odd, affine, type = "voxel"), odd)
  expect_identical(from_voxel(matrix(1:6, 2), type = "voxel"), matrix(as.numeric(1:6), 2))
})

test_that("transforms that cannot be inverted", {
  singular <- affine
  singular[1:3, 2] <- 0
  non_affine <- affine
  non_affine[4, ] <- 1
  expect_error(to_voxel(points, singular), "Transform matrix is singular and cannot be inverted", fixed = TRUE)
  expect_error(to_voxel(points, non_affine), "Only affine transforms can be inverted this way", fixed = TRUE)
  expect_error(to_voxel(points, rbind(0, 0, 0, c(0, 0, 0, 1))), "Transform matrix is singular", fixed = TRUE)
  # The last row is not used from voxels, and no point asks for an inverse.
  expect_identical(from_voxel(points, non_affine), from_voxel(points, affine))
  expect_identical(to_voxel(matrix(0, 0, 3), singular), matrix(0, 0, 3))
  expect_identical(to_voxel(matrix(0, 0, 3), non_affine), matrix(0, 0, 3))
  expect_error(to_voxel(points, non_affine, type = "scaled"), NA)
})

test_that("argument failures come in their order", {
  cases <- list(list(quote(to_voxel(points, type = "Voxel")), "Point type should be \"voxel\", \"scaled\" or \"world\", not \"Voxel\""),
                list(quote(from_voxel(points, type = "scaled ")), "not \"scaled \""),
                list(quote(to_voxel(points, matrix(0, 3, 4), type = "Voxel")), "not \"Voxel\""),
                list(quote(to_voxel(points, matrix(0, 3, 4), type = "voxel")), "Transform matrix must be 4x4, not 3x4"),
                list(quote(from_voxel(matrix(0, 2, 2), matrix(0, 3, 4))), "Transform matrix must be 4x4, not 3x4"),
                list(quote(from_voxel(matrix(0, 2, 2))), "Point matrix must have three columns, not 2"),
                list(quote(to_voxel(matrix(0, 2, 4), affine)), "Point matrix must have three columns, not 4"),
                list(quote(to_voxel(1:3)), "Not a matrix."))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("conventional rounding is R's round, halves to even", {
  h <- c(0.5, 1.5, -2.5, 2.5, -0.5, 3.49, -7.51, 1e300, -0, NA, NaN, Inf, -Inf, 2^52 + 1, runif(8, -100, 100))
  p <- matrix(h[1:21], 7, 3)
  expect_identical(round_points(rbind(c(0.5, 1.5, -2.5)), "conventional"), rbind(c(0, 2, -2)))
  expect_identical(round_points(p, "conventional"), round(p))
  expect_identical(round_points(p, "none"), p)
})

test_that("probabilistic rounding follows the generator draw by draw", {
  p <- matrix(c(runif(60, -3, 12), 9.5, 10.2, -0.3, 4, Inf, NaN, NA, -0, 2^53 + 0.0), ncol = 3)
  bound <- c(10, 7.9)
  set.seed(42)
  result <- round_points(p, "probabilistic", bound)
  set.seed(42)
  r <- runif(1)
  u <- matrix(mt64_uniforms(r * 2^53, length(p)), ncol = 3, byrow = TRUE)
  expected <- p
  for (k in 1:3) for (i in seq_len(nrow(p))) {
    h <- p[i, k]
    whole <- !isTRUE(abs(h) < 2^52)
    lo <- if (whole) h else floor(h)
    hi <- if (whole) h else ceiling(h)
    expected[i, k] <- if (k <= length(bound) && !is.na(hi) && hi >= trunc(bound[k])) lo
      else if (is.na(h - lo) || u[i, k] <= h - lo) hi
      else if (lo >= 0) lo else hi
  }
  expect_identical(result, expected)
  # Bounded, never below 0, and whole values unchanged.
  expect_true(all(result[, 1] < 10 | p[, 1] >= 10, na.rm = TRUE))
  expect_true(all(result[, 1] <= 9 | p[, 1] >= 10, na.rm = TRUE))
  expect_true(all(result[is.finite(p) & p >= 0] >= 0))
  whole <- which(is.finite(p) & p == round(p))
  expect_identical(result[whole], p[whole])
  expect_identical(1 / round_points(rbind(c(-0.3, 0, 0)), "probabilistic", 10)[1, 1], -Inf)
})

test_that("probabilistic rounding is repeatable and takes exactly one value of R's stream", {
  p <- matrix(runif(3000, 0, 50), ncol = 3)
  for (rows in list(p, p[0, , drop = FALSE])) {
    set.seed(9)
    first <- round_points(rows, "probabilistic")
    after <- runif(1)
    set.seed(9)
    expect_identical(round_points(rows, "probabilistic"), first)
    set.seed(9)
    skipped <- runif(1)
    expect_identical(runif(1), after)
  }
  # No draw in the other modes.
  set.seed(9)
  round_points(p, "conventional")
  expect_identical(runif(1), skipped)
  # Up with a probability equal to the fractional part.
  set.seed(1)
  up <- round_points(matrix(0.25, 20000, 3), "probabilistic")
  expect_equal(mean(up), 0.25, tolerance = 0.05)
})

test_that("bounds are whole counts; other bounds are refused in every mode", {
  p <- matrix(c(1.5, 9.5, 3.5, 2.5, 0.5, 0.5), 2)
  # 2.9 bounds as 2, so 1.5 never rounds up to it; an empty bound is none.
  set.seed(2)
  expect_identical(round_points(p, "probabilistic", c(2.9, 100, 1))[1, 1], 1)
  set.seed(2)
  a <- round_points(p, "probabilistic", numeric(0))
  set.seed(2)
  expect_identical(a, round_points(p, "probabilistic"))
  expect_identical(round_points(p, "none", c(TRUE, 2L)), p)
  for (bad in list(NA, NaN, Inf, -Inf, -1, -0.5, 2^64, 1e300))
    for (mode in c("none", "conventional", "probabilistic"))
      expect_error(round_points(p, mode, c(5, bad)), "Bound 2 must be a whole number of voxels between 0 and 2^64",
                   fixed = TRUE)
  expect_error(round_points(p, "none", "a"), "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
  expect_error(round_points(matrix(0, 1, 2), "x", "a"), "Point matrix must have three columns, not 2", fixed = TRUE)
  expect_error(round_points(p, "x", "a"),
               "Rounding type should be \"none\", \"conventional\" or \"probabilistic\", not \"x\"", fixed = TRUE)
})
