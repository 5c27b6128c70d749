# decodeImage with mode "sparse": stored bytes straight into a location mask
# and the values of the present locations, checked against plain-R decoding
# (writeBin/readBin, the scaling, which(x != 0) logic, packBits).

# decodeImage in mode "sparse" over the bytes (or another source), with or
# without a mask.
decode_sparse <- function(bytes, type, dim, spatial, volumes = NULL, mask = NULL, layout = NULL, swap = FALSE,
                          slope = 1, intercept = 0, source = over_bytes(bytes)) {
  kv("decodeImage", source$reader, source$skipper, type, swap, slope, intercept, dim, layout, spatial, "sparse",
     volumes, mask, FALSE)
}

# The expected result from the decoded view array: volumes picked in request
# order, presence from the mask (view order) or from the picked values, the
# bits and the values in the storage order of one volume.
expected_sparse <- function(view, spatial, volumes, mask = NULL, layout = NULL) {
  d <- dim(view)
  m <- prod(d[seq_len(spatial)])
  picked <- matrix(view, m)[, volumes + 1, drop = FALSE]
  volume_layout <- if (is.null(layout)) integer(0) else layout[seq_len(spatial)]
  to_view <- stored_under(array(seq_len(m), d[seq_len(spatial)]), volume_layout)
  if (is.null(mask)) {
    present_view <- rowSums(is_present(picked)) > 0
    picked[!is_present(picked)] <- 0
  } else {
    logical_mask <- as.logical(mask)[seq_len(m)]
    present_view <- is.na(logical_mask) | logical_mask
  }
  present <- present_view[to_view]
  values <- t(picked[to_view[present], , drop = FALSE])
  storage.mode(values) <- storage.mode(view)
  list(mask = mask_of(present), values = values)
}

test_that("the worked example: int16 volumes c(1, 0) without a mask", {
  bytes <- stored_bytes(c(0, 5, 0, 7, 0, 0, 3, 0), "int16")
  source <- over_bytes(bytes)
  result <- decode_sparse(bytes, "int16", c(4L, 2L), 1L, c(1, 0), source = source)
  expect_identical(result, list(mask = as.raw(c(0x0E, rep(0, 7))), values = matrix(c(0L, 5L, 3L, 0L, 0L, 7L), 2)))
  expect_identical(source$calls(), c("read 8", "read 8"))
  expect_null(attributes(result$mask))
  expect_identical(names(attributes(result$values)), "dim")
})

# Stored values per type, with zeros in the same locations of every volume
# and elsewhere; the table's extras are the values its zero rules are about.
stored_cases <- list(
  int8 = c(-128, 127, 2, -5), uint8 = c(255, 1, 2, 9), int16 = c(-32768, 32767, 2, -7),
  uint16 = c(65535, 1, 2, 300), int32 = c(-2147483647, 2147483647, 2, -9), uint32 = c(4294967295, 2^31, 2, 1),
  int64 = c(-2^53, 2^53, 2, -2^40), float32 = c(NaN, -0, 2, 1.1), float64 = c(NA, NaN, -0, 2, 1e300),
  complex64 = complex(real = c(0, NaN, 2, 1.1), imaginary = c(-0, 0, 0, 3)),
  complex128 = complex(real = c(0, 0, NA, -0), imaginary = c(NaN, 1, 0, -0)))

image_values <- function(type, d, spatial) {
  set.seed(nchar(type) * 7 + prod(d))
  m <- prod(d[seq_len(spatial)])
  extras <- stored_cases[[type]]
  zero <- if (is.complex(extras)) 0i else 0
  x <- sample(c(extras, zero, zero), prod(d), replace = TRUE)
  # A third of the locations hold zero in every volume.
  x[rep(seq_len(m) %% 3 == 0, length.out = prod(d))] <- zero
  x
}

test_that("every stored type decodes sparse, swapped or not, scaled or not, with and without a mask", {
  d <- c(4L, 3L, 2L, 3L)
  spatial <- 3L
  layouts <- list(NULL, c(-2L, 3L, -1L, 4L))
  scalings <- list(c(1, 0), c(2, -4))
  mask_view <- rep_len(c(TRUE, NA, FALSE, FALSE, TRUE), 24)
  for (type in names(stored_cases)) for (layout in layouts) for (big in c(FALSE, TRUE)) for (scaling in scalings) {
    x <- image_values(type, d, spatial)
    view <- array(decoded_values(stored_bytes(x, type), type, length(x), slope = scaling[1], intercept = scaling[2]), d)
    stored <- stored_under(array(x, d), if (is.null(layout)) integer(0) else layout)
    bytes <- stored_bytes(stored, type, big)
    for (volumes in list(NULL, c(2, 0, 2))) for (mask in list(NULL, mask_view)) {
      label <- paste(type, deparse(layout), big, scaling[2], deparse(volumes), is.null(mask))
      picked <- if (is.null(volumes)) 0:2 else volumes
      expect_identical(decode_sparse(bytes, type, d, spatial, volumes, mask, layout, big, scaling[1], scaling[2]),
                       expected_sparse(view, spatial, picked, mask, layout), label = label)
    }
  }
})

test_that("a stored 0 under an intercept is present, a scaled 0 is not", {
  bytes <- stored_bytes(c(0, 2, 0, 2, 2, 2), "uint8")
  result <- decode_sparse(bytes, "uint8", c(3L, 2L), 1L, slope = 2, intercept = -4)
  expect_identical(result, list(mask = mask_of(c(TRUE, FALSE, TRUE)), values = matrix(c(-4, 0, -4, 0), 2)))
  all_present <- decode_sparse(raw(3), "uint8", 3L, 1L, intercept = 5)
  expect_identical(all_present, list(mask = mask_of(rep(TRUE, 3)), values = matrix(5, 1, 3)))
})

test_that("every stored NaN bit pattern and subnormal marks its location present, a zero of either sign does not", {
  x <- double_patterns$values
  present <- double_patterns$present
  n <- length(x)
  for (values in list(x, complex(real = x, imaginary = 0), complex(real = 0, imaginary = x))) {
    type <- if (is.complex(values)) "complex128" else "float64"
    result <- decode_sparse(stored_bytes(values, type), type, c(n, 1L), 1L)
    expect_identical(result$mask, mask_of(present), label = type)
    expect_identical(bits_of(result$values), bits_of(values[present]), label = type)
  }
})

test_that("the dense decoding and denseToSparse of it agree with decoding straight to sparse", {
  d <- c(5L, 4L, 3L, 4L)
  set.seed(14)
  x <- array(sample(c(0L, 0L, 0L, -3L, 17L), prod(d), replace = TRUE), d)
  x[2:3, , , ] <- 0L
  bytes <- stored_bytes(x, "int16")
  dense <- kv("decodeImage", over_bytes(bytes)$reader, function(n) NULL, "int16", FALSE, 0.5, -1, d, NULL, 3L,
              "dense", NULL, NULL, FALSE)
  reference <- kv("denseToSparse", array(dense, d), 3L)
  result <- decode_sparse(bytes, "int16", d, 3L, slope = 0.5, intercept = -1)
  expect_identical(result$mask, reference$mask)
  expect_identical(as.vector(result$values), reference$values)
  expect_identical(dim(result$values), c(4L, as.integer(reference$count)))
})

test_that("masks of every coercible type, NA kept, only the first n elements used", {
  bytes <- stored_bytes(1:8, "uint8")
  expected_for <- function(present) {
    list(mask = mask_of(present), values = matrix(c(1:4, 5:8)[rep(which(present), each = 2) + c(0, 4)], 2))
  }
  cases <- list(list(c(TRUE, NA, FALSE, FALSE), c(TRUE, TRUE, FALSE, FALSE)),
                list(c(0L, 3L, NA, -1L), c(FALSE, TRUE, TRUE, TRUE)),
                list(c(0, NaN, 0.5, -0), c(FALSE, TRUE, TRUE, FALSE)),
                list(as.raw(c(0, 1, 0, 255)), c(FALSE, TRUE, FALSE, TRUE)),
                list(c(0i, 1i, 0i, 0i), c(FALSE, TRUE, FALSE, FALSE)),
                list(c(TRUE, FALSE, FALSE, TRUE, TRUE, TRUE), c(TRUE, FALSE, FALSE, TRUE)),
                list(array(c(FALSE, TRUE, TRUE, FALSE), c(2, 2)), c(FALSE, TRUE, TRUE, FALSE)))
  for (case in cases)
    expect_identical(decode_sparse(bytes, "uint8", c(4L, 2L), 1L, mask = case[[1]]), expected_for(case[[2]]),
                     label = deparse(case[[1]]))
})

test_that("masks of no vector type, or shorter than a volume, are refused before anything is read", {
  cases <- list(list(list(TRUE), "Not compatible with requested type: [type=list; target=logical]."),
                list("a", "Not compatible with requested type: [type=character; target=logical]."),
                list(sum, "Not compatible with requested type: [type=builtin; target=logical]."),
                list(c(TRUE, FALSE, TRUE), "The mask has 3 elements, fewer than the 4 locations of one volume"),
                list(logical(0), "The mask has 0 elements, fewer than the 4 locations of one volume"))
  for (case in cases) {
    source <- over_bytes(raw(8))
    expect_error(decode_sparse(NULL, "int16", c(4L, 1L), 1L, mask = case[[1]], source = source), case[[2]],
                 fixed = TRUE)
    expect_identical(source$calls(), character())
  }
})

test_that("each distinct volume is read once, in ascending order, gaps skipped once", {
  d <- c(3L, 2L, 5L)
  x <- array(c(0, 1, 0, 2, 0, 0) + rep(0:4, each = 6) * 10, d)
  bytes <- stored_bytes(x, "float32")
  cases <- list(list(c(2, 0, 2), c("read 24", "skip 24", "read 24")),
                list(c(4, 4), c("skip 96", "read 24")),
                list(c(3, 1), c("skip 24", "read 24", "skip 24", "read 24")),
                list(numeric(0), character()))
  for (mask in list(NULL, rep(TRUE, 6))) for (case in cases) {
    source <- over_bytes(bytes)
    result <- decode_sparse(bytes, "float32", d, 2L, case[[1]], mask, source = source)
    expect_identical(source$calls(), case[[2]], label = deparse(case[[1]]))
    expect_identical(result, expected_sparse(x, 2L, case[[1]], mask), label = deparse(case[[1]]))
  }
  # A location present only through one volume reads 0 in the others.
  result <- decode_sparse(bytes, "float32", d, 2L, c(0, 1))
  expect_identical(result$values[, 1], c(0, 10))
  # Without a mask and no volumes, nothing is present.
  expect_identical(decode_sparse(bytes, "float32", d, 2L, numeric(0)), list(mask = raw(8), values = matrix(0, 0, 0)))
})

test_that("int32 and int64 values without an R value are refused only where they are read as present", {
  message32 <- "The stored value -2147483648 cannot be represented as an R integer; read the image as packed instead"
  message64 <- "A stored 64-bit integer exceeds 2^53, and cannot be represented exactly as a double"
  cases <- list(list("int32", c(1, -2^31, 0, 3), message32), list("int64", c(1, 2^53 + 2, 0, 3), message64),
                list("int64", c(1, -2^60, 0, 3), message64))
  for (case in cases) {
    bytes <- stored_bytes(case[[2]], case[[1]])
    expect_identical(decode_sparse(bytes, case[[1]], 4L, 1L, mask = c(TRUE, FALSE, FALSE, TRUE))$values,
                     matrix(if (case[[1]] == "int32") c(1L, 3L) else c(1, 3), 1))
    for (mask in list(NULL, c(FALSE, TRUE, FALSE, FALSE)))
      expect_error(decode_sparse(bytes, case[[1]], 4L, 1L, mask = mask), case[[3]], fixed = TRUE)
  }
  # Scaled int32 reads -2147483648 as an ordinary number.
  expect_identical(decode_sparse(stored_bytes(c(-2^31, 0), "int32"), "int32", 2L, 1L, slope = 1, intercept = 0.5)$values,
                   matrix(c(-2^31 + 0.5, 0.5), 1))
})

test_that("a reversed axis maps the mask from view order to storage order", {
  result <- decode_sparse(stored_bytes(c(7, 8, 9), "uint8"), "uint8", 3L, 1L, mask = c(TRUE, FALSE, FALSE),
                          layout = -1L)
  expect_identical(result, list(mask = as.raw(c(4, rep(0, 7))), values = matrix(9L, 1)))
})

test_that("empty requests and volumes without locations read nothing", {
  for (mask in list(NULL, c(TRUE, FALSE))) {
    source <- over_bytes(raw(8))
    result <- decode_sparse(NULL, "int16", c(2L, 2L), 1L, numeric(0), mask, source = source)
    expect_identical(result, list(mask = mask_of(c(!is.null(mask), FALSE)), values = matrix(0L, 0, length(mask) / 2)))
    expect_identical(source$calls(), character())
  }
  for (mask in list(NULL, logical(0))) {
    source <- over_bytes(raw(0))
    result <- decode_sparse(NULL, "float64", c(0L, 3L), 1L, c(0, 2), mask, source = source)
    expect_identical(result, list(mask = raw(0), values = matrix(0, 2, 0)))
    expect_identical(source$calls(), character())
  }
})

test_that("volumes longer than one reader call are read in chunks without losing an element", {
  # complex128: 4,194,304 elements per call; one more makes a second call.
  n <- 4194305
  hot <- c(1, 64, 4194304, 4194305)
  bytes <- raw(16 * n)
  for (k in hot) bytes[(k - 1) * 16 + 7:8] <- as.raw(c(0xF0, 0x3F))  # real part 1
  # The reader hands out pieces cut beforehand, so that a read does little
  # R work of its own (the call is also run under gctorture).
  first_call <- 16 * 4194304
  pieces <- list(bytes[seq_len(first_call)], bytes[first_call + seq_len(16)])
  reader_calls <- character()
  reader <- function(count) {
    reader_calls <<- c(reader_calls, paste("read", count))
    pieces[[length(reader_calls)]]
  }
  result <- kv("decodeImage", reader, function(count) NULL, "complex128", FALSE, 1, 0, as.integer(n), NULL, 1L,
               "sparse", NULL, NULL, FALSE)
  expect_identical(reader_calls, c("read 67108864", "read 16"))
  present <- logical(n)
  present[hot] <- TRUE
  expect_identical(result$mask, mask_of(present))
  expect_identical(result$values, matrix(complex(real = rep(1, 4), imaginary = 0), 1))
  reader_calls <- character()
  mask <- logical(n)
  mask[c(2, 4194304, 4194305)] <- TRUE
  result <- kv("decodeImage", reader, function(count) NULL, "complex128", FALSE, 1, 0, as.integer(n), NULL, 1L,
               "sparse", NULL, mask, FALSE)
  expect_identical(result$values, matrix(complex(real = c(0, 1, 1), imaginary = 0), 1))
})

test_that("many non-zero values without a mask come back in order across the collected blocks", {
  d <- c(1100000L, 2L, 3L)
  set.seed(15)
  x <- array(sample(c(0L, 0L, 1:255), prod(d), replace = TRUE), d)
  x[1:1000, , ] <- 0L
  bytes <- stored_bytes(x, "uint8")
  expect_identical(decode_sparse(bytes, "uint8", d, 1L, c(5, 0, 5, 2)), expected_sparse(x, 1L, c(5, 0, 5, 2)))
})
