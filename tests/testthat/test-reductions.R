# The thirteen reductions over dense, packed and sparse images, against R.

reductions <- c("sum", "mean", "min", "max", "range", "prod", "var", "sd",
                "which.min", "which.max", "any", "all", "countNA")

# A packed image (data, type, dim, slope, intercept, layout) or a sparse one
# (mask, values, dim, spatial, layout) as the builders below give them.
reduce_image <- function(image, margin, name, na.rm = FALSE, threads = 1L) {
  if (is.null(image$mask))
    packed(image$data, image$type, image$dim, margin, name, image$slope, image$intercept, na.rm, threads, image$layout)
  else
    sparse(image$mask, image$values, image$dim, image$spatial, margin, name, na.rm, threads, image$layout)
}

# R's answer for the elements x of one cell: missing elements (NA, NaN) make
# every reduction but "any", "all" and "countNA" NA unless na.rm; positions
# count every element of the cell.
r_reduce <- function(x, name, na.rm) {
  missing <- is.na(x)
  if (name == "countNA") return(as.numeric(sum(missing)))
  if (name == "any") return(as.numeric(any(x != 0, na.rm = na.rm)))
  if (name == "all") return(as.numeric(all(x != 0, na.rm = na.rm)))
  if (any(missing) && !na.rm) return(if (name == "range") c(NA_real_, NA_real_) else NA_real_)
  y <- as.numeric(x[!missing])
  n <- length(y)
  switch(name,
         sum = sum(y), mean = if (n > 0) sum(y) / n else NaN,
         min = suppressWarnings(min(y)), max = suppressWarnings(max(y)), range = suppressWarnings(range(y)),
         prod = prod(y),
         var = if (n > 1) var(y) else NA_real_, sd = if (n > 1) sd(y) else NA_real_,
         which.min = if (n > 0) as.numeric(which.min(x)) else NA_real_,
         which.max = if (n > 0) as.numeric(which.max(x)) else NA_real_)
}

r_apply <- function(x, margin, name, na.rm) {
  if (length(margin) == 0) return(r_reduce(as.vector(x), name, na.rm))
  as.numeric(apply(x, margin, r_reduce, name = name, na.rm = na.rm))
}

# Arrays of 1 to 6 axes whose sums and products are exact in any order, so
# that R's long double sums agree with additions in element order.
shapes <- list(
  list(dim = 7L, margins = list(integer(0), 1L)),
  list(dim = c(3L, 4L), margins = list(integer(0), 2L, c(2L, 1L))),
  list(dim = c(2L, 3L, 4L), margins = list(3L, c(3L, 1L), 1:3)),
  list(dim = c(67L, 2L, 3L), margins = list(1L, c(1L, 3L), c(3L, 2L))),
  list(dim = c(2L, 2L, 3L, 2L), margins = list(c(4L, 2L), 1:3)),
  list(dim = c(2L, 1L, 2L, 3L, 2L), margins = list(c(5L, 1L, 3L), 2L)),
  list(dim = c(2L, 2L, 1L, 2L, 2L, 3L), margins = list(c(6L, 4L, 1L), 6:1)))

# Values with ties, zeros, a fifth of them NA and, in doubles, a tenth NaN.
reduction_array <- function(dim, type, seed)
  example_array(dim, type, seed, pool = c(-3, -1.5, 0, 0.5, 1, 2, 4), na_every = 5, nan_every = 10)

test_that("every reduction matches R over dense arrays of every type", {
  for (shape in shapes) for (type in c("double", "integer", "logical")) {
    x <- reduction_array(shape$dim, type, length(shape$dim))
    for (margin in shape$margins) for (na.rm in c(FALSE, TRUE)) {
      label <- paste(type, paste(shape$dim, collapse = "x"), "margin", paste(margin, collapse = ","), na.rm)
      got <- lapply(reductions, function(name) dense(x, margin, name, na.rm))
      want <- lapply(reductions, function(name) r_apply(x, margin, name, na.rm))
      names(got) <- names(want) <- reductions
      # The variance is one-pass (see the variance test), R's two-pass.
      exact <- setdiff(reductions, c("var", "sd"))
      expect_identical(got[exact], want[exact], label = label)
      expect_equal(got[c("var", "sd")], want[c("var", "sd")], tolerance = 1e-12, label = label)
    }
  }
})

stored_pool <- list(int8 = c(-128, -7, 0, 3, 127), uint8 = c(0, 1, 200, 255),
                    int16 = c(-32768, -5, 0, 9, 32767), uint16 = c(0, 7, 40000, 65535),
                    int32 = c(-2147483648, -3, 0, 5, 2147483647), float32 = c(-1.5, -0.25, 0, 3, NA))

test_that("packed images of every stored type, scaled or not and under any layout, reduce like the arrays they stand for", {
  d <- c(67L, 2L, 3L)
  set.seed(11)
  for (type in names(stored_pool)) for (scaling in list(c(1, 0), c(0.5, -2))) {
    stored <- array(sample(stored_pool[[type]], prod(d), replace = TRUE), d)
    view <- stored * scaling[1] + scaling[2]
    for (layout in list(NULL, c(-2L, 3L, 1L), c(1L, -2L, -3L))) {
      data <- stored_bytes(stored_under(stored, layout), type)
      p <- list(data = data, type = type, dim = d, slope = scaling[1], intercept = scaling[2], layout = layout)
      for (margin in list(integer(0), 1L, c(3L, 1L), 2:3)) for (na.rm in c(FALSE, TRUE)) {
        got <- lapply(reductions, function(name) reduce_image(p, margin, name, na.rm))
        want <- lapply(reductions, function(name) dense(view, margin, name, na.rm))
        expect_identical(got, want, label = paste(type, scaling[1], paste(layout, collapse = ","),
                                                  paste(margin, collapse = ","), na.rm))
      }
    }
  }
})

test_that("packed values are read by the packing rules", {
  one <- function(values, type, name, slope = 1, intercept = 0, na.rm = FALSE) {
    bytes <- if (is.raw(values)) values else stored_bytes(values, type)
    n <- length(bytes) %/% c(int8 = 1, uint8 = 1, int16 = 2, uint16 = 2, int32 = 4, float32 = 4)[[type]]
    kv("reduceOverMarginPacked", bytes, type, n, integer(0), name, slope, intercept, na.rm, 1L, NULL)
  }
  # -2147483648 in int32 is a number, not NA.
  expect_identical(one(c(NA, 1), "int32", "sum"), -2147483647)
  expect_identical(one(c(NA, 1), "int32", "countNA"), 0)
  # Every float32 NaN is missing, whatever its payload and sign, scaled or not.
  nans <- c(as.raw(c(0x01, 0x00, 0xc0, 0xff)), as.raw(c(0x00, 0x00, 0xc0, 0x7f)), stored_bytes(2, "float32"))
  expect_identical(one(nans, "float32", "countNA", slope = 3), 2)
  expect_identical(one(nans, "float32", "sum", slope = 3, intercept = 1, na.rm = TRUE), 7)
  # A NaN scaling turns integer elements into missing ones.
  expect_identical(one(1:3, "int16", "countNA", slope = NaN), 3)
  expect_identical(one(1:3, "uint16", "mean", intercept = NaN, na.rm = TRUE), NaN)
  # The identity scaling keeps the -0 of a float32; a scaling adds +0.
  expect_identical(sign(1 / one(-0, "float32", "min")), -1)
  expect_identical(sign(1 / one(-0, "float32", "min", slope = 2)), 1)
  expect_identical(one(c(3, 100), "int8", "range", slope = 0.25, intercept = 1), c(1.75, 26))
  expect_identical(one(c(255, 1), "uint8", "sum"), 256)
})

# A sparse image standing for the view array x: the locations marked in
# `present` (over view locations) are present; x must be zero elsewhere.
sparse_of <- function(x, spatial, present, layout = NULL) {
  d <- dim(x)
  locations <- prod(d[seq_len(spatial)])
  volumes <- length(x) / locations
  marker <- array(rep(present, volumes), d)
  stored <- matrix(stored_under(x, layout), locations)
  set <- matrix(stored_under(marker, layout), locations)[, 1]
  c(sparse_parts(stored, set), list(dim = d, spatial = spatial, layout = layout))
}

test_that("sparse images reduce like the dense arrays they stand for", {
  cases <- list(list(dim = c(67L, 2L, 3L), spatial = 2L, layouts = list(NULL, c(-2L, 1L, 3L))),
                list(dim = c(3L, 4L, 2L, 2L), spatial = 2L, layouts = list(c(2L, -1L, -4L, 3L))),
                list(dim = c(5L, 3L), spatial = 0L, layouts = list(NULL, c(-2L, 1L))),
                list(dim = c(4L, 3L, 2L), spatial = 3L, layouts = list(c(3L, -1L, 2L))))
  for (case in cases) for (type in c("double", "integer", "logical")) {
    d <- case$dim
    x <- reduction_array(d, type, 7)
    locations <- prod(d[seq_len(case$spatial)])
    set.seed(3)
    present <- sample(c(TRUE, FALSE), locations, replace = TRUE, prob = c(0.6, 0.4))
    x[!array(rep(present, length(x) / locations), d)] <- if (type == "logical") FALSE else 0
    margins <- list(integer(0), 1L, length(d), rev(seq_along(d)), c(length(d), 1L))
    for (layout in case$layouts) {
      s <- sparse_of(x, case$spatial, present, layout)
      for (margin in margins) for (na.rm in c(FALSE, TRUE)) {
        got <- lapply(reductions, function(name) reduce_image(s, margin, name, na.rm))
        want <- lapply(reductions, function(name) dense(x, margin, name, na.rm))
        expect_identical(got, want, label = paste(type, paste(d, collapse = "x"), paste(layout, collapse = ","),
                                                  paste(margin, collapse = ","), na.rm))
      }
    }
  }
})

test_that("an absent sparse location is a present zero", {
  mask <- mask_of(c(TRUE, FALSE))
  s <- list(mask = mask, values = c(NA, 2), dim = c(2L, 2L), spatial = 1L, layout = NULL)
  # Location 2 is absent: each volume holds (value, 0).
  expect_identical(reduce_image(s, 2L, "countNA"), c(1, 0))
  expect_identical(reduce_image(s, 2L, "mean", na.rm = TRUE), c(0, 1))
  expect_identical(reduce_image(s, 2L, "all", na.rm = TRUE), c(0, 0))
  expect_identical(reduce_image(s, 2L, "any"), c(NA, 1))
  expect_identical(reduce_image(s, 2L, "which.min", na.rm = TRUE), c(2, 2))
})

test_that("cells without elements, or without elements that are not missing, give the empty results", {
  empty <- list(sum = 0, mean = NaN, min = Inf, max = -Inf, range = c(Inf, -Inf), prod = 1, var = NA_real_,
                sd = NA_real_, which.min = NA_real_, which.max = NA_real_, any = 0, all = 1, countNA = 0)
  for (name in reductions) {
    expect_identical(dense(array(numeric(0), c(0L, 2L)), 2L, name), rep(empty[[name]], 2), label = name)
    allMissing <- if (name == "countNA") c(2, 2) else rep(empty[[name]], 2)
    expect_identical(dense(matrix(c(NA, NaN, NA, NA), 2), 2L, name, TRUE), allMissing, label = name)
    expect_identical(dense(matrix(NA_integer_, 2, 2), 2L, name, TRUE), allMissing, label = name)
  }
})

test_that("the worked examples of ties, missing elements and infinities hold", {
  cell <- function(x, name, na.rm = FALSE) dense(x, integer(0), name, na.rm)
  expect_identical(cell(c(3, 1, 1, 3), "which.min"), 2)
  expect_identical(cell(c(3, 1, 1, 3), "which.max"), 1)
  expect_identical(cell(c(3, 1, 1, 3), "range"), c(1, 3))
  x <- c(NA, 3, 1)
  expect_identical(vapply(c("which.min", "which.max", "mean", "countNA"), function(n) cell(x, n, TRUE), 1),
                   c(which.min = 3, which.max = 2, mean = 2, countNA = 1))
  expect_identical(vapply(reductions, function(n) cell(x, n)[1], 1),
                   c(rep(NA, 10), any = 1, all = NA, countNA = 1), ignore_attr = TRUE)
  # A cell of infinities after missing elements: the positions point at the
  # first element present, as R's which.min and which.max do.
  expect_identical(cell(c(NA, Inf), "min", TRUE), Inf)
  expect_identical(cell(c(NA, Inf), "which.min", TRUE), 2)
  expect_identical(cell(c(NA, 2, -Inf), "which.max", TRUE), 2)
  expect_identical(cell(c(NA, -Inf, -Inf), "which.max", TRUE), 2)
  # Logical NA in "any" and "all"; "sum" counts TRUE.
  expect_identical(c(cell(c(NA, TRUE), "any"), cell(c(NA, TRUE), "all")), c(1, NA))
  expect_identical(c(cell(c(NA, FALSE), "any"), cell(c(NA, FALSE), "all")), c(NA, 0))
  expect_identical(cell(c(TRUE, TRUE), "all"), 1)
  expect_identical(cell(c(TRUE, FALSE, TRUE, TRUE), "sum"), 3)
  # -0 is zero; NaN is missing like NA.
  expect_identical(c(cell(c(-0, 0), "any"), cell(c(1, -0), "all")), c(0, 0))
  expect_identical(c(cell(c(1, NaN), "sum"), cell(c(1, NaN), "countNA"), cell(c(1, NaN), "sum", TRUE)), c(NA, 1, 1))
  # A single element, and an infinite one.
  expect_identical(c(cell(5, "var"), cell(5, "sd"), cell(5, "mean")), c(NA, NA, 5))
  expect_identical(c(cell(c(1, Inf), "var"), cell(c(1, Inf), "sd"), cell(c(1, Inf), "mean")), c(NaN, NaN, Inf))
  # Integer data: NA_integer_ is missing, sums do not overflow.
  big <- .Machine$integer.max
  expect_identical(cell(c(big, big, NA), "sum", TRUE), 2 * big)
})

# The one-pass variance, operation by operation, over additions in element
# order: an independent statement of the formula in R.
one_pass_var <- function(x) {
  n <- length(x)
  s <- Reduce(`+`, x, 0)
  q <- Reduce(`+`, x * x, 0)
  mean <- s / n
  t <- n * mean
  t <- t * mean
  max((q - t) / (n - 1), 0)
}

test_that("sums follow element order and the variance is the one-pass formula", {
  cell <- function(x, name) dense(x, integer(0), name)
  expect_identical(cell(rep(0.1, 3), "var"), 0)  # the raw value is -2^-59
  expect_identical(cell(rep(0.3, 3), "var"), 2^-55)
  expect_identical(cell(1e8 + 1:3, "var"), 0)
  expect_identical(cell(1e8 + 1:3, "sd"), 0)
  set.seed(2)
  for (k in 1:20) {
    x <- runif(sample(2:40, 1)) * 10^sample(-3:8, 1)
    expect_identical(cell(x, "sum"), Reduce(`+`, x, 0))
    expect_identical(cell(x, "mean"), Reduce(`+`, x, 0) / length(x))
    expect_identical(cell(x, "prod"), Reduce(`*`, x, 1))
    expect_identical(cell(x, "var"), one_pass_var(x))
    expect_identical(cell(x, "sd"), sqrt(one_pass_var(x)))
  }
  # Per cell, in element order, also when neighbouring cells are reduced together.
  m <- matrix(runif(200 * 9) * 1e3, 200)
  expect_identical(dense(m, 1L, "sum"), apply(m, 1, Reduce, f = `+`, init = 0))
  expect_identical(dense(m, 1L, "var"), apply(m, 1, one_pass_var))
  expect_identical(dense(m, 2L, "var"), apply(m, 2, one_pass_var))
})

test_that("results do not depend on the number of threads", {
  set.seed(4)
  x <- array(runif(200 * 6 * 5) * 100, c(200L, 6L, 5L))
  x[sample(length(x), 300)] <- NA
  p <- list(data = stored_bytes(stored_under(array(sample(-100:100, length(x), TRUE), dim(x)), c(2L, -1L, 3L)), "int8"),
            type = "int8", dim = dim(x), slope = 0.1, intercept = 0.3, layout = c(2L, -1L, 3L))
  for (margin in list(1L, 2:3, c(3L, 1L), integer(0))) for (name in c("sum", "var", "which.max", "range")) {
    one <- list(dense(x, margin, name, TRUE, 1L), reduce_image(p, margin, name, TRUE, 1L))
    for (threads in c(2L, 3L, 8L, 64L))
      expect_identical(list(dense(x, margin, name, TRUE, threads), reduce_image(p, margin, name, TRUE, threads)), one,
                       label = paste(name, paste(margin, collapse = ","), threads))
  }
})

test_that("large images are reduced in batches with the results of their single cells", {
  set.seed(9)
  for (cells in c(2L, 33L, 1000L)) {
    rows <- 10000000L %/% cells + 1L
    bytes <- stored_bytes(sample(-128:127, rows * cells, replace = TRUE), "int8")
    for (along in 1:2) {
      d <- if (along == 2) c(rows, cells) else c(cells, rows)
      reduce <- function(name, threads) kv("reduceOverMarginPacked", bytes, "int8", d, along, name, 0.1, 0.3, FALSE,
                                           threads, NULL)
      # Each cell's elements alone: one cell, so never batched.
      probe <- unique(c(1L, 2L, cells %/% 2L, cells))
      single <- function(name) unlist(lapply(probe, function(c) {
        at <- if (along == 2) (c - 1) * rows + seq_len(rows) else seq(c, by = cells, length.out = rows)
        kv("reduceOverMarginPacked", bytes[at], "int8", rows, integer(0), name, 0.1, 0.3, FALSE, 1L, NULL)
      }))
      names <- if (cells == 33L) c("sum", "range", "var") else c("sum", "range")
      for (name in names) {
        batched <- reduce(name, 1L)
        if (name == "sum") expect_identical(reduce(name, 8L), batched)
        per <- if (name == "range") 2 else 1
        expect_identical(batched[as.vector(outer(seq_len(per), (probe - 1) * per, `+`))], single(name),
                         label = paste(cells, along, name))
      }
    }
  }
  # A sparse image counts the elements of its view, not its stored values.
  mask <- mask_of(c(TRUE, logical(5000000)))
  big <- list(mask = mask, values = c(1.5, 2.5), dim = c(5000001L, 2L), spatial = 1L, layout = NULL)
  expect_identical(reduce_image(big, 2L, "sum", threads = 8L), c(1.5, 2.5))
  expect_identical(reduce_image(big, 2L, "mean"), c(1.5, 2.5) / 5000001)
})

test_that("an interrupt ends a batched reduction and leaves nothing behind", {
  bytes <- as.raw(seq_len(2e7) %% 251)
  reduce <- function() kv("reduceOverMarginPacked", bytes, "uint8", c(1e6L, 20L), 2L, "max", 1, 0, FALSE, 1L, NULL)
  interrupted <- function() {
    # The elapsed limit has passed when the reduction starts; R's interrupt
    # check finds it after the first batch and reports an interrupt.
    setTimeLimit(elapsed = 0.05, transient = TRUE)
    on.exit(setTimeLimit())
    Sys.sleep(0.1)
    reduce()
  }
  capture.output(outcome <- tryCatch(interrupted(), interrupt = function(condition) "interrupted"), type = "message")
  expect_identical(outcome, "interrupted")
  expect_identical(reduce(), rep(250, 20))
})

# Runs of neighbouring cells are reduced together (in vector registers when
# each cell's elements form one run); these shapes leave short last groups,
# extents of 1 and merged margin axes. Each is tried with missing elements
# in most groups, with none, with infinities of both signs (sums that are NaN
# without a missing element), and as integers.
neighbour_cases <- list(list(dim = c(131L, 3L, 2L), margins = list(1L, 1:2)),
                        list(dim = c(64L, 1L, 5L), margins = list(1:2, 1L)),
                        list(dim = c(1L, 200L, 3L), margins = list(1:2)),
                        list(dim = c(129L, 65L), margins = list(1L)),
                        list(dim = c(37L, 1L), margins = list(1L)))

# The values of an array in one variant: NA (and, but for integers, NaN)
# where `marks(n)` puts them, or infinities of both signs.
variant_values <- function(dim, variant, marks) {
  set.seed(prod(dim))
  n <- prod(dim)
  v <- sample(c(-2, -0.5, -0, 0, 0.5, 1, 2, 4), n, replace = TRUE)
  at <- lapply(marks(n), function(i) i[i <= n])
  if (variant %in% c("missing", "integer")) {
    v[at$na] <- NA
    if (variant == "missing") v[at$nan] <- NaN
  }
  if (variant == "infinite") {
    v[at$inf] <- Inf
    v[at$minus_inf] <- -Inf
  }
  if (variant == "integer") v <- as.integer(v * 2)
  array(v, dim)
}

neighbour_values <- function(dim, variant)
  variant_values(dim, variant, function(n) {
    infinite <- sample(n, n %/% 5)
    plus <- sample(c(TRUE, FALSE), length(infinite), replace = TRUE)
    list(na = sample(n, n %/% 7), nan = sample(n, n %/% 11), inf = infinite[plus], minus_inf = infinite[!plus])
  })

# Every reduction of x and of the packed int16 image of `stored`, at thread counts.
neighbour_results <- function(x, stored, margin, na.rm, threads) {
  p <- list(data = stored_bytes(stored, "int16"), type = "int16", dim = dim(x), slope = 0.5, intercept = 1,
            layout = NULL)
  list(dense = lapply(reductions, function(name) dense(x, margin, name, na.rm, threads)),
       packed = lapply(reductions, function(name) reduce_image(p, margin, name, na.rm, threads)))
}

# Every reduction in R, the variance by the one-pass formula.
r_all <- function(x, margin, na.rm) {
  cell_var <- function(x, na.rm, root = FALSE) {
    if (anyNA(x) && !na.rm) return(NA_real_)
    y <- as.numeric(x[!is.na(x)])
    if (length(y) < 2) return(NA_real_)
    v <- one_pass_var(y)
    if (root) sqrt(v) else v
  }
  lapply(reductions, function(name) switch(name,
    var = as.numeric(apply(x, margin, cell_var, na.rm = na.rm)),
    sd = as.numeric(apply(x, margin, cell_var, na.rm = na.rm, root = TRUE)),
    r_apply(x, margin, name, na.rm)))
}

# The cases of variants of values: dense and packed int16 reductions against
# R, with and without na.rm, at every thread count.
expect_variants_match_r <- function(cases, values, variants) {
  for (case in cases) for (variant in variants) {
    x <- values(case$dim, variant)
    stored <- sample(c(-6, -4, -3, -2, -1, 0, 2, 6), length(x), replace = TRUE)  # powers of two after scaling
    xp <- array(stored * 0.5 + 1, case$dim)
    for (margin in case$margins) for (na.rm in c(FALSE, TRUE)) {
      label <- paste(variant, paste(case$dim, collapse = "x"), "margin", paste(margin, collapse = ","), na.rm)
      want <- list(dense = r_all(x, margin, na.rm), packed = r_all(xp, margin, na.rm))
      for (threads in 1:8)
        expect_identical(neighbour_results(x, stored, margin, na.rm, threads), want, label = paste(label, threads))
    }
  }
}

test_that("neighbouring cells reduced together match R on awkward shapes, at every thread count", {
  expect_variants_match_r(neighbour_cases, neighbour_values, c("missing", "complete", "infinite", "integer"))
})

# When a cell's elements lie on two inner axes that do not merge (here the
# second and fourth), no pack applies, and the neighbouring cells of every
# reduction are reduced together in blocks of 64 and emitted by their code.
test_that("neighbouring cells over inner axes that do not merge match R for every reduction, at every thread count", {
  expect_variants_match_r(list(list(dim = c(130L, 3L, 2L, 4L), margins = list(c(1L, 3L)))),
                          neighbour_values, c("missing", "complete", "infinite", "integer"))
})

# A cell whose elements form a long run is added in blocks of 512. These
# runs end in a short block, are exactly as long as the shortest run added
# in blocks (64) or one shorter, merge two axes, or step through storage.
# Missing elements and infinities sit at block edges: the first and last
# elements of a cell, elements 511 to 513 and 1024 to 1025, an infinity of
# each sign in one block and in two.
long_run_cases <- list(list(dim = c(1100L, 3L), margins = list(2L)),
                       list(dim = c(513L, 2L, 2L), margins = list(3L, 2:3)),
                       list(dim = c(64L, 3L), margins = list(2L)),
                       list(dim = c(63L, 2L), margins = list(2L)),
                       list(dim = c(2L, 700L), margins = list(1L)))

long_run_values <- function(dim, variant)
  variant_values(dim, variant, function(n)
    list(na = c(1, 511, 512, 513, 1024, 1025, n), nan = c(2, 1100, 1101, 1102, 1400), inf = c(3, 1300),
         minus_inf = c(5, 2000, n)))

test_that("long runs of one cell added in blocks match R, at every thread count", {
  expect_variants_match_r(long_run_cases, long_run_values, c("missing", "complete", "infinite", "integer"))
})

test_that("which.min and which.max skip missing elements before infinities, cell by cell and in neighbouring cells", {
  cells <- list(c(NA, Inf, 1), c(NaN, NA, Inf), c(NA, -Inf, -Inf), c(Inf, NA, 2), c(NA, NA, NA), c(-Inf, Inf, NA),
                c(NA, 3, Inf), c(Inf, Inf, Inf), c(NA, NA, -Inf), c(2, NA, Inf))
  m <- do.call(cbind, cells)  # one cell per column
  want <- function(f) vapply(cells, function(v) if (all(is.na(v))) NA_real_ else as.numeric(f(v)), 1)
  for (threads in c(1L, 4L)) {
    # Cells one after another along the margin, and side by side (the margin
    # is the first axis of the transposed matrix).
    expect_identical(dense(m, 2L, "which.min", TRUE, threads), want(which.min))
    expect_identical(dense(m, 2L, "which.max", TRUE, threads), want(which.max))
    expect_identical(dense(t(m), 1L, "which.min", TRUE, threads), want(which.min))
    expect_identical(dense(t(m), 1L, "which.max", TRUE, threads), want(which.max))
    bytes <- stored_bytes(m, "float32")
    expect_identical(packed(bytes, "float32", dim(m), 2L, "which.max", na.rm = TRUE, threads = threads),
                     want(which.max))
  }
})
