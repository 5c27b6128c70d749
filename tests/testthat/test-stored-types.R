# Stored types: the value every stored element yields, in both byte orders,
# scaled and not, against stored bytes written and read back with base R.

# Values of each type over its whole range, extremes included (24 of them).
values_of <- function(type) {
  set.seed(nchar(type))
  switch(type,
    int8 = c(-128, 127, 0, -1, sample(-128:127, 20)),
    uint8 = c(0, 255, 128, 127, sample(0:255, 20)),
    int16 = c(-32768, 32767, 0, -1, sample(-32768:32767, 20)),
    uint16 = c(0, 65535, 32768, 1, sample(0:65535, 20)),
    int32 = c(-2147483647, 2147483647, 0, -1, sample(-2^31 + 1:2^20, 10), sample(2^31 - 1:2^20, 10)),
    uint32 = c(0, 4294967295, 2147483648, 2147483647, sample(0:2^20, 10) * 4096),
    int64 = c(-2^53, 2^53, 0, -1, 2^32, -2^32 - 1, 2^53 - 1, sample(-2^20:2^20, 17) * 2^30),
    float32 = c(NA, NaN, -Inf, Inf, -0, 1.5, 2^-20, -3.25e10, round(rnorm(16), 3) * 1024),
    float64 = c(NA, NaN, -Inf, Inf, -0, 1 / 3, .Machine$double.xmax, 2^-1074, rnorm(16)),
    complex64 = complex(real = c(NA, 1.5, -0, Inf, round(rnorm(20), 2)), imaginary = c(2, NaN, -2.5, 0, rnorm(20) * 0)),
    complex128 = complex(real = c(NA, 1 / 3, -0, Inf, rnorm(20)), imaginary = c(2, NaN, -1 / 7, 0, rnorm(20))))
}

types <- c("int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "float32", "float64", "complex64",
           "complex128")

test_that("every stored type decodes by its rule, in both byte orders, scaled and not, under every layout", {
  dim <- c(2L, 3L, 4L)
  layouts <- layouts_for(3)
  for (type in types) {
    view <- array(values_of(type), dim)
    for (swap in c(FALSE, TRUE)) for (scaling in list(c(1, 0), c(0.5, 10))) {
      expected <- decoded_values(stored_bytes(view, type, swap), type, 24, swap, scaling[1], scaling[2])
      for (name in names(layouts)) {
        bytes <- stored_bytes(stored_under(view, layouts[[name]]), type, swap)
        label <- sprintf("%s swap=%s scaling=%s layout=%s", type, swap, paste(scaling, collapse = ","), name)
        expect_identical(decode(bytes, type, dim, layouts[[name]], swap = swap, slope = scaling[1], intercept = scaling[2]), expected,
                         label = label)
      }
    }
  }
})

test_that("the result type follows the stored type and the scaling", {
  cases <- list(list("int8", 1, 0, "integer"), list("uint8", 1, 0.5, "double"), list("int32", 2, 0, "double"),
                list("uint32", 1, 0, "double"), list("int64", 1, 0, "double"), list("float32", 1, 0, "double"),
                list("complex64", 2, 1, "complex"), list("complex128", 1, 0, "complex"),
                list("uint16", NaN, 0, "double"), list("int16", 1, NA, "double"))
  for (case in cases) {
    type <- case[[1]]
    bytes <- stored_bytes(values_of(type)[5:8], type)
    expect_type(decode(bytes, type, 4L, slope = case[[2]], intercept = case[[3]]), case[[4]])
  }
  # A complex image is never scaled.
  z <- complex(real = 1.5, imaginary = -2)
  expect_identical(decode(stored_bytes(z, "complex64"), "complex64", 1L, slope = 2, intercept = 1), z)
})

test_that("the worked elements decode as stated", {
  expect_identical(decode(as.raw(c(0x00, 0x80)), "int16", 1L), -32768L)
  expect_identical(decode(as.raw(c(0x00, 0x80)), "int16", 1L, swap = TRUE), 128L)
  expect_identical(decode(as.raw(c(0xff, 0xff)), "uint16", 1L), 65535L)
  # Each part of a complex64 element is reversed on its own.
  z <- complex(real = 1.25, imaginary = -3)
  big <- writeBin(c(1.25, -3), raw(), size = 4, endian = "big")
  expect_identical(decode(big, "complex64", 1L, swap = TRUE), z)
  expect_false(identical(decode(rev(big), "complex64", 1L), z))
  # Bits from the least significant, or from the top with msbFirst.
  expect_identical(decode(as.raw(1), "bit", 8L), c(TRUE, rep(FALSE, 7)))
  expect_identical(decode(as.raw(1), "bit", 8L, msb_first = TRUE), c(rep(FALSE, 7), TRUE))
  # A float32 NaN with the sign bit set is NA, also scaled; a float64 quiet
  # NaN stays NaN, and R's NA stored as float64 reads back as NA.
  expect_identical(decode(as.raw(c(0x01, 0x00, 0xc0, 0xff)), "float32", 1L, slope = 2), NA_real_)
  quiet <- as.raw(c(0, 0, 0, 0, 0, 0, 0xf8, 0x7f))
  expect_identical(decode(quiet, "float64", 1L), NaN)
  expect_identical(decode(quiet, "float64", 1L, slope = 2), NaN)
  expect_identical(le_bytes(decode(quiet, "float64", 1L)), quiet)
  expect_identical(decode(le_bytes(NA_real_), "float64", 1L), NA_real_)
  # 64-bit integers up to 2^53 in magnitude; beyond that refused.
  expect_identical(decode(stored_bytes(2^53, "int64"), "int64", 1L), 9007199254740992)
  beyond <- list(as.raw(c(1, 0, 0, 0, 0, 0, 0x20, 0)), as.raw(c(0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xdf, 0xff)))
  for (bytes in beyond)
    expect_error(decode(bytes, "int64", 1L, slope = 2),
                 "A stored 64-bit integer exceeds 2^53, and cannot be represented exactly as a double", fixed = TRUE)
  # The int32 pattern of NA has no R integer; scaled it is a number.
  minimum <- le_bytes(NA_integer_)
  expect_error(decode(minimum, "int32", 1L),
               "The stored value -2147483648 cannot be represented as an R integer; read the image as packed instead",
               fixed = TRUE)
  # Found wherever it lies in a run that is decoded several elements at a time.
  for (at in 1:11) {
    values <- seq_len(11)
    values[at] <- NA_integer_
    expect_error(decode(le_bytes(values), "int32", 11L), "cannot be represented as an R integer",
                 label = at)
    stored <- lapply(seq_len(11), function(k) if (k == at) beyond[[1]] else stored_bytes(k, "int64"))
    expect_error(decode(do.call(c, stored), "int64", 11L), "exceeds 2^53", fixed = TRUE, label = at)
  }
  expect_identical(decode(minimum, "int32", 1L, intercept = 0.5), -2147483647.5)
  expect_identical(decode(minimum, "int32", 1L, slope = 2), -4294967296)
  # A NaN slope scales every element to NaN.
  expect_identical(decode(stored_bytes(c(1, -5, 7), "int16"), "int16", 3L, slope = NaN), rep(NaN, 3))
})

test_that("a refusal comes at the first offending element, before the reader is asked for more", {
  calls <- character()
  source <- over_bytes(le_bytes(c(5L, NA_integer_, 7L, 8L)))
  reader <- function(n) { calls <<- c(calls, paste("read", n)); source$reader(n) }
  skipper <- function(n) { calls <<- c(calls, paste("skip", n)); source$skipper(n) }
  # Volume 0 is read first and holds the refused value; volume 1 is never read.
  expect_error(kv("decodeImage", reader, skipper, "int32", FALSE, 1, 0, c(2L, 2L), NULL, 1L, "dense", c(1, 0),
                  NULL, FALSE), "cannot be represented as an R integer")
  expect_identical(calls, "read 8")
})

test_that("type names are matched exactly", {
  for (name in c("Int8", "int8 ", "", "uint64", "NA"))
    expect_error(decode(raw(1), name, 1L), sprintf("Unknown stored data type \"%s\"", name), fixed = TRUE)
  expect_error(decode(raw(1), NA_character_, 1L), "Unknown stored data type \"NA\"", fixed = TRUE)
  expect_type(decode(raw(1), "bit", 1L), "logical")
  expect_type(decode(raw(16), "complex128", 1L), "complex")
})

test_that("swapBytes reverses whole groups and leaves the rest", {
  bytes <- as.raw(1:6)
  cases <- list(list(2L, c(2, 1, 4, 3, 6, 5)), list(3L, c(3, 2, 1, 6, 5, 4)), list(6L, 6:1),
                list(1L, 1:6), list(0L, 1:6), list(-4L, 1:6),
                # Bytes that do not fill a group stay as they are.
                list(4L, c(4, 3, 2, 1, 5, 6)), list(7L, 1:6), list(.Machine$integer.max, 1:6))
  for (case in cases) expect_identical(kv("swapBytes", bytes, case[[1]]), as.raw(case[[2]]), label = case[[1]])
  expect_identical(kv("swapBytes", raw(0), 2L), raw(0))
  # Groups of 8 and 16 bytes against readBin and writeBin.
  x <- c(1.5, -2, 1e300)
  expect_identical(kv("swapBytes", le_bytes(x), 8L), writeBin(x, raw(), endian = "big"))
  z <- complex(real = 1:2, imaginary = 3:4)
  expect_identical(kv("swapBytes", le_bytes(z), 16L), rev(le_bytes(rev(z))))
  # A new vector with the attributes of the old; the old is untouched.
  named <- structure(as.raw(1:4), names = letters[1:4])
  expect_identical(kv("swapBytes", named, 2L), structure(as.raw(c(2, 1, 4, 3)), names = letters[1:4]))
  expect_identical(named, structure(as.raw(1:4), names = letters[1:4]))
  # Other atomic vectors are converted to raw first.
  expect_identical(kv("swapBytes", c(1, 2), 2L), as.raw(c(2, 1)))
  expect_error(kv("swapBytes", "a", 2L), "Not compatible with requested type: [type=character; target=raw].",
               fixed = TRUE)
  expect_error(kv("swapBytes", raw(2), 1:2), "Expecting a single value: [extent=2].", fixed = TRUE)
})
