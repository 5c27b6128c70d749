# Sparse images: conversions checked against which(x != 0) logic over the
# locations, packBits masks, and aperm for layouts.


# The sparse image R builds from dense data with spatialSize locations.
sparse_reference <- function(x, spatial_size) {
  m <- matrix(as.vector(x), spatial_size)
  present <- logical(spatial_size)
  present[unique((which(is_present(m)) - 1) %% spatial_size + 1)] <- TRUE
  c(sparse_parts(m, present), list(count = as.double(sum(present))))
}

payload <- c(0, 0, 1.5, NA, 0, NaN, -0, 0, -2, 0, 0, 0)
value_sets <- list(
  logical = c(FALSE, TRUE, FALSE, NA, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
  integer = c(0L, 0L, 5L, NA, 0L, 0L, -3L, 0L, 0L, 7L, 0L, 0L),
  double = payload,
  complex = complex(real = c(0, -0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0), imaginary = c(0, 0, NaN, 0, 0, 0, -0, 1, 0, 0, 0, 0)))

# Shapes with their spatial counts: split at every axis, one mask word
# crossed, no volumes, no locations.
shapes <- list(list(c(4L, 3L, 2L, 3L), 3L), list(c(4L, 3L, 2L, 3L), 2L), list(c(4L, 3L, 2L, 3L), 0L),
               list(c(4L, 3L, 2L, 3L), 4L), list(c(70L, 2L), 1L), list(c(3L, 0L), 1L), list(c(0L, 3L), 1L),
               list(c(2L, 3L), 2L))

image_of <- function(type, d) {
  set.seed(prod(d) + nchar(type))
  array(sample(rep_len(value_sets[[type]], prod(d))), d)
}

test_that("dense images convert to sparse ones and back for every type and split", {
  for (type in names(value_sets)) for (shape in shapes) {
    d <- shape[[1]]
    spatial <- shape[[2]]
    x <- image_of(type, d)
    spatial_size <- prod(d[seq_len(spatial)])
    label <- paste(type, paste(d, collapse = "x"), spatial)
    sparse <- kv("denseToSparse", x, spatial)
    expect_identical(sparse, sparse_reference(x, spatial_size), label = label)
    expect_identical(kv("sparseToDense", sparse$mask, sparse$values, d, spatial, NULL), x, label = label)
    n <- length(x)
    if (n > 0) {
      at <- c(n, 1, pmin(sample(n, 5, TRUE) + 0.5, n))
      expect_identical(kv("sparseElements", sparse$mask, sparse$values, d, spatial, at), as.vector(x)[floor(at)],
                       label = label)
    }
  }
})

test_that("the worked example converts both ways and reads its elements", {
  x <- array(c(0L, 5L, 0L, 0L, 0L, 7L), c(2L, 3L))
  sparse <- kv("denseToSparse", x, 1L)
  expect_identical(sparse, list(mask = as.raw(c(2, 0, 0, 0, 0, 0, 0, 0)), values = c(5L, 0L, 7L), count = 1))
  expect_identical(kv("sparseToDense", sparse$mask, sparse$values, c(2L, 3L), 1L, NULL), x)
  expect_identical(kv("sparseElements", sparse$mask, sparse$values, c(2L, 3L), 1L, c(2, 4, 6, 1)), c(5L, 0L, 7L, 0L))
  for (bad in list(c(1, 7), c(1, 0), c(1, NA), c(1, NaN)))
    expect_error(kv("sparseElements", sparse$mask, sparse$values, c(2L, 3L), 1L, bad), "Index 2 is out of range",
                 fixed = TRUE)
  # The spatial axis stored reversed: storage location 1 is view row 0.
  expect_identical(kv("sparseToDense", sparse$mask, sparse$values, c(2L, 3L), 1L, c(-1L, 2L)),
                   array(c(5L, 0L, 0L, 0L, 7L, 0L), c(2L, 3L)))
})

test_that("the presence rule counts NA, NaN and 0+NaNi, not -0.0", {
  present <- function(x) kv("denseToSparse", x, 1L)$count
  expect_identical(present(c(0, NA, NaN, -0)), 2)
  expect_identical(present(c(-0, 0)), 0)
  expect_identical(present(complex(real = c(0, 0, -0), imaginary = c(NaN, 0, -0))), 1)
  expect_identical(present(c(NA, 0L)), 1)
  # Without dims the one axis is spatial: every non-zero element is a location.
  expect_identical(kv("denseToSparse", c(0, 3, 0, 4), NULL), list(mask = mask_of(c(FALSE, TRUE, FALSE, TRUE)),
                                                                 values = c(3, 4), count = 2))
  # Without a spatial count, up to three leading axes are spatial, or as many as the geometry's dims.
  x <- image_of("double", c(4L, 3L, 2L, 3L))
  expect_identical(kv("denseToSparse", x, NULL), sparse_reference(x, 24))
  attr(x, "geometry") <- structure(list(), dims = 1:2)
  expect_identical(kv("denseToSparse", x, NULL), sparse_reference(x, 12))
})

test_that("every NaN bit pattern and subnormal marks its location present, a zero of either sign does not", {
  x <- double_patterns$values
  present <- double_patterns$present
  for (values in list(x, complex(real = x, imaginary = 0), complex(real = 0, imaginary = x))) {
    label <- typeof(values)
    sparse <- kv("denseToSparse", values, NULL)
    expect_identical(sparse$mask, mask_of(present), label = label)
    expect_identical(bits_of(sparse$values), bits_of(values[present]), label = label)
    zero <- vector(typeof(values), 1)
    dense <- kv("sparseToDense", sparse$mask, sparse$values, length(x), 1L, NULL)
    expect_identical(bits_of(dense), bits_of(ifelse(present, values, zero)), label = label)
    # Tightening every location, with a negative zero in the volume before.
    blocks <- rbind(-zero, values)
    tight <- kv("tightenMask", mask_of(rep(TRUE, length(x))), as.vector(blocks), length(x), 2)
    expect_identical(tight$mask, mask_of(present), label = label)
    expect_identical(bits_of(tight$values), bits_of(blocks[, present]), label = label)
  }
})

test_that("sparse images stored under a layout come out in view order", {
  for (shape in list(c(3L, 4L), c(2L, 3L, 2L, 3L), c(5L, 1L, 2L))) for (name in names(layouts_for(length(shape)))) {
    layout <- layouts_for(length(shape))[[name]]
    view <- image_of("double", shape)
    stored <- stored_under(view, layout)
    spatial <- length(shape) - 1L
    spatial_size <- prod(shape[seq_len(spatial)])
    # The sparse image of the storage order: offsets split by the view's spatial size.
    sparse <- sparse_reference(stored, spatial_size)
    expect_identical(kv("sparseToDense", sparse$mask, sparse$values, shape, spatial, layout), view,
                     label = paste(paste(shape, collapse = "x"), name))
  }
})

test_that("the rank index finds values across mask words", {
  present <- logical(100)
  present[c(1, 3, 64, 70) + 1] <- TRUE
  mask <- mask_of(present)
  dense <- kv("sparseToDense", mask, c(10, 20, 30, 40), 100L, 1L, NULL)
  expect_identical(which(dense != 0) - 1, c(1, 3, 64, 70))
  expect_identical(as.vector(dense)[c(2, 4, 65, 71)], c(10, 20, 30, 40))
  expect_identical(kv("sparseElements", mask, c(10, 20, 30, 40), 100L, 1L, c(66, 71, 65)), c(0, 40, 30))
})

test_that("tightening drops present locations whose values are all zero", {
  for (type in names(value_sets)) for (shape in shapes[c(1, 2, 5, 6)]) {
    d <- shape[[1]]
    x <- image_of(type, d)
    spatial_size <- prod(d[seq_len(shape[[2]])])
    m <- matrix(as.vector(x), spatial_size)
    # A looser mask: every third location added.
    loose <- logical(spatial_size)
    loose[seq(1, spatial_size, by = 3)] <- TRUE
    loose[unique((which(is_present(m)) - 1) %% spatial_size + 1)] <- TRUE
    image <- sparse_parts(m, loose)
    expect_identical(kv("tightenMask", image$mask, image$values, spatial_size, ncol(m)),
                     sparse_reference(x, spatial_size), label = paste(type, paste(d, collapse = "x")))
  }
  three <- mask_of(c(TRUE, TRUE))
  expect_identical(kv("tightenMask", three, c(0, 0, 3, 0), 2, 2),
                   list(mask = as.raw(c(2, 0, 0, 0, 0, 0, 0, 0)), values = c(3, 0), count = 1))
  expect_identical(kv("tightenMask", three, numeric(0), 2, 0), list(mask = raw(8), values = numeric(0), count = 0))
  # The result has the format length, whatever the length of the mask given.
  expect_identical(kv("tightenMask", c(three, raw(8)), c(0, 0, 3, 0), 2, 2)$mask, as.raw(c(2, 0, 0, 0, 0, 0, 0, 0)))
})

test_that("repacking moves values onto another mask over the same locations", {
  set.seed(9)
  for (type in names(value_sets)) for (volumes in c(1, 3)) {
    n <- 150
    m <- matrix(sample(rep_len(value_sets[[type]], n * volumes)), n)
    before <- runif(n) < 0.5
    after <- runif(n) < 0.5
    kept <- m
    kept[!before, ] <- vector(typeof(m), 1)  # zero of the type
    image <- sparse_parts(m, before)
    expect_identical(kv("repackValues", image$mask, image$values, mask_of(after), n, volumes),
                     sparse_parts(kept, after)$values, label = paste(type, volumes))
  }
  expect_identical(kv("repackValues", mask_of(c(FALSE, TRUE, FALSE, TRUE)), c(1.5, 2.5),
                      mask_of(c(TRUE, TRUE, FALSE, FALSE)), 4, 1), c(0, 1.5))
})

test_that("sparse routines check their arguments in order", {
  mask <- mask_of(c(TRUE, TRUE))
  unchecked_dim <- function(x, d) {
    attr(x, "dimx") <- d
    text <- sub("\n4\ndimx\n", "\n3\ndim\n", rawToChar(serialize(x, NULL, ascii = TRUE)), fixed = TRUE)
    unserialize(charToRaw(text))
  }
  unsupported <- "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data"
  short <- "Mask is too short for an image with 65 locations"
  cases <- list(
    # denseToSparse: the dims, the element count, the spatial count, the type.
    list(quote(kv("denseToSparse", unchecked_dim(letters[1:6], c(2L, NA)), 5L)), "Dimensions must not be missing or negative"),
    list(quote(kv("denseToSparse", unchecked_dim(letters[1:5], c(2L, 3L)), 5L)), "Dimensions imply 6 elements, but the object has 5"),
    list(quote(kv("denseToSparse", array(letters[1:6], 2:3), 3L)), "Number of spatial dimensions (3) exceeds the dimensionality (2)"),
    list(quote(kv("denseToSparse", array(letters[1:6], 2:3), c(1L, 2L))), "Number of spatial dimensions must be a single value"),
    list(quote(kv("denseToSparse", array(letters[1:6], 2:3), 1L)), unsupported),
    # sparseToDense: extents and spatial count, the mask, the layout's conversion, the type, its entries, the values.
    list(quote(kv("sparseToDense", raw(0), "a", c(2L, NA), 1L, "a")), "Dimensions must not be missing or negative"),
    list(quote(kv("sparseToDense", raw(0), "a", rep(65536L, 4), 1L, "a")), "Dimensions imply more elements than can be addressed"),
    list(quote(kv("sparseToDense", raw(0), "a", c(2L, 3L), 3L, "a")), "The number of spatial dimensions is out of range"),
    list(quote(kv("sparseToDense", raw(0), "a", c(2L, 3L), -1L, "a")), "The number of spatial dimensions is out of range"),
    list(quote(kv("sparseToDense", raw(0), "a", c(2L, 3L), NA, "a")), "The number of spatial dimensions is out of range"),
    list(quote(kv("sparseToDense", raw(8), "a", c(65L, 3L), 1L, "a")), short),
    list(quote(kv("sparseToDense", mask, "a", c(2L, 3L), 1L, "a")), "Not compatible with requested type: [type=character; target=integer]."),
    list(quote(kv("sparseToDense", mask, "a", c(2L, 3L), 1L, 3L)), unsupported),
    list(quote(kv("sparseToDense", mask, 1:5, c(2L, 3L), 1L, 3L)), "Layout must have one entry per dimension (2)"),
    list(quote(kv("sparseToDense", mask, 1:5, c(2L, 3L), 1L, NULL)), "The mask has 2 present locations of 3 values each, but only 5 values are given"),
    # sparseElements: extents and spatial count, the mask, the type, the values, each index.
    list(quote(kv("sparseElements", raw(0), "a", c(2L, -3L), 1L, 0)), "Dimensions must not be missing or negative"),
    list(quote(kv("sparseElements", raw(0), "a", c(2L, 3L), 5L, 0)), "The number of spatial dimensions is out of range"),
    list(quote(kv("sparseElements", raw(8), "a", c(65L, 3L), 1L, 0)), short),
    list(quote(kv("sparseElements", mask, "a", c(2L, 3L), 1L, 0)), unsupported),
    list(quote(kv("sparseElements", mask, 1:5, c(2L, 3L), 1L, 0)), "The mask has 2 present locations of 3 values each, but only 5 values are given"),
    list(quote(kv("sparseElements", mask, 1:6, c(2L, 3L), 1L, c(1, 7))), "Index 2 is out of range"),
    # tightenMask: the counts, the mask, the type, the values.
    list(quote(kv("tightenMask", raw(0), "a", NaN, 1)), "Spatial size must be a non-negative count"),
    list(quote(kv("tightenMask", raw(0), "a", 65, -1)), "Element size must be a non-negative count"),
    list(quote(kv("tightenMask", raw(8), "a", 65, 1)), short),
    list(quote(kv("tightenMask", mask, "a", 2, 1)), unsupported),
    list(quote(kv("tightenMask", mask, 1:3, 2, 2)), "The mask has 2 present locations of 2 values each, but only 3 values are given"),
    list(quote(kv("tightenMask", mask, 1:3, 2, 2^60)), "The mask has 2 present locations of 1152921504606846976 values each"),
    # repackValues: the counts, the old mask, the new mask, the type, the values.
    list(quote(kv("repackValues", raw(0), "a", raw(0), -1, 1)), "Spatial size must be a non-negative count"),
    list(quote(kv("repackValues", raw(0), "a", raw(0), 1, NA)), "Element size must be a non-negative count"),
    list(quote(kv("repackValues", raw(8), "a", raw(0), 65, 1)), short),
    list(quote(kv("repackValues", raw(16), "a", raw(8), 65, 1)), short),
    list(quote(kv("repackValues", mask, "a", mask, 2, 1)), unsupported),
    list(quote(kv("repackValues", mask, 1L, mask, 2, 1)), "The mask has 2 present locations of 1 values each, but only 1 values are given"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  expect_error(kv("sparseToDense", mask, list(1, 2), c(2L, 1L), 1L, NULL), "Unsupported storage mode 'list'", fixed = TRUE)
})

test_that("element indices are compared as whole numbers above 2^53", {
  # 134217729 * 67108867 elements: a count above 2^53 that is no double, and
  # rounds up to one; that double is past the end. No location is present,
  # so every element reads as 0.
  d <- c(1L, 134217729L, 67108867L)
  past_end <- 134217729 * 67108867
  expect_identical(kv("sparseElements", raw(8), integer(0), d, 1L, c(1, 2^53)), c(0L, 0L))
  expect_error(kv("sparseElements", raw(8), integer(0), d, 1L, c(2^53, past_end)), "Index 2 is out of range",
               fixed = TRUE)
})

test_that("layouts that keep the spatial axes first give the view of any image, in groups of volumes", {
  # 37 volumes: two full groups and a short one; extents of 1 and odd ones.
  cases <- list(list(c(7L, 5L, 37L), 2L, list(c(2L, 1L, 3L), c(-1L, 2L, 3L), c(-2L, -1L, -3L))),
                list(c(3L, 1L, 5L, 4L, 9L), 3L, list(c(3L, 1L, 2L, 5L, 4L), c(-3L, 2L, -1L, -4L, 5L))),
                list(c(129L, 3L), 1L, list(c(-1L, 2L))),
                list(c(1L, 1L, 2L), 2L, list(c(2L, 1L, 3L))),
                list(c(4L, 3L, 2L), 3L, list(c(3L, 1L, 2L))),
                # Spatial and volume axes exchanged: the general walk.
                list(c(6L, 5L, 4L), 2L, list(c(3L, 1L, 2L))))
  for (case in cases) for (type in names(value_sets)) for (layout in case[[3]]) {
    shape <- case[[1]]
    spatial <- case[[2]]
    set.seed(prod(shape))
    view <- array(sample(rep_len(value_sets[[type]], prod(shape))), shape)
    stored <- stored_under(view, layout)
    sparse <- sparse_reference(stored, prod(shape[seq_len(spatial)]))
    expect_identical(kv("sparseToDense", sparse$mask, sparse$values, shape, spatial, layout), view,
                     label = paste(type, paste(shape, collapse = "x"), paste(layout, collapse = ",")))
  }
})

test_that("permuted and reversed spatial axes give the view of the stored image, at odd extents", {
  # The view straight from the stored dense array: aperm, then each reversed
  # axis read back to front.
  view_of <- function(stored, layout) {
    view <- aperm(stored, abs(layout))
    index <- lapply(seq_along(layout), function(a) if (layout[a] < 0) rev(seq_len(dim(view)[a])) else TRUE)
    do.call(`[`, c(list(view), index, drop = FALSE))
  }
  # Stored extents, spatial count, layouts: extents of 1, extents that are
  # not multiples of a tile's rows (8 to 32) or columns (32), 2 to 4 spatial
  # axes, 1, 2 and 17 volumes.
  cases <- list(list(c(11L, 70L, 17L), 2L, list(c(2L, 1L, 3L), c(-2L, 1L, 3L), c(2L, -1L, 3L))),
                list(c(9L, 5L, 3L, 1L), 3L, list(c(3L, -1L, 2L, 4L), c(2L, 3L, 1L, 4L), c(-3L, -2L, -1L, 4L))),
                list(c(3L, 1L, 13L, 2L), 3L, list(c(3L, 2L, 1L, 4L), c(-3L, 1L, 2L, 4L))),
                list(c(5L, 3L, 4L, 2L, 17L), 4L, list(c(4L, 2L, 1L, 3L, 5L), c(3L, -4L, 2L, -1L, -5L))),
                list(c(1L, 7L, 9L), 2L, list(c(2L, 1L, 3L))),
                list(c(65L, 8L), 2L, list(c(2L, -1L))),
                list(c(37L, 35L, 3L, 2L), 3L, list(c(2L, -1L, 3L, 4L), c(3L, 1L, -2L, 4L))))
  for (case in cases) for (type in names(value_sets)) for (layout in case[[3]]) {
    d <- case[[1]]
    spatial <- case[[2]]
    set.seed(sum(d) + nchar(type))
    stored <- array(sample(rep_len(value_sets[[type]], prod(d))), d)
    sparse <- sparse_reference(stored, prod(d[seq_len(spatial)]))
    view <- view_of(stored, layout)
    expect_identical(kv("sparseToDense", sparse$mask, sparse$values, dim(view), spatial, layout), view,
                     label = paste(type, paste(d, collapse = "x"), paste(layout, collapse = ",")))
  }
})
