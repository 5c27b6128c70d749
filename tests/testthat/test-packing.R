# Packing dense data into narrow types, the value range and the calibration
# of a scaling, checked against writeBin and rounding to even in plain R.

narrow <- data.frame(type = c("int8", "uint8", "int16", "uint16", "int32", "float32"),
                     low = c(-128, 0, -32768, 0, -2147483648, NA),
                     high = c(127, 255, 32767, 65535, 2147483647, NA),
                     assign_low = c(-128, 0, -32768, 0, -2147483647, NA),
                     stringsAsFactors = FALSE)

# The bytes R itself would write: the quotient (x - intercept) / slope (x
# itself under the identity), rounded and clamped for the integer types; a
# missing value stores 0, or the quiet NaN in float32; a NaN quotient stores
# the low bytes of 0x80000000.
pack_reference <- function(x, type, slope, intercept) {
  t <- narrow[narrow$type == type, ]
  missing <- is.na(x)
  x <- as.double(x)
  q <- if (isTRUE(slope == 1 && intercept == 0)) x else (x - intercept) / slope
  if (type == "float32") {
    bytes <- matrix(stored_bytes(ifelse(missing, 0, q), "float32"), 4)
    bytes[, missing] <- as.raw(c(0x00, 0x00, 0xc0, 0x7f))
    return(as.vector(bytes))
  }
  r <- pmin(pmax(half_even(q), t$low), t$high)
  r[is.na(q)] <- if (type == "int32") -2147483648 else 0
  r[missing] <- 0
  stored_bytes(r, type)
}

doubles <- c(0, -0, 0.5, 1.5, 2.5, 3.5, -0.5, -1.5, 1.4, -2.6, 127.5, -128.5, 255.5, 300, -5,
             32767.5, 65535.4, 65535.6, 1e10, -1e10, 2147483647.4, 2147483647.5, -2147483647.5,
             -2147483648.4, -2147483648.6, 3.4028234663852886e38, 1e39, -1e39, 1e-310,
             Inf, -Inf, NA, NaN)
integers <- c(0L, 1L, -1L, 127L, 128L, -129L, 255L, 256L, 65535L, 65536L, -32769L,
              .Machine$integer.max, -.Machine$integer.max, NA)
scalings <- list(identity = c(1, 0), scaled = c(2, 0.5), fine = c(0.1, -3), negative = c(-1.5, 10),
                 nan_slope = c(NaN, 0), na_intercept = c(1, NA), tiny = c(1e-300, 0))

test_that("packing matches writeBin of the rounded, clamped quotient for every type and scaling", {
  inputs <- list(double = doubles, integer = integers, logical = c(TRUE, FALSE, NA))
  for (type in narrow$type) for (s in names(scalings)) for (input in names(inputs)) {
    x <- inputs[[input]]
    slope <- scalings[[s]][1]
    intercept <- scalings[[s]][2]
    expect_identical(kv("packNarrow", x, type, slope, intercept), pack_reference(x, type, slope, intercept),
                     label = paste(type, s, input))
  }
})

test_that("the worked examples pack to their bytes", {
  expect_identical(kv("packNarrow", c(1.4, 1.5, 2.5, NA), "int8", 1, 0), as.raw(c(1, 2, 2, 0)))
  expect_identical(tail(kv("packNarrow", c(1.4, 1.5, 2.5, NA), "float32", 1, 0), 4), as.raw(c(0, 0, 0xc0, 0x7f)))
  expect_identical(kv("packNarrow", c(TRUE, FALSE, NA), "uint8", 1, 0), as.raw(c(1, 0, 0)))
  expect_identical(kv("packNarrow", c(127.5, 2.5, 3.5, -0.5), "int8", 1, 0), as.raw(c(127, 2, 4, 0)))
  expect_identical(kv("packNarrow", c(300, -5), "uint8", 1, 0), as.raw(c(255, 0)))
  expect_identical(le_read(kv("packNarrow", c(1e10, -1e10, -2147483648), "int32", 1, 0), "integer", 3, size = 4),
                   c(.Machine$integer.max, NA, NA))  # readBin shows -2147483648 as NA
  expect_identical(kv("packNarrow", 1e39, "float32", 1, 0), le_bytes(Inf, size = 4))
  # Attributes are ignored and the result has none.
  expect_identical(kv("packNarrow", array(c(1, 2, 3, 4), c(2, 2)), "uint8", 1, 0), as.raw(1:4))
  expect_identical(kv("packNarrow", numeric(0), "int16", 1, 0), raw(0))
  expect_identical(kv("packNarrow", 1:3, "uint16", 1, 0), le_bytes(1:3, size = 2))
})

test_that("packing checks the type name, then the slope, then the data", {
  cases <- list(
    list(list(1, "Int8", 0, 0), "Unknown storage type \"Int8\"; expected int8, uint8, int16, uint16, int32 or float32"),
    list(list(1, "int8 ", 1, 0), "Unknown storage type \"int8 \""),
    list(list(1, "", 1, 0), "Unknown storage type \"\""),
    list(list("a", "int8", 0, 0), "Storage slope must not be zero"),
    list(list(1i, "int8", 1, 0), "Complex data cannot be stored in a narrow type"),
    list(list(letters, "int8", 1, 0),
         "Unsupported storage mode 'character': kavra handles logical, integer, double and complex data"),
    list(list(list(1), "int8", 1, 0), "Unsupported storage mode 'list'"),
    list(list(NULL, "int8", 1, 0), "Unsupported storage mode 'NULL'"))
  for (case in cases) expect_error(do.call(kv, c("packNarrow", case[[1]])), case[[2]], fixed = TRUE)
  expect_identical(kv("packNarrow", 1, "int8", NaN, 0), as.raw(0))  # a NaN slope passes
})

value_range_reference <- function(x) {
  present <- if (is.double(x)) x[is.finite(x)] else as.double(x[!is.na(x)])
  whole <- present[abs(present) < 2^52]
  list(low = if (length(present)) min(present) else 0, high = if (length(present)) max(present) else 0,
       integral = all(whole == floor(whole)), missing = length(present) < length(x))
}

test_that("the value range covers the finite values and flags missing ones", {
  inputs <- list(c(2.5, NA, Inf, -3), integer(0), c(NA, NaN), c(TRUE, NA), 2^60, c(2^60, 0.5),
                 c(-Inf, 7, 7), c(3L, NA, -7L), c(-0, 1e308, -1e308), numeric(0), c(FALSE, FALSE),
                 array(c(1.25, -4, 1e15 + 0.5, NaN), c(2, 2)), doubles, integers)
  for (x in inputs) expect_identical(kv("valueRange", x), value_range_reference(x), label = deparse(x)[1])
  # The worked examples.
  expect_identical(kv("valueRange", c(2.5, NA, Inf, -3)), list(low = -3, high = 2.5, integral = FALSE, missing = TRUE))
  expect_identical(kv("valueRange", integer(0)), list(low = 0, high = 0, integral = TRUE, missing = FALSE))
  expect_identical(kv("valueRange", c(NA, NaN)), list(low = 0, high = 0, integral = TRUE, missing = TRUE))
  expect_identical(kv("valueRange", c(TRUE, NA)), list(low = 1, high = 1, integral = TRUE, missing = TRUE))
  expect_error(kv("valueRange", 1i), "Complex data cannot be stored in a narrow type", fixed = TRUE)
  expect_error(kv("valueRange", "a"), "Unsupported storage mode 'character'", fixed = TRUE)
})

test_that("calibration keeps the identity where asked and possible, else maps the range onto the type", {
  cal <- function(type, low, high, keep) kv("calibrateStorage", type, low, high, keep)
  expect_identical(cal("uint8", 0, 255, TRUE), list(slope = 1, intercept = 0))
  expect_identical(cal("uint8", 0, 255, FALSE), list(slope = 1, intercept = 0))
  expect_identical(cal("int8", 0, 255, TRUE), list(slope = 1, intercept = 128))
  expect_identical(cal("int16", 5, 5, FALSE), list(slope = 1, intercept = 5))
  expect_identical(cal("int16", 5, 5, TRUE), list(slope = 1, intercept = 0))
  expect_identical(cal("float32", -1e300, 7, FALSE), list(slope = 1, intercept = 0))
  expect_identical(cal("float32", NaN, NA, TRUE), list(slope = 1, intercept = 0))
  expect_false(identical(cal("int32", -2147483648, 0, TRUE), list(slope = 1, intercept = 0)))
  expect_identical(cal("int32", -2147483647, 0, TRUE), list(slope = 1, intercept = 0))
  expect_error(cal("float64", 0, 1, TRUE), "Unknown storage type \"float64\"", fixed = TRUE)
  # Away from the identity, low packs to the low end of the assignment range
  # and high to its high end; a reversed range gives a negative slope.
  # The intercept is low - tmin * slope with the product rounded before the
  # subtraction, as R computes it: a fused multiply-subtract gives another
  # bit (for int32 over -1 to 1, -2.17e-19 instead of 0).
  for (i in 1:5) for (range in list(c(-3.2, 7.9), c(0, 1e6), c(10, -10), c(-1e-3, 1e-3), c(-1, 1), c(-0.3, 0.7))) {
    t <- narrow[i, ]
    s <- cal(t$type, range[1], range[2], FALSE)
    stored <- kv("packNarrow", range, t$type, s$slope, s$intercept)
    expect_identical(stored, pack_reference(c(t$assign_low, t$high), t$type, 1, 0),
                     label = paste(t$type, range[1], range[2]))
    expect_identical(s$slope, (range[2] - range[1]) / (t$high - t$assign_low))
    expect_identical(s$intercept, range[1] - t$assign_low * s$slope, label = paste(t$type, range[1], range[2]))
  }
  # Missing bounds carry through the arithmetic.
  expect_true(all(is.na(unlist(cal("int16", NA, 3, FALSE)))))
})

test_that("packing by pairs rounds halves to even and clamps like R, at every length and magnitude", {
  set.seed(11)
  halves <- c(outer(c(-1, 1), c(0.5, 1.5, 2.5, 126.5, 127.5, 128.5, 254.5, 255.5, 32766.5, 32767.5, 32768.5,
                                65534.5, 65535.5, 2147483646.5, 2147483647.5, 2147483648.5)))
  huge <- c(2^52 - 0.5, 2^52, 2^52 + 1, 2^53 + 2, -2^52 + 0.5, -2^53, 4503599627370495.5, 1e300, -1e300,
            .Machine$double.xmax, 5e-324, -5e-324)
  x <- c(halves, huge, runif(500, -3e9, 3e9), round(runif(500, -70000, 70000)) + 0.5, NA, NaN, Inf, -Inf, -0)
  x <- sample(x)
  for (type in narrow$type) for (s in list(c(1, 0), c(0.5, -0.25), c(-3, 7), c(NaN, 0), c(2, Inf)))
    for (n in c(1L, 2L, 3L, 64L, length(x) - 1L, length(x))) {
      y <- x[seq_len(n)]
      expect_identical(kv("packNarrow", y, type, s[1], s[2]), pack_reference(y, type, s[1], s[2]),
                       label = paste(type, s[1], s[2], n))
    }
})

# Values the packing loops get wrong most easily, and scalings that move
# them about: halves and near-halves, the ends of every type, -0, tiny and
# huge magnitudes, missing values and infinities.
awkward <- c(0, -0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994, 1e-310, -1e-310,
             127.5, -128.5, 128, 255.5, 256, -1, 32767.5, -32768.5, 32768, 65535.5, 65536, 2147483647.5,
             -2147483648.4, -2147483648.6, 2^31, 2^52 - 0.5, -2^52 + 0.5, 2^52 + 1, -2^53, 1e300, -1e300,
             .Machine$double.xmax, NA, NaN, Inf, -Inf, 300, -300, 70000, -7e4, 3e9, -3e9)
awkward_scalings <- list(c(1, 0), c(0.5, -0.25), c(-3, 7), c(1, -0), c(-1, 0.5), c(1e-300, 0), c(1e300, 1),
                         c(4.9e-324, 0), c(NaN, 0), c(1, NA), c(2, Inf), c(Inf, 1))

# Every length from 0 to 9 from every start in `awkward`, so that each value
# meets every lane of a pack and the single elements after the last one, and
# a long odd length: the packed bytes for each integer type and scaling.
awkward_packs <- function(awkward, scalings, types) {
  set.seed(7)
  long <- c(sample(awkward, 1001, replace = TRUE), runif(1000, -1e5, 1e5), round(runif(1000, -7e4, 7e4)) + 0.5)
  slices <- c(lapply(0:9, function(n) lapply(seq_along(awkward), function(start)
    awkward[(start + seq_len(n) - 2) %% length(awkward) + 1])), list(list(long)))
  slices <- unlist(slices, recursive = FALSE)
  lapply(types, function(type) lapply(scalings, function(s)
    lapply(slices, function(x) list(x = x, bytes = kv("packNarrow", x, type, s[1], s[2])))))
}

test_that("packing by packs gives the bytes of the rule at every length and lane", {
  types <- narrow$type[narrow$type != "float32"]
  packs <- awkward_packs(awkward, awkward_scalings, types)
  for (i in seq_along(types)) for (j in seq_along(awkward_scalings)) {
    s <- awkward_scalings[[j]]
    expected <- lapply(packs[[i]][[j]], function(pack)
      list(x = pack$x, bytes = pack_reference(pack$x, types[i], s[1], s[2])))
    expect_identical(packs[[i]][[j]], expected, label = paste(types[i], s[1], s[2]))
  }
})

test_that("unpacking at every length matches readBin and the scaling in R", {
  set.seed(12)
  for (n in c(1L, 2L, 3L, 1001L)) {
    bytes <- as.raw(sample(0:255, 2 * n, replace = TRUE))
    for (signed in c(TRUE, FALSE)) {
      type <- if (signed) "int16" else "uint16"
      expect_identical(kv("unpackNarrow", bytes, type, n, 0.37, -12.5, NULL, NULL),
                       stored_numbers(bytes, type, n, slope = 0.37, intercept = -12.5))
      expect_identical(kv("unpackNarrow", bytes, type, n, 1, 0, NULL, NULL), stored_numbers(bytes, type, n))
    }
  }
})
