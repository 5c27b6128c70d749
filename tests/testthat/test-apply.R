# Applying R functions over the margins of dense, packed and sparse images,
# against base R's apply and plain loops over x[...].

dense_apply <- function(x, margin, fun, dimnames = NULL, simplify = TRUE, begin = NaN, end = NaN,
                        progress = NULL, interval = NaN)
  kv("applyOverMargin", x, margin, fun, dimnames, simplify, begin, end, progress, interval)
packed_apply <- function(p, margin, fun, dimnames = NULL, simplify = TRUE, begin = NaN, end = NaN,
                         progress = NULL, interval = NaN)
  kv("applyOverMarginPacked", p$data, p$type, p$dim, margin, fun, p$slope, p$intercept, dimnames, simplify,
     begin, end, progress, interval, p$layout)
sparse_apply <- function(s, margin, fun, dimnames = NULL, simplify = TRUE, begin = NaN, end = NaN,
                         progress = NULL, interval = NaN)
  kv("applyOverMarginSparse", s$mask, s$values, s$dim, s$spatial, margin, fun, dimnames, simplify,
     begin, end, progress, interval, s$layout)

# The slices of x over a margin by a plain loop: slice s fixes the margin
# indices of position s (first margin fastest) and keeps the other axes.
r_slices <- function(x, margin) {
  d <- dim(x)
  if (is.null(d)) d <- length(x)
  inner <- setdiff(seq_along(d), margin)
  lapply(seq_len(prod(d[margin])), function(s) {
    index <- lapply(d, seq_len)
    if (length(margin)) index[margin] <- as.list(arrayInd(s, d[margin]))
    v <- as.vector(do.call(`[`, c(list(array(x, d)), index, drop = FALSE)))
    if (length(inner) >= 2) dim(v) <- d[inner]
    v
  })
}

list_mode <- function(values) list(values = values, elementLength = NA_real_, isList = TRUE)
vector_mode <- function(values, length) list(values = values, elementLength = as.numeric(length), isList = FALSE)

shapes <- list(
  list(dim = 7L, margins = list(integer(0), 1L)),
  list(dim = c(3L, 4L), margins = list(integer(0), 1L, 2L, c(2L, 1L), 1:2)),
  list(dim = c(2L, 3L, 4L), margins = list(3L, c(3L, 1L), 1:3, integer(0), 2L)),
  list(dim = c(2L, 2L, 3L, 2L), margins = list(c(4L, 2L), 1:3, c(3L, 1L, 4L, 2L))),
  list(dim = c(2L, 1L, 2L, 3L, 2L), margins = list(c(5L, 1L, 3L), 2L, 4L)))

test_that("slices of dense arrays are the sub-arrays R gives, in margin order", {
  for (shape in shapes) for (margin in shape$margins) for (type in c("double", "integer", "logical", "complex")) {
    x <- example_array(shape$dim, type)
    label <- paste(type, paste(shape$dim, collapse = "x"), "margin", paste(margin, collapse = ","))
    expect_identical(dense_apply(x, margin, identity, simplify = FALSE), list_mode(r_slices(x, margin)),
                     label = label)
    if (length(margin)) {
      expect_identical(dense_apply(x, margin, function(v) sum(v, na.rm = TRUE))$values,
                       as.vector(apply(x, margin, function(v) sum(v, na.rm = TRUE))), label = label)
    }
  }
  # A vector without "dim" is one axis of its length.
  expect_identical(dense_apply(c(1.5, 2, NA), 1L, function(v) v * 2), vector_mode(c(3, 4, NA), 1))
})

test_that("slices carry the caller's dimnames or names as R sets them", {
  m <- matrix(as.numeric(1:12), 3, 4)
  rows <- dense_apply(m, 1L, identity, dimnames = list(c("a", "b", "c", "d")), simplify = FALSE)$values
  expect_identical(rows, lapply(1:3, function(i) setNames(m[i, ], c("a", "b", "c", "d"))))
  expect_identical(dense_apply(m, 2L, identity, simplify = FALSE)$values, lapply(1:4, function(j) m[, j]))

  x <- array(as.numeric(1:24), c(2, 3, 4))
  names2 <- list(c("p", "q"), c("u", "v", "w"))
  expect_identical(dense_apply(x, 3L, identity, dimnames = names2, simplify = FALSE)$values,
                   lapply(1:4, function(k) array(x[, , k], c(2, 3), names2)))
  expect_identical(dense_apply(x, 1:3, identity, dimnames = list("only"), simplify = FALSE)$values,
                   lapply(1:24, function(i) c(only = x[i])))
  # An empty margin: the whole image, with its "dim".
  expect_identical(dense_apply(x, integer(0), identity, dimnames = list(NULL, c("u", "v", "w"), NULL),
                               simplify = FALSE)$values,
                   list(array(x, dim(x), list(NULL, c("u", "v", "w"), NULL))))
  # One list element that is NULL, or more than one element on a single
  # inner axis, give no names.
  expect_identical(dense_apply(m, 1L, identity, dimnames = list(NULL), simplify = FALSE)$values[[1]], m[1, ])
  expect_identical(dense_apply(m, 1L, identity, dimnames = list(letters[1:4], NULL), simplify = FALSE)$values[[1]],
                   m[1, ])

  # R's setters decide: a shorter dimnames list is padded with NULL, a
  # longer one is refused, names longer than the slice are refused, all
  # before the function is first called.
  padded <- array(x[, , 1], c(2, 3))
  dimnames(padded) <- list(c("p", "q"))
  expect_identical(dense_apply(x, 3L, identity, dimnames = list(c("p", "q")), simplify = FALSE)$values[[1]], padded)
  calls <- 0
  counting <- function(v) { calls <<- calls + 1; 0 }
  r_message <- function(expr) tryCatch(expr, error = conditionMessage)
  slice <- array(0, c(2, 3))
  row <- numeric(4)
  bad <- list(
    list(list(c("p", "q"), c("u", "v", "w"), "z"), 3L, x, r_message(dimnames(slice) <- list(c("p", "q"), c("u", "v", "w"), "z"))),
    list(list(c("p", "q", "r"), NULL), 3L, x, r_message(dimnames(slice) <- list(c("p", "q", "r"), NULL))),
    list(letters[1:2], 3L, x, r_message(dimnames(slice) <- letters[1:2])),
    list(list(letters[1:5]), 1L, m, r_message(names(row) <- letters[1:5])))
  for (case in bad)
    expect_error(dense_apply(case[[3]], case[[2]], counting, dimnames = case[[1]]), case[[4]], fixed = TRUE)
  expect_identical(calls, 0)
})

test_that("begin and end choose the slices of the call", {
  x <- matrix(as.numeric(1:30), 3, 10)  # slice s (0-based) starts with 3 s + 1
  ranges <- list(
    list(2, 5, 2:4), list(-7, NaN, 0:9), list(NaN, -1, 0:9), list(0, 1e9, 0:9), list(NA, NA, 0:9),
    list(2.9, 4.9, 2:3), list(-0.5, 1.5, 0), list(-Inf, Inf, 0:9), list(1e300, 3, 0:2),
    list(5, 2, integer(0)), list(10, NaN, integer(0)), list(3, 3, integer(0)), list(9, 20, 9))
  for (range in ranges) {
    result <- dense_apply(x, 2L, function(v) (v[1] - 1) / 3, begin = range[[1]], end = range[[2]])
    expected <- if (length(range[[3]])) vector_mode(as.numeric(range[[3]]), 1) else list_mode(list())
    expect_identical(result, expected, label = paste(range[[1]], range[[2]]))
  }
})

test_that("progress is reported after every interval slices and once at the end", {
  reports <- function(slices, begin = NaN, end = NaN, interval = 1, progress = TRUE) {
    seen <- numeric(0)
    record <- if (progress) function(done) seen <<- c(seen, done) else NULL
    dense_apply(array(0, c(2, slices)), 2L, length, begin = begin, end = end, progress = record, interval = interval)
    seen
  }
  expect_identical(reports(10, 2, 5), c(3, 4, 5, 5))
  expect_identical(reports(250, interval = 100), c(100, 200, 250))
  expect_identical(reports(6, interval = 3), c(3, 6, 6))
  expect_identical(reports(5, interval = 10), 5)
  expect_identical(reports(10, 7, 3), 7)
  expect_identical(reports(10, 20), 20)
  expect_identical(reports(10, interval = 0.5), numeric(0))
  expect_identical(reports(10, interval = NaN), numeric(0))
  expect_identical(reports(10, interval = -1), numeric(0))
  expect_identical(reports(10, progress = FALSE), numeric(0))

  # Order of events: each report follows the slice that completes its block.
  log <- character(0)
  dense_apply(array(as.numeric(1:5), c(1, 5)), 2L, function(v) { log <<- c(log, paste0("f", v)); v },
              progress = function(done) log <<- c(log, paste0("p", done)), interval = 2)
  expect_identical(log, c("f1", "f2", "p2", "f3", "f4", "p4", "f5", "p5"))
  # Something other than a function is refused by R at the first report.
  expect_error(dense_apply(array(0, c(2, 3)), 2L, sum, progress = 1, interval = 1), "attempt to apply non-function")
})

test_that("packed slices read the stored values, scaled, under every layout", {
  stored <- c(-7L, 0L, 4L, 127L, -128L, 3L, 9L, -1L, 60L, 2L, 5L, -100L)
  cases <- list(
    list(type = "int16", values = stored * 40L, slope = 0.5, intercept = 10),
    list(type = "int16", values = stored, slope = 1, intercept = 0),
    list(type = "int8", values = stored, slope = -2, intercept = 0.25),
    list(type = "uint8", values = stored + 128L, slope = 1, intercept = 0),
    list(type = "uint16", values = (stored + 128L) * 200L, slope = 0.1, intercept = -3),
    list(type = "int32", values = c(NA_integer_, stored[-1] * 1000000L), slope = 1, intercept = 0),
    list(type = "float32", values = c(NaN, 1.5, -2.25, Inf, stored[-(1:4)]), slope = 1, intercept = 0),
    list(type = "float32", values = c(1.5, NaN, -2.25, 0, stored[-(1:4)]), slope = 2, intercept = 1))
  dim <- c(2L, 3L, 2L)
  for (case in cases) {
    # What each stored element stands for, as R reads it: float32 NaN is NA,
    # int32's low end is the number -2147483648.
    view <- array(stored_numbers(stored_bytes(case$values, case$type), case$type, prod(dim), slope = case$slope,
                                 intercept = case$intercept), dim)
    for (name in names(layouts_for(3))) {
      layout <- layouts_for(3)[[name]]
      bytes <- stored_bytes(stored_under(array(case$values, dim), layout), case$type)
      p <- list(data = bytes, type = case$type, dim = dim, slope = case$slope, intercept = case$intercept,
                layout = layout)
      for (margin in list(3L, c(2L, 1L), integer(0), 1:3)) {
        expect_identical(packed_apply(p, margin, identity, simplify = FALSE), list_mode(r_slices(view, margin)),
                         label = paste(case$type, case$slope, name, paste(margin, collapse = ",")))
      }
    }
  }
})

test_that("sparse slices hold the present values and zeros elsewhere", {
  dim <- c(3L, 2L, 2L)  # six locations of two spatial axes, two volumes
  present <- c(TRUE, FALSE, TRUE, TRUE, FALSE, FALSE)
  for (type in c("double", "integer", "logical", "complex")) {
    x <- example_array(dim, type, seed = 3)
    locations <- matrix(x, 6, 2)
    locations[!present, ] <- switch(type, double = 0, integer = 0L, logical = FALSE, complex = 0i)
    x <- array(locations, dim)
    for (layout in list(NULL, c(2L, 1L, 3L), c(-1L, 2L, -3L), c(-2L, -1L, 3L))) {
      # Storage keeps the spatial axes first: six locations, then volumes.
      locations <- matrix(stored_under(x, if (is.null(layout)) integer(0) else layout), 6, 2)
      kept <- rowSums(is_present(locations)) > 0 | c(TRUE, FALSE, TRUE, TRUE, FALSE, FALSE)
      s <- c(sparse_parts(locations, kept), list(dim = dim, spatial = 2L, layout = layout))
      for (margin in list(3L, c(1L, 3L), integer(0), c(3L, 2L, 1L))) {
        expect_identical(sparse_apply(s, margin, identity, simplify = FALSE), list_mode(r_slices(x, margin)),
                         label = paste(type, paste(layout, collapse = ","), paste(margin, collapse = ",")))
      }
    }
  }
  # Every location absent: all zeros of the values' type.
  s <- list(mask = raw(8), values = integer(0), dim = c(2L, 2L), spatial = 1L, layout = NULL)
  expect_identical(sparse_apply(s, 2L, identity), vector_mode(integer(4), 2))
})

test_that("results are simplified into one vector until one does not fit", {
  x <- matrix(as.numeric(1:20), 4, 5)  # slice i (1-based) starts with 4 (i - 1) + 1
  at <- function(v) (v[1] - 1) / 4 + 1
  f <- function(v) c(at(v), -at(v))
  # The S4 bit and the object bit are no attributes; an S4 object's class is one.
  Length <- methods::setClass("kavraLength", contains = "numeric", where = new.env())
  cases <- list(
    doubles = list(f, TRUE, TRUE),
    unsimplified = list(f, FALSE, FALSE),
    integer_later = list(function(v) if (at(v) == 4) c(4L, -4L) else f(v), TRUE, FALSE),
    longer_later = list(function(v) if (at(v) == 3) 1:3 * 1.5 else f(v), TRUE, FALSE),
    names_later = list(function(v) if (at(v) == 5) c(a = 1, b = 2) else f(v), TRUE, FALSE),
    own_attribute_later = list(function(v) if (at(v) == 4) structure(f(v), unit = "mm") else f(v), TRUE, FALSE),
    comment_first = list(function(v) structure(f(v), comment = "kept"), TRUE, FALSE),
    s4_bit = list(function(v) asS4(sum(v)), TRUE, TRUE),
    s4_bit_logical = list(function(v) if (at(v) == 2) asS4(v[1] > 4) else v[1] > 4, TRUE, TRUE),
    logical_value = list(function(v) v[1] > 4, TRUE, TRUE),
    integer_value = list(function(v) as.integer(at(v)), TRUE, TRUE),
    named_value_later = list(function(v) if (at(v) == 3) c(a = 1L) else 2L, TRUE, FALSE),
    named_logical_later = list(function(v) if (at(v) == 3) c(a = TRUE) else FALSE, TRUE, FALSE),
    s4_bit_later = list(function(v) if (at(v) == 3) asS4(f(v)) else f(v), TRUE, TRUE),
    object_bit = list(function(v) object_bit(at(v)), TRUE, TRUE),
    object_bit_later = list(function(v) if (at(v) == 4) object_bit(f(v)) else f(v), TRUE, TRUE),
    object_bit_s4 = list(function(v) if (at(v) == 2) asS4(object_bit(f(v))) else f(v), TRUE, TRUE),
    object_bit_named_later = list(function(v) if (at(v) == 3) object_bit(c(a = 1, b = 2)) else f(v), TRUE, FALSE),
    s4_object_later = list(function(v) if (at(v) == 4) Length(f(v)) else f(v), TRUE, FALSE),
    s4_object_first = list(function(v) Length(f(v)), TRUE, FALSE),
    integer_attribute_later = list(function(v) if (at(v) == 5) structure(c(1L, 2L), unit = "mm") else c(3L, 4L),
                                   TRUE, FALSE),
    long_attribute_later = list(function(v) if (at(v) == 3) structure(rep(v, 10), unit = "mm") else rep(v, 10),
                                TRUE, FALSE),
    long_results = list(function(v) rep(v, 10), TRUE, TRUE),
    null_later = list(function(v) if (at(v) == 2) NULL else f(v), TRUE, FALSE),
    logical_then_integer = list(function(v) if (at(v) < 3) c(TRUE, NA) else c(1L, NA), TRUE, FALSE),
    null_first = list(function(v) if (at(v) == 1) NULL else f(v), TRUE, FALSE),
    empty_first = list(function(v) if (at(v) == 1) numeric(0) else f(v), TRUE, FALSE),
    character = list(function(v) as.character(v), TRUE, FALSE),
    raw = list(function(v) as.raw(v), TRUE, FALSE),
    lists = list(function(v) list(v), TRUE, FALSE),
    named_first = list(function(v) c(a = at(v)), TRUE, FALSE),
    factor = list(function(v) factor(at(v)), TRUE, FALSE),
    matrix = list(function(v) matrix(at(v)), TRUE, FALSE),
    integers = list(function(v) as.integer(v), TRUE, TRUE),
    sequences = list(function(v) 1:3, TRUE, TRUE),
    logicals = list(function(v) c(v[1] > 4, NA), TRUE, TRUE),
    complex = list(function(v) complex(real = v[1], imaginary = NA), TRUE, TRUE),
    missing = list(function(v) c(NA, NaN, -Inf), TRUE, TRUE))
  for (name in names(cases)) {
    case <- cases[[name]]
    expected <- lapply(r_slices(x, 2L), case[[1]])
    result <- dense_apply(x, 2L, case[[1]], simplify = case[[2]])
    if (case[[3]]) {
      expect_identical(result, vector_mode(unlist(expected), length(expected[[1]])), label = name)
    } else {
      expect_identical(result, list_mode(expected), label = name)
    }
  }
  # NaN payloads arrive bit for bit.
  payload <- le_read(as.raw(c(1, 0, 0, 0, 0, 0, 0xf8, 0x7f)), "double")
  result <- dense_apply(x, 2L, function(v) c(payload, NA_real_))$values
  expect_identical(le_bytes(result), rep(le_bytes(c(payload, NA_real_)), 5))
})

test_that("dense, packed and sparse slices collect attributed results alike, with and without simplify", {
  x <- matrix(as.numeric(1:20), 4, 5)  # slice i (1-based) starts with 4 (i - 1) + 1
  at <- function(v) (v[1] - 1) / 4 + 1
  images <- list(
    dense = function(fun, simplify) dense_apply(x, 2L, fun, simplify = simplify),
    packed = function(fun, simplify) {
      p <- list(data = stored_bytes(x, "int16"), type = "int16", dim = dim(x), slope = 1,
                intercept = 0, layout = NULL)
      packed_apply(p, 2L, fun, simplify = simplify)
    },
    sparse = function(fun, simplify) {
      s <- list(mask = mask_of(rep(TRUE, 4)), values = as.vector(t(x)), dim = dim(x), spatial = 1L, layout = NULL)
      sparse_apply(s, 2L, fun, simplify = simplify)
    })
  # The function, and whether its results form one vector with simplify.
  cases <- list(
    plain = list(function(v) c(at(v), -at(v)), TRUE),
    names_first = list(function(v) c(a = at(v)), FALSE),
    attribute_later = list(function(v) if (at(v) == 3) structure(at(v), unit = "mm") else at(v), FALSE),
    names_last = list(function(v) if (at(v) == 5) c(a = TRUE) else TRUE, FALSE),
    s4_bit = list(function(v) asS4(at(v)), TRUE),
    object_bit_later = list(function(v) if (at(v) == 2) object_bit(v[1:2]) else v[1:2], TRUE),
    class_later = list(function(v) if (at(v) == 4) factor(at(v)) else as.integer(at(v)), FALSE))
  for (name in names(cases)) {
    fun <- cases[[name]][[1]]
    expected <- lapply(r_slices(x, 2L), fun)
    for (image in names(images)) {
      for (simplify in c(TRUE, FALSE)) {
        want <- if (simplify && cases[[name]][[2]]) vector_mode(unlist(expected), length(expected[[1]]))
                else list_mode(expected)
        expect_identical(images[[image]](fun, simplify), want, label = paste(name, image, simplify))
      }
    }
  }
})

test_that("empty margins, inner axes and ranges still call the function once per slice", {
  expect_identical(dense_apply(array(0, c(2, 0, 3)), 2L, sum), list_mode(list()))
  calls <- 0
  result <- dense_apply(array(0L, c(0, 2, 3)), 3L, function(v) { calls <<- calls + 1; v }, simplify = FALSE)
  expect_identical(result, list_mode(rep(list(array(integer(0), c(0, 2))), 3)))
  expect_identical(calls, 3)
  expect_identical(dense_apply(array(0, c(2, 0)), 1L, length), vector_mode(c(0L, 0L), 1))
})

test_that("an R error in the function reaches the caller unchanged", {
  calls <- 0
  condition <- structure(class = c("kavraTestError", "error", "condition"),
                         list(message = "failed at the third slice", call = quote(f(v))))
  fails <- function(v) { calls <<- calls + 1; if (calls == 3) stop(condition); sum(v) }
  caught <- tryCatch(dense_apply(matrix(1, 2, 5), 2L, fails), error = identity)
  expect_identical(caught, condition)
  expect_identical(calls, 3)
  # Also from progress, and from a sparse or packed apply.
  expect_error(dense_apply(matrix(1, 2, 5), 2L, sum, progress = function(done) stop("no progress"), interval = 2),
               "no progress")
  s <- list(mask = mask_of(c(TRUE, TRUE)), values = c(1, 2), dim = c(2L, 1L), spatial = 1L, layout = NULL)
  expect_error(sparse_apply(s, 1L, function(v) stop("sparse stop")), "sparse stop")
  # The function may keep its slices: they stay as they were given.
  kept <- list()
  keep <- function(v) { kept[[length(kept) + 1]] <<- v; v[1] <- -1; sum(v) }
  x <- array(as.numeric(1:24), c(2, 3, 4))
  dense_apply(x, 3L, keep)
  expect_identical(kept, r_slices(x, 3L))
})

test_that("bad arguments are refused before the function is called", {
  calls <- 0
  fun <- function(v) { calls <<- calls + 1; 0 }
  x <- array(0, c(2, 3, 4))
  p <- list(data = raw(48), type = "int16", dim = c(2L, 3L, 4L), slope = 1, intercept = 0, layout = NULL)
  s <- list(mask = mask_of(rep(TRUE, 6)), values = numeric(24), dim = c(2L, 3L, 4L), spatial = 2L,
            layout = NULL)
  with_p <- function(...) modifyList(p, list(...))
  with_s <- function(...) modifyList(s, list(...))
  cases <- list(
    list(quote(dense_apply(structure(1:5, dim = 5L, class = "x"), 1L, fun)), NA),
    list(quote(dense_apply(array(letters[1:6], c(2, 3)), 1L, fun)),
         "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data"),
    list(quote(dense_apply(list(1, 2), 1L, fun)), "Unsupported storage mode 'list'"),
    list(quote(dense_apply(x, c(1L, 4L), fun)), "Margin 2 is out of range for an array with 3 dimensions"),
    list(quote(dense_apply(x, c(1L, 1L, 5L), fun)), "Margin 3 is out of range for an array with 3 dimensions"),
    list(quote(dense_apply(x, c(2L, 2L), fun)), "Margin contains a repeated dimension"),
    list(quote(dense_apply(x, NA_integer_, fun)), "Margin 1 is out of range"),
    list(quote(packed_apply(with_p(type = "Int16"), 1L, fun)),
         "Unknown storage type \"Int16\"; expected int8, uint8, int16, uint16, int32 or float32"),
    list(quote(packed_apply(with_p(data = raw(47)), 1L, fun)),
         "Packed data is too short for 24 values of type int16"),
    list(quote(packed_apply(with_p(dim = c(2L, NA, 4L)), 1L, fun)), "Dimensions must not be missing or negative"),
    list(quote(packed_apply(with_p(dim = c(2L, -3L, 4L)), 1L, fun)), "Dimensions must not be missing or negative"),
    list(quote(packed_apply(with_p(layout = c(1L, 1L, 2L)), 1L, fun)), "Layout must name each storage axis exactly once"),
    list(quote(packed_apply(with_p(layout = 1:2), 1L, fun)), "Layout must have one entry per dimension (3)"),
    list(quote(packed_apply(with_p(dim = c(65536L, 65536L, 65536L, 65536L)), 1L, fun)),
         "Dimensions imply more elements than can be addressed"),
    list(quote(sparse_apply(with_s(mask = raw(7)), 1L, fun)), "Mask is too short for an image with 6 locations"),
    list(quote(sparse_apply(with_s(values = letters), 1L, fun)), "Unsupported storage mode 'character'"),
    list(quote(sparse_apply(with_s(mask = raw(0), values = letters), 1L, fun)), "Mask is too short"),
    list(quote(sparse_apply(with_s(values = numeric(23)), 1L, fun)),
         "The mask has 6 present locations of 4 values each, but only 23 values are given"),
    list(quote(sparse_apply(with_s(spatial = 4L), 1L, fun)), "The number of spatial dimensions is out of range"),
    list(quote(sparse_apply(with_s(spatial = -1L), 1L, fun)), "The number of spatial dimensions is out of range"),
    list(quote(sparse_apply(with_s(spatial = NA_integer_), 1L, fun)), "The number of spatial dimensions is out of range"),
    list(quote(sparse_apply(with_s(layout = c(1L, 3L, 2L)), 1L, fun)),
         "The layout of a sparse image must keep its 2 spatial axes first in storage"),
    list(quote(sparse_apply(with_s(dim = c(2L, NA, 4L)), 1L, fun)), "Dimensions must not be missing or negative"))
  for (case in cases) {
    if (is.na(case[[2]])) expect_error(eval(case[[1]]), NA) else
      expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
  expect_identical(calls, 5)  # the one good call, over five slices
  # A layout that keeps the spatial axes first, reversed or permuted, is fine.
  expect_identical(sparse_apply(with_s(layout = c(-2L, 1L, 3L)), 3L, sum), vector_mode(numeric(4), 1))
})
