# encodeImage: stored bytes against base R's writeBin and packBits, round
# trips through decodeImage under layouts, the values each type refuses, and
# the order of the checks.

enc <- function(data, type, dim = length(data), layout = NULL, swap = FALSE, slope = 1, intercept = 0,
                msb_first = FALSE) {
  kv("encodeImage", data, type, swap, slope, intercept, dim, layout, msb_first)
}

# What base R writes for values x in storage order: the quotient rounded by
# round() (halves to even) for the integer types, the quotient itself for
# the real types, the two parts of each value for the complex types.
base_bytes <- function(x, type, swap = FALSE, slope = 1, intercept = 0) {
  q <- if (is.complex(x)) x else (x - intercept) / slope
  stored_bytes(if (type %in% integer_types) round(q) else q, type, swap)
}

# 24 stored values s that each type holds, its extremes among them, and the
# values x that store as s under a scaling: x = s * slope + intercept, so
# that (x - intercept) / slope gives s back exactly.
stored_values <- function(type) {
  set.seed(nchar(type) + 100)
  switch(type,
    int8 = c(-128, 127, 0, -1, sample(-128:127, 20)),
    uint8 = c(0, 255, 128, 1, sample(0:255, 20)),
    int16 = c(-32768, 32767, 0, -1, sample(-32768:32767, 20)),
    uint16 = c(0, 65535, 32768, 1, sample(0:65535, 20)),
    int32 = c(-2147483647, 2147483647, 0, -1, sample(-2^31 + 1:2^20, 10), sample(2^31 - 1:2^20, 10)),
    uint32 = c(0, 4294967295, 2147483648, 1, sample(0:2^20, 20) * 4096),
    int64 = c(-2^53, 2^53, 0, -1, 2^32, -2^32 - 1, 2^53 - 1, sample(-2^20:2^20, 17) * 2^30),
    float32 = c(NA, -Inf, Inf, 0, 1.5, 2^-20, -3.25 * 2^30, 2^100, round(rnorm(16) * 1024) / 64),
    float64 = c(NA, -Inf, Inf, 0, 2^-1000, 2^1000, -1.75, 1e300, round(rnorm(16) * 2^20) / 2^10),
    complex64 = complex(real = c(1.5, -0, Inf, NaN, round(rnorm(20) * 64) / 8), imaginary = c(2, -2.5, 0, 1, rnorm(20) * 0)),
    complex128 = complex(real = c(NA, 1 / 3, -0, Inf, rnorm(20)), imaginary = c(2, NaN, -1 / 7, 0, rnorm(20))),
    bit = rep(c(TRUE, FALSE, TRUE), 8))
}

integer_types <- c("int8", "uint8", "int16", "uint16", "int32", "uint32", "int64")
writable <- c("int8", "uint8", "int16", "uint16", "int32", "float32", "float64", "complex64", "complex128")
scalings <- list(identity = c(1, 0), scaled = c(0.5, 10))

test_that("stored bytes are what writeBin writes, in storage order, in both byte orders, scaled and not", {
  dim <- c(2L, 3L, 4L)
  layouts <- layouts_for(3)[c("empty", "mixed")]
  for (type in writable) {
    s <- stored_values(type)
    if (type == "int32") s <- s[s > -2^31]
    for (scaling in scalings) for (swap in c(FALSE, TRUE)) for (name in names(layouts)) {
      # Fractions on top of the stored integers exercise the rounding (where
      # the rounded value stays in range).
      x <- s
      if (type %in% integer_types) {
        shifted <- s + c(0, 0.5, -0.5, 0.25, -0.4, 0.4)
        inside <- round(shifted) >= min(s) & round(shifted) <= max(s)
        x[inside] <- shifted[inside]
      }
      x <- if (is.complex(x) || is.logical(x)) x else x * scaling[1] + scaling[2]
      x <- x[seq_len(prod(dim))]
      view <- array(x, dim)
      label <- sprintf("%s swap=%s slope=%g layout=%s", type, swap, scaling[1], name)
      expected <- base_bytes(stored_under(view, layouts[[name]]), type, swap, scaling[1], scaling[2])
      expect_identical(enc(view, type, dim, layouts[[name]], swap, scaling[1], scaling[2]), expected, label = label)
    }
  }
})

test_that("bits are what packBits packs, in both bit orders, under a layout", {
  set.seed(7)
  dim <- c(3L, 7L)
  view <- array(sample(c(0, 1, -2.5, 1e300), 21, replace = TRUE), dim)
  layout <- c(-2L, 1L)
  stored <- stored_under(view, layout)
  expect_identical(enc(view, "bit", dim, layout), stored_bytes(stored, "bit"))
  expect_identical(enc(view, "bit", dim, layout, msb_first = TRUE), stored_bytes(stored, "bit", msb_first = TRUE))
  # Integers and logicals set a bit unless 0; swap changes nothing.
  expect_identical(enc(c(0L, 5L, -1L, 0L), "bit", swap = TRUE), as.raw(0x06))
  expect_identical(enc(c(FALSE, TRUE, TRUE, FALSE, TRUE), "bit"), as.raw(0x16))
  expect_identical(enc(c(0, 2, -1, 0), "bit", msb_first = TRUE), as.raw(0x60))
})

test_that("decoding the bytes with the same arguments gives the data back, for all twelve types", {
  dim <- c(2L, 3L, 4L)
  layouts <- layouts_for(3)
  for (type in c(integer_types, "float32", "float64", "complex64", "complex128", "bit")) {
    s <- stored_values(type)
    for (scaling in scalings) for (swap in c(FALSE, TRUE)) {
      # Complex and bit values ignore the scaling; the others store as s.
      scaled <- !identical(scaling, c(1, 0)) && !(type %in% c("complex64", "complex128", "bit"))
      x <- if (scaled) s * scaling[1] + scaling[2] else s
      # The decoder reads the small integer types unscaled as integers.
      expected <- if (!scaled && type %in% integer_types[1:5]) as.integer(s) else x
      # An unscaled int32 -2147483648 has no R integer; scaled it reads back.
      if (type == "int32" && scaled) { x[1] <- -2^31 * scaling[1] + scaling[2]; expected[1] <- x[1] }
      view <- array(x, dim)
      for (name in names(layouts)) {
        bytes <- enc(view, type, dim, layouts[[name]], swap, scaling[1], scaling[2])
        label <- sprintf("%s swap=%s slope=%g layout=%s", type, swap, scaling[1], name)
        expect_identical(decode(bytes, type, dim, layouts[[name]], swap = swap, slope = scaling[1],
                                intercept = scaling[2]), expected, label = label)
      }
    }
  }
  # The worked example: storage order runs over the second view axis first.
  bytes <- enc(c(1, 2, 3, 4, 5, 6), "int16", c(2L, 3L), c(2L, 1L))
  expect_identical(bytes, as.raw(c(1, 0, 3, 0, 5, 0, 2, 0, 4, 0, 6, 0)))
  expect_identical(decode(bytes, "int16", c(2L, 3L), c(2L, 1L)), 1:6)
})

test_that("integer types round halves to even and test the range on the rounded value", {
  # type, x, slope, intercept, stored value or NA for a refusal
  cases <- list(
    list("int8", 127.4, 1, 0, 127), list("int8", 127.5, 1, 0, NA), list("int8", -128.5, 1, 0, -128),
    list("int8", -128.6, 1, 0, NA), list("uint8", 10, 2, 10, 0), list("uint8", 520, 2, 10, 255),
    list("uint8", 521, 2, 10, NA), list("uint8", 9, 2, 10, 0), list("uint8", -0.5, 1, 0, 0),
    list("uint8", -0.6, 1, 0, NA), list("int16", 2.5, 1, 0, 2), list("int16", -3.5, 1, 0, -4),
    list("int32", -2147483648, 1, 0, -2147483648), list("int32", -2147483649, 1, 0, NA),
    list("int32", 2147483647.5, 1, 0, NA), list("int32", 2147483647.4, 1, 0, 2147483647),
    list("uint32", 4294967295, 1, 0, 4294967295), list("uint32", 4294967295.5, 1, 0, NA),
    list("int64", 2^53, 1, 0, 2^53), list("int64", -2^53, 1, 0, -2^53), list("int64", 2^53 + 2, 1, 0, NA),
    list("int64", -2^53 - 2, 1, 0, NA), list("int64", 4503599627370495.5, 1, 0, 4503599627370496),
    list("int16", Inf, 1, 0, NA), list("int16", 1e6, -1e3, 5, -1000), list("int16", 1e6, 1e-3, 0, NA))
  for (case in cases) {
    type <- case[[1]]
    label <- sprintf("%s %.17g slope=%g intercept=%g", type, case[[2]], case[[3]], case[[4]])
    if (is.na(case[[5]])) {
      expect_error(enc(case[[2]], type, slope = case[[3]], intercept = case[[4]]),
                   sprintf("The value %s is outside the range of type %s under the scaling given",
                           if (is.infinite(case[[2]])) "inf" else sprintf("%g", case[[2]]), type),
                   fixed = TRUE, label = label)
    } else {
      bytes <- enc(case[[2]], type, slope = case[[3]], intercept = case[[4]])
      # Read back as doubles (slope 2, then halved): the stored integer.
      expect_identical(decode(bytes, type, 1L, slope = 2) / 2, case[[5]], label = label)
    }
  }
  # The low end of int32 is its NA pattern, stored without complaint.
  expect_identical(enc(-2147483648, "int32"), as.raw(c(0, 0, 0, 0x80)))
  expect_identical(enc(-2147483648, "int32", swap = TRUE), as.raw(c(0x80, 0, 0, 0)))
  # 64-bit integers: two's complement over eight bytes.
  expect_identical(enc(c(-1, 2^53), "int64"), as.raw(c(rep(0xff, 8), 0, 0, 0, 0, 0, 0, 0x20, 0)))
})

test_that("uint32 and int64 hold their whole range, scaled and swapped, under a layout, and nothing past it", {
  # Stored integers s at the ends of each range and values x = s * slope +
  # intercept, exact in doubles, so that (x - intercept) / slope is s.
  cases <- list(uint32 = list(s = c(0, 4294967295, 1, 4294967294, 2147483648, 2147483647), scaling = c(0.5, 1)),
                int64 = list(s = c(-2^53, 2^53, -2^53 + 1, 2^53 - 1, -1, 0), scaling = c(0.5, 0)))
  dim <- c(2L, 3L)
  layout <- c(-2L, 1L)
  for (type in names(cases)) for (swap in c(FALSE, TRUE)) {
    s <- cases[[type]]$s
    slope <- cases[[type]]$scaling[1]
    intercept <- cases[[type]]$scaling[2]
    view <- array(s * slope + intercept, dim)
    expected <- integer_bytes(stored_under(array(s, dim), layout), if (type == "int64") 8 else 4, swap)
    expect_identical(enc(view, type, dim, layout, swap, slope, intercept), expected, label = paste(type, swap))
    # One step past either end is refused, rounding included: a quotient of
    # -0.5 stores 0 in uint32, one of 4294967295.5 rounds to 4294967296.
    beyond <- if (type == "int64") c(-2^53 - 2, 2^53 + 2) else c(-1, 4294967296, 4294967295.5)
    for (b in beyond) {
      x <- b * slope + intercept
      expect_error(enc(c(x, x), type, 2L, NULL, swap, slope, intercept),
                   sprintf("The value %g is outside the range of type %s under the scaling given", x, type),
                   fixed = TRUE, label = paste(type, swap, b))
    }
  }
  expect_identical(enc(-0.5 * 0.5 + 1, "uint32", swap = TRUE, slope = 0.5, intercept = 1), as.raw(c(0, 0, 0, 0)))
})

test_that("missing values: refused by integer types and bits, kept by the real types", {
  for (type in integer_types) for (x in list(NA_integer_, NA, NA_real_, NaN, c(1, NaN))) {
    expect_error(enc(x, type), sprintf("Missing values cannot be stored in type %s; use a floating-point type", type),
                 fixed = TRUE)
  }
  for (x in list(NA, NA_integer_, NaN, c(0, 1, NA_real_)))
    expect_error(enc(x, "bit"), "Missing values cannot be stored as bits", fixed = TRUE)
  # float32: the single-precision NaN of the value, its sign kept, never scaled.
  nan_bits <- function(sign) le_read(as.raw(c(0, 0, 0, 0, 0, 0, 0xf8, sign)), "double")
  expect_identical(enc(c(NA_integer_, NA, NaN), "float32", slope = 2, intercept = 1),
                   as.raw(rep(c(0, 0, 0xc0, 0x7f), 3)))
  expect_identical(enc(nan_bits(0xff), "float32"), as.raw(c(0, 0, 0xc0, 0xff)))
  expect_identical(enc(nan_bits(0xff), "float32", slope = 3), as.raw(c(0, 0, 0xc0, 0xff)))
  # float64: bit for bit, also under a scaling, so R's NA stays NA.
  for (x in list(NA_real_, NaN, nan_bits(0xff))) {
    expect_identical(enc(x, "float64"), le_bytes(x))
    expect_identical(enc(x, "float64", slope = 2, intercept = 1), le_bytes(x))
  }
  expect_identical(enc(NA_integer_, "float64"), le_bytes(NA_real_))
  # A complex NA is stored as the parts it holds.
  expect_identical(enc(NA_complex_, "complex128"), le_bytes(NA_complex_))
})

test_that("real and complex types: single precision, overflow, zero signs and imaginary parts", {
  expect_identical(enc(1, "float32", swap = TRUE), as.raw(c(0x3f, 0x80, 0, 0)))
  expect_identical(enc(c(1e39, -1e39), "float32"), le_bytes(c(Inf, -Inf), size = 4))
  expect_identical(enc(1 + 2^-24, "float32"), le_bytes(1, size = 4))  # ties to even
  expect_identical(enc(1 + 3 * 2^-24, "float32"), le_bytes(1 + 2^-22, size = 4))
  expect_identical(enc(-0, "float64"), le_bytes(-0))
  # (x - intercept) / slope as written: -0 - (-0) is +0.
  expect_identical(enc(-0, "float64", intercept = -0), le_bytes(0))
  # Doubles, integers, logicals and raw bytes become complex values with a
  # zero imaginary part; the scaling is not applied.
  expect_identical(enc(c(1.5, -2), "complex64", slope = 2, intercept = 3), le_bytes(c(1.5, 0, -2, 0), size = 4))
  expect_identical(enc(c(3L, NA), "complex128"), le_bytes(as.complex(c(3L, NA))))
  expect_identical(enc(as.raw(7), "complex128", swap = TRUE), writeBin(7 + 0i, raw(), endian = "big"))
  # complex64 parts are rounded to single precision one by one.
  z <- complex(real = 1 / 3, imaginary = -1e39)
  expect_identical(enc(z, "complex64"), le_bytes(c(1 / 3, -Inf), size = 4))
  for (type in c(integer_types, "float32", "float64"))
    expect_error(enc(1i, type), "Complex values can only be stored as complex64 or complex128", fixed = TRUE)
  # Bits take a complex vector through R's coercion (real parts).
  expect_identical(suppressWarnings(enc(c(0i, 1 + 0i, 2i), "bit")), as.raw(0x02))
})

test_that("data of other R types is coerced as R coerces it, or refused", {
  expect_identical(enc(c(TRUE, FALSE, NA), "float64"), le_bytes(c(1, 0, NA)))
  expect_identical(enc(as.raw(c(1, 255)), "uint8"), as.raw(c(1, 255)))
  expect_identical(enc(as.raw(c(1, 255)), "int16", slope = 2), as.raw(c(0, 0, 0x80, 0)))
  expect_identical(enc(1:10, "int8"), as.raw(1:10))  # a compact sequence
  expect_identical(enc(array(1:6, c(3, 2)), "int16", c(2L, 3L)), le_bytes(1:6, size = 2))
  refused <- list(list(letters[1:2], "character"), list(list(1, 2), "list"), list(quote(f(x)), "language"))
  for (case in refused) for (type in c("int16", "float64", "complex64", "bit")) {
    target <- if (type == "complex64") "complex" else "double"
    expect_error(enc(case[[1]], type, 2L),
                 sprintf("Not compatible with requested type: [type=%s; target=%s].", case[[2]], target), fixed = TRUE)
  }
  expect_error(enc(NULL, "int16", 0L), "Not compatible with requested type: [type=NULL; target=double].", fixed = TRUE)
  expect_error(enc(new.env(), "int16", 1L), "Dimensions imply 1 values, but 0 were given", fixed = TRUE)
  # The caller's data is left as it was.
  x <- c(1.25, 2.75)
  kept <- x
  enc(x, "int16", slope = 0.5, intercept = 1)
  expect_identical(x, kept)
  # An empty image is an empty vector.
  expect_identical(enc(numeric(0), "int16", c(0L, 3L)), raw(0))
  expect_identical(enc(logical(0), "bit", 0L), raw(0))
  expect_identical(enc(5, "uint8", integer(0)), as.raw(5))
})

test_that("checks come in order: type, layout and dims, length, scaling, coercion, then elements", {
  scaling <- "Scaling must be finite, with a non-zero slope"
  expect_error(enc("a", "Int8", c(-1L), 5L, slope = 0), 'Unknown stored data type "Int8"', fixed = TRUE)
  expect_error(enc("a", "int8", c(NA, 2L), "x", slope = 0),
               "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  expect_error(enc("a", "int8", c(NA, 2L), c(1L, 1L), slope = 0), "Dimensions must not be missing or negative",
               fixed = TRUE)
  expect_error(enc("a", "int8", c(1L, 2L), c(1L, 1L), slope = 0), "Layout must name each storage axis exactly once",
               fixed = TRUE)
  expect_error(enc(1:2, "int8", -2L), "Dimensions must not be missing or negative", fixed = TRUE)
  expect_error(enc(1, "int8", rep(2^30, 3)), "Dimensions imply more elements than can be addressed", fixed = TRUE)
  expect_error(enc(1:6, "int8", c(2L, 3L), 1L), "Layout must have one entry per dimension (2)", fixed = TRUE)
  expect_error(enc(letters[1:5], "int8", c(2L, 3L), slope = 0), "Dimensions imply 6 values, but 5 were given",
               fixed = TRUE)
  for (type in c("int8", "float64", "bit", "complex64"))
    for (s in list(c(0, 0), c(NaN, 0), c(Inf, 0), c(-Inf, 0), c(NA, 0), c(1, NA), c(1, Inf), c(2, -Inf)))
      expect_error(enc(letters[1:2], type, slope = s[1], intercept = s[2]), scaling, fixed = TRUE,
                   label = paste(type, s[1], s[2]))
  expect_error(enc(1i, "int8", slope = 2), "Complex values can only be stored", fixed = TRUE)
  # The first failing element in storage order decides: reversed, the 1000
  # comes before the NA.
  expect_error(enc(c(NA, 1000), "int8", 2L), "Missing values cannot be stored in type int8", fixed = TRUE)
  expect_error(enc(c(NA, 1000), "int8", 2L, -1L), "The value 1000 is outside the range of type int8", fixed = TRUE)
  view <- array(0, c(3L, 3L))
  view[2, 1] <- 300
  view[1, 2] <- -1
  expect_error(enc(view, "uint8", c(3L, 3L)), "The value 300 is outside", fixed = TRUE)
  expect_error(enc(view, "uint8", c(3L, 3L), c(2L, 1L)), "The value -1 is outside", fixed = TRUE)
  # A result longer than R vectors can be is refused before anything is
  # allocated (the data is a compact sequence of 2^49 values).
  expect_error(enc(as.numeric(seq_len(2^49)), "complex128", c(2L^24, 2L^24, 2L)),
               "The stored image would take 9007199254740992 bytes, more than an R vector can hold", fixed = TRUE)
})

# Every length from 0 to 9 from every start in `values`, and a long odd
# run: what encodeImage gives for each, the bytes or the message of its
# refusal.
encode_slices <- function(values, type, scalings) {
  set.seed(8)
  long <- c(sample(values, 1001, replace = TRUE))
  slices <- c(unlist(lapply(0:9, function(n) lapply(seq_along(values), function(start)
    values[(start + seq_len(n) - 2) %% length(values) + 1])), recursive = FALSE), list(long))
  lapply(scalings, function(s) lapply(slices, function(x) list(x = x, out = tryCatch(
    enc(x, type, slope = s[1], intercept = s[2]), error = conditionMessage))))
}

test_that("runs of every length and lane encode like single values, by the AVX2 and the baseline loops", {
  scalings <- list(c(1, 0), c(0.5, -0.25), c(-3, 7), c(1, -0), c(1e-300, 0), c(1e300, 1))
  for (type in c("int8", "uint8", "int16", "uint16", "int32")) {
    low <- switch(type, int8 = -128, uint8 = 0, int16 = -32768, uint16 = 0, int32 = -2147483648)
    high <- switch(type, int8 = 127, uint8 = 255, int16 = 32767, uint16 = 65535, int32 = 2147483647)
    values <- c(0, -0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, 1e-310, 3, 7, 100, -1, low, high, low - 0.5,
                low + 0.5, high - 0.5, high + 0.5, low - 0.6, high + 1, NA, NaN, Inf, -Inf, 2^52 + 1, -1e300)
    got <- encode_slices(values, type, scalings)
    for (j in seq_along(scalings)) {
      s <- scalings[[j]]
      expected <- lapply(got[[j]], function(slice) {
        x <- slice$x
        r <- half_even((x - s[2]) / s[1])
        fits <- !is.na(r) & r >= low & r <= high
        out <- if (all(fits)) {
          stored_bytes(r, type)
        } else {
          first <- x[which(!fits)[1]]
          if (is.na(first)) sprintf("Missing values cannot be stored in type %s; use a floating-point type", type)
          else sprintf("The value %s is outside the range of type %s under the scaling given",
                       if (is.infinite(first)) tolower(format(first)) else sprintf("%g", first), type)
        }
        list(x = x, out = out)
      })
      expect_identical(got[[j]], expected, label = paste(type, s[1], s[2]))
    }
  }
})
