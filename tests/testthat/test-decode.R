# decodeImage: its checks in order, whole images and selected volumes under
# layouts, bit images, images kept packed, and volume numbers that name no
# volume.

# The volumes of a view array (its first `spatial` axes are one volume),
# picked in request order.
volumes_of <- function(view, spatial, volumes) {
  m <- prod(dim(view)[seq_len(spatial)])
  as.vector(matrix(view, m)[, volumes + 1])
}

test_that("the worked example: a transposed int16 image, plain, scaled and swapped", {
  bytes <- as.raw(c(1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0))
  expect_identical(decode(bytes, "int16", c(2L, 3L), c(2L, 1L)), c(1L, 4L, 2L, 5L, 3L, 6L))
  expect_identical(decode(bytes, "int16", c(2L, 3L), c(2L, 1L), slope = 2, intercept = 1), c(3, 9, 5, 11, 7, 13))
  expect_identical(decode(bytes, "int16", c(2L, 3L), c(2L, 1L), swap = TRUE), c(256L, 1024L, 512L, 1280L, 768L, 1536L))
  # Without attributes: the caller sets "dim".
  expect_null(attributes(decode(bytes, "int16", c(2L, 3L))))
})

test_that("selected volumes come in request order under separable layouts", {
  dim <- c(3L, 4L, 2L, 3L)
  view <- array(seq_len(72) * 3 - 100, dim)
  layouts <- list(NULL, c(2L, 1L, 3L, 4L), c(-1L, 2L, 3L, 4L), c(-2L, -1L, 3L, 4L), 1:4)
  selections <- list(c(4, 0, 4, 2), 5, c(1.9, 0.2), numeric(0), 0:5)
  for (layout in layouts) {
    stored <- stored_under(view, if (is.null(layout)) integer(0) else layout)
    for (volumes in selections) {
      label <- paste(deparse(layout), deparse(volumes))
      for (type in c("int16", "float64")) {
        bytes <- stored_bytes(stored, type, swap = TRUE)
        expected <- volumes_of(view, 2, trunc(volumes))
        if (type == "int16") expected <- as.integer(expected)
        expect_identical(decode(bytes, type, dim, layout, 2L, volumes = volumes, swap = TRUE), expected, label = label)
      }
      bytes <- stored_bytes(stored, "float32")
      expect_identical(decode(bytes, "float32", dim, layout, 2L, volumes = volumes, slope = 0.5, intercept = 10),
                       volumes_of(view, 2, trunc(volumes)) * 0.5 + 10, label = label)
    }
  }
})

test_that("the spatial count decides what a volume is", {
  dim <- c(4L, 5L, 6L)
  view <- array(seq_len(120), dim)
  # Layout (2, 1, 3) with two spatial axes: volumes of 20 elements.
  bytes <- stored_bytes(stored_under(view, c(2L, 1L, 3L)), "int32")
  expect_identical(decode(bytes, "int32", dim, c(2L, 1L, 3L), 2L, volumes = c(5, 0)), as.vector(view[, , c(6, 1)]))
  # Three spatial axes: the one volume is the image.
  bytes <- stored_bytes(stored_under(view, c(3L, -1L, 2L)), "int32")
  expect_identical(decode(bytes, "int32", dim, c(3L, -1L, 2L), 3L, volumes = 0), as.vector(view))
  # No spatial axis: every element is a volume.
  bytes <- stored_bytes(view, "int32")
  expect_identical(decode(bytes, "int32", dim, NULL, 0L, volumes = c(5, 0, 119)), c(6L, 1L, 120L))
  expect_identical(decode(bytes, "int32", dim, 1:3, 0L, volumes = 7), 8L)
  # An image without axes has one element and no spatial axis.
  expect_identical(decode(stored_bytes(-7, "int32"), "int32", integer(0), NULL, 0L), -7L)
  expect_identical(decode(stored_bytes(-7, "int32"), "int32", integer(0), NULL, 0L, volumes = 0), -7L)
})

test_that("layouts that do not keep volumes apart decode only whole", {
  dim <- c(4L, 5L, 6L)
  view <- array(seq_len(120), dim)
  message <- "Volumes can only be read separately from data stored a volume at a time"
  for (layout in list(c(1L, 3L, 2L), c(1L, 2L, -3L))) {
    bytes <- stored_bytes(stored_under(view, layout), "int32")
    expect_identical(decode(bytes, "int32", dim, layout, 2L), as.vector(view))
    source <- over_bytes(bytes)
    expect_error(decode(bytes, "int32", dim, layout, 2L, volumes = 0, source = source), message, fixed = TRUE)
    expect_error(decode(bytes, "int32", dim, layout, 2L, mode = "sparse"), message, fixed = TRUE)
    expect_identical(source$calls(), character())
  }
})

test_that("bit images decode densely, whole or by volume, in both bit orders", {
  dim <- c(3L, 5L, 2L)
  set.seed(3)
  view <- array(sample(c(TRUE, FALSE), 30, replace = TRUE), dim)
  layouts <- layouts_for(3)
  for (name in names(layouts)) for (msb_first in c(FALSE, TRUE)) {
    bytes <- stored_bytes(stored_under(view, layouts[[name]]), "bit", msb_first = msb_first)
    label <- paste(name, msb_first)
    expect_identical(decode(bytes, "bit", dim, layouts[[name]], msb_first = msb_first), as.vector(view), label = label)
    if (name %in% c("empty", "null", "identity")) {
      # A repeated volume is decoded again for each request.
      expect_identical(decode(bytes, "bit", dim, layouts[[name]], 1L, volumes = c(9, 0, 9), msb_first = msb_first),
                       volumes_of(view, 1, c(9, 0, 9)), label = label)
    }
  }
  # Ten elements in two bytes; with msbFirst the first element is the top bit.
  expect_identical(decode(as.raw(c(0x80, 0x01)), "bit", 10L, msb_first = TRUE), c(TRUE, rep(FALSE, 8), FALSE))
  expect_identical(decode(as.raw(c(0x80, 0x01)), "bit", 10L), c(rep(FALSE, 7), TRUE, TRUE, FALSE))
  for (mode in c("packed", "sparse", "Dense"))
    expect_error(decode(raw(2), "bit", 10L, mode = mode), "Bit data can only be read densely", fixed = TRUE)
})

test_that("packed images keep the stored bytes, little-endian, in storage order", {
  dim <- c(2L, 3L, 4L)
  set.seed(4)
  cases <- list(int8 = list(1, sample(-128:127, 24)), uint8 = list(1, sample(0:255, 24)),
                int16 = list(2, sample(-32768:32767, 24)), uint16 = list(2, sample(0:65535, 24)),
                int32 = list(4, c(NA, sample(-1e9:1e9, 23))), float32 = list(4, c(NaN, -0, Inf, rnorm(21))))
  for (type in names(cases)) {
    width <- cases[[type]][[1]]
    for (layout in list(NULL, c(3L, -1L, 2L), c(-2L, 1L, 3L))) {
      stored <- stored_under(array(cases[[type]][[2]], dim), if (is.null(layout)) integer(0) else layout)
      little <- stored_bytes(stored, type)
      label <- paste(type, deparse(layout))
      for (swap in c(FALSE, TRUE)) {
        bytes <- stored_bytes(stored, type, swap)
        # Scaling stays with the caller; NaN and the int32 NA pattern stay as stored.
        expect_identical(decode(bytes, type, dim, layout, mode = "packed", swap = swap, slope = 2), little, label = label)
        if (!is.null(layout) && layout[3] != 3L) next
        b <- 6 * width
        slots <- lapply(c(3, 0, 3), function(v) little[v * b + seq_len(b)])
        expect_identical(decode(bytes, type, dim, layout, 2L, mode = "packed", volumes = c(3, 0, 3), swap = swap),
                         do.call(c, slots), label = label)
      }
    }
  }
  for (type in c("uint32", "int64", "float64", "complex64", "complex128"))
    expect_error(decode(raw(8), type, 1L, mode = "packed"),
                 sprintf("Data of type %s cannot be kept packed; read them densely instead", type), fixed = TRUE)
})

test_that("a packed image read in one call is a plain raw vector, whatever the reader returned", {
  kept <- as.raw(1:6)
  readers <- list(plain = function(n) kept, named = function(n) setNames(kept, letters[1:6]),
                  matrix = function(n) matrix(kept, 2), integer = function(n) 1:6,
                  own_attribute = function(n) structure(kept, origin = "scanner"), s4_bit = function(n) asS4(kept),
                  object_bit = function(n) object_bit(kept))
  for (name in names(readers)) {
    result <- kv("decodeImage", readers[[name]], function(n) NULL, "int16", FALSE, 1, 0, c(3L, 1L), NULL, 2L, "packed",
                 NULL, NULL, FALSE)
    expect_identical(result, as.raw(1:6), label = name)
  }
  expect_identical(kept, as.raw(1:6))
  expect_error(kv("decodeImage", function(n) kept[1:4], function(n) NULL, "int16", FALSE, 1, 0, 3L, NULL, 1L, "packed",
                  NULL, NULL, FALSE), "Unexpected end of data: 6 bytes were wanted but only 4 were available", fixed = TRUE)
})

test_that("modes other than packed and sparse read densely", {
  bytes <- stored_bytes(1:6, "uint8")
  for (mode in c("dense", "Dense", "whatever", NA_character_))
    expect_identical(decode(bytes, "uint8", c(2L, 3L), mode = mode), 1:6, label = mode)
  expect_identical(decode(bytes, "uint8", c(2L, 3L), spatial = 1L, mode = "Packed", volumes = 2), 5:6)
})

test_that("sparse requests go through the checks that come before reading", {
  source <- over_bytes(raw(12))
  expect_error(decode(NULL, "int16", c(2L, 3L), NULL, 1L, mode = "sparse", volumes = 7, source = source),
               "Entry 1 of volumes names no volume", fixed = TRUE)
  expect_identical(source$calls(), character())
})

test_that("arguments are checked in order, before anything is read", {
  cases <- list(
    list(list(type = "int12", dim = c(2L, NA)), "Unknown stored data type \"int12\""),
    list(list(dim = c(2L, NA), layout = 5L), "Dimensions must not be missing or negative"),
    list(list(dim = c(2L, -3L)), "Dimensions must not be missing or negative"),
    list(list(layout = c(1L, 1L), spatial = 3L), "Layout must name each storage axis exactly once"),
    list(list(layout = c(2L, 1L, 3L)), "Layout must have one entry per dimension (2)"),
    list(list(layout = "a"), "Not compatible with requested type: [type=character; target=integer]."),
    list(list(spatial = 3L, layout = c(2L, 1L), volumes = 0), "The number of spatial dimensions is out of range"),
    list(list(spatial = -1L), "The number of spatial dimensions is out of range"),
    list(list(spatial = NA_integer_), "The number of spatial dimensions is out of range"),
    list(list(spatial = 1L, layout = c(2L, 1L), volumes = "a"),
         "Volumes can only be read separately from data stored a volume at a time"),
    list(list(spatial = 1L, volumes = "a", type = "bit", mode = "packed"),
         "Not compatible with requested type: [type=character; target=double]."),
    list(list(spatial = 1L, volumes = list(1), type = "bit"),
         "Not compatible with requested type: [type=list; target=double]."),
    list(list(spatial = 1L, volumes = 3, type = "bit", mode = "packed"),
         "Entry 1 of volumes names no volume: volume numbers run from 0 to 2"),
    list(list(type = "bit", mode = "packed", volumes = NULL), "Bit data can only be read densely"),
    list(list(type = "float64", mode = "packed"), "Data of type float64 cannot be kept packed; read them densely instead"),
    list(list(spatial = 1L, layout = c(2L, 1L), mode = "sparse"),
         "Volumes can only be read separately from data stored a volume at a time"))
  defaults <- list(type = "int16", dim = c(2L, 3L), layout = NULL, spatial = 2L, mode = "dense", volumes = NULL)
  for (case in cases) {
    arguments <- modifyList(defaults, case[[1]], keep.null = TRUE)
    source <- over_bytes(raw(48))
    expect_error(do.call(decode, c(list(NULL), arguments, list(source = source))), case[[2]], fixed = TRUE,
                 label = case[[2]])
    expect_identical(source$calls(), character(), label = case[[2]])
  }
})

test_that("volume numbers that name no volume are refused before anything is read", {
  cases <- list(list(c(0, NaN), 2), list(-1, 1), list(c(1, 2, 3), 3), list(c(0, Inf), 2), list(1e300, 1),
                list(c(0, 1, 2, NA), 4), list(-Inf, 1))
  for (mode in c("dense", "packed")) for (type in c("int16", "bit")) for (case in cases) {
    if (type == "bit" && mode == "packed") next
    source <- over_bytes(raw(12))
    expect_error(decode(NULL, type, c(2L, 3L), NULL, 1L, mode, case[[1]], source = source),
                 sprintf("Entry %d of volumes names no volume: volume numbers run from 0 to 2", case[[2]]), fixed = TRUE)
    expect_identical(source$calls(), character())
  }
  # Numbers just above -1 truncate to volume 0.
  expect_identical(decode(stored_bytes(1:6, "int16"), "int16", c(2L, 3L), NULL, 1L, volumes = -0.5), 1:2)
  # Without volumes nothing can be selected; volumes of no element read nothing.
  expect_error(decode(raw(0), "int16", c(2L, 0L), NULL, 1L, volumes = 0),
               "Entry 1 of volumes names no volume: the image has no volumes", fixed = TRUE)
  expect_identical(decode(raw(0), "int16", c(0L, 3L), NULL, 1L, volumes = c(2, 0)), integer(0))
  expect_identical(decode(raw(0), "int16", c(0L, 3L), NULL, 1L, mode = "packed", volumes = 2), raw(0))
})

test_that("byte counts and results that cannot be counted are refused before reading", {
  source <- over_bytes(raw(0))
  # 2^60 stored bytes: no skip count beyond 2^53 ever reaches the skipper.
  expect_error(decode(NULL, "uint8", c(1073741824L, 1073741824L), NULL, 1L, volumes = 1073741823, source = source),
               "The stored image is too large", fixed = TRUE)
  # 5 x 2^50 elements do not fit an R vector.
  expect_error(decode(NULL, "int8", c(33554432L, 33554432L, 4L), NULL, 2L, volumes = c(0, 0, 0, 1, 1), source = source),
               "longer than R vectors can be", fixed = TRUE)
  expect_identical(source$calls(), character())
})

test_that("an image with an empty extent decodes to an empty vector", {
  for (type in c("int8", "int32", "float32", "complex64"))
    expect_length(decode(NULL, type, c(3L, 0L, 2L), c(3L, 1L, 2L), source = over_bytes(raw(0))), 0)
})

test_that("chunks large enough for several threads decode as on one", {
  # Over half a million elements: the chunk is converted in parts, each
  # from its own position of the walk.
  dim <- c(513L, 311L, 5L)
  set.seed(21)
  view <- array(sample(-32768:32767, prod(dim), replace = TRUE), dim)
  for (layout in list(NULL, c(2L, 1L, 3L), c(-3L, 1L, -2L))) {
    bytes <- stored_bytes(stored_under(view, if (is.null(layout)) integer(0) else layout), "int16")
    label <- paste(layout, collapse = ",")
    expect_identical(decode(bytes, "int16", dim, layout), as.vector(view), label = label)
    expect_identical(decode(bytes, "int16", dim, layout, slope = 0.5, intercept = 10), as.vector(view) * 0.5 + 10,
                     label = label)
    if (!identical(layout, c(-3L, 1L, -2L)))
      expect_identical(decode(bytes, "int16", dim, layout, spatial = 2L, volumes = c(4, 0, 4)),
                       volumes_of(view, 2L, c(4, 0, 4)), label = label)
  }
  # A refused element in the last part fails the call.
  values <- c(seq_len(prod(dim) - 1), NA_integer_)
  expect_error(decode(stored_bytes(values, "int32"), "int32", dim),
               "cannot be represented as an R integer")
})
