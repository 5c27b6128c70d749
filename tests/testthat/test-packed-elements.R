# Reading packed images (whole, in view order, element by element),
# assigning elements and summarising, checked against readBin.

narrow <- data.frame(type = c("int8", "uint8", "int16", "uint16", "int32", "float32"),
                     size = c(1, 1, 2, 2, 4, 4),
                     assign_low = c(-128, 0, -32768, 0, -2147483647, -3.4028234663852886e38),
                     assign_high = c(127, 255, 32767, 65535, 2147483647, 3.4028234663852886e38),
                     stringsAsFactors = FALSE)

set.seed(7)
bytes <- as.raw(sample(0:255, 96, replace = TRUE))
# Float32 NaNs with the sign bit and payloads, an infinity and -0.
bytes[1:16] <- as.raw(c(0x01, 0x00, 0xc0, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x80))
scalings <- list(identity = c(1, 0), scaled = c(2, 0.5), negative = c(-0.25, 3), nan_slope = c(NaN, 0))

test_that("unpacking in storage order matches readBin and the scaling for every type", {
  for (type in narrow$type) for (s in names(scalings)) {
    t <- narrow[narrow$type == type, ]
    n <- length(bytes) / t$size
    sl <- scalings[[s]]
    expected <- stored_numbers(bytes, type, n, slope = sl[1], intercept = sl[2])
    label <- paste(type, s)
    expect_identical(kv("unpackNarrow", bytes, type, n, sl[1], sl[2], NULL, NULL), expected, label = label)
    # A longer raw vector is accepted; a layout without dims is ignored.
    expect_identical(kv("unpackNarrow", bytes, type, n - 1, sl[1], sl[2], NULL, 2:1), head(expected, -1), label = label)
    expect_identical(kv("narrowElements", bytes, type, n, c(3, 1, n, 2.9), sl[1], sl[2]),
                     expected[c(3, 1, n, 2)], label = label)
  }
  expect_identical(kv("unpackNarrow", as.raw(c(1, 0, 0xff, 0xff)), "int16", 2, 2, 1, NULL, NULL), c(3, -1))
  expect_identical(kv("unpackNarrow", as.raw(c(1, 0, 0xff, 0xff)), "int16", 2, 1, 0, NULL, NULL), c(1, -1))
  expect_identical(kv("unpackNarrow", le_bytes(3L, size = 2), "int16", 1, 2, 0.5, NULL, NULL), 6.5)
  expect_identical(kv("unpackNarrow", raw(0), "float32", 0, 1, 0, NULL, NULL), numeric(0))
})

test_that("unpacking under a layout matches aperm and index reversal", {
  shapes <- list(5L, c(2L, 3L), c(3L, 1L, 4L), c(2L, 3L, 2L, 2L), c(2L, 0L, 3L))
  for (d in shapes) for (name in names(layouts_for(length(d)))) {
    layout <- layouts_for(length(d))[[name]]
    n <- prod(d)
    stored <- stored_numbers(bytes, "int16", n, slope = 2, intercept = 0.5)
    # Storage position k holds the view element whose index stored_under puts there.
    view <- numeric(n)
    view[stored_under(array(seq_len(n), d), layout)] <- stored
    expect_identical(kv("unpackNarrow", bytes, "int16", n, 2, 0.5, d, layout), view,
                     label = paste(paste(d, collapse = "x"), name))
  }
  six <- as.raw(0:5)
  expect_identical(kv("unpackNarrow", six, "uint8", 6, 1, 0, c(2L, 3L), c(2L, 1L)), c(0, 3, 1, 4, 2, 5))
  expect_identical(kv("unpackNarrow", six, "uint8", 6, 1, 0, c(2L, 3L), c(-1L, 2L)), c(1, 0, 3, 2, 5, 4))
})

test_that("unpacking checks its arguments in order", {
  un <- function(...) kv("unpackNarrow", ...)
  cases <- list(
    list(list(raw(4), "UINT8", -1, 1, 0, "a", "b"), "Unknown storage type \"UINT8\""),
    list(list(raw(4), "uint8", 5, 1, 0, "a", "b"), "Packed data is too short for 5 values of type uint8"),
    list(list(raw(8), "float32", 3, 1, 0, NULL, NULL), "Packed data is too short for 3 values of type float32"),
    list(list(raw(6), "uint8", 6, 1, 0, "a", "b"), "Not compatible with requested type: [type=character; target=integer]."),
    list(list(raw(6), "uint8", 6, 1, 0, "a", 1:2), "Not compatible with requested type: [type=character; target=integer]."),
    list(list(raw(6), "uint8", 6, 1, 0, c(2L, 3L), c(1L, 2L, 3L)), "Layout must have one entry per dimension (2)"),
    list(list(raw(6), "uint8", 6, 1, 0, c(2L, 3L), c(1L, 1L)), "Layout must name each storage axis exactly once"),
    list(list(raw(6), "uint8", 6, 1, 0, c(2L, 2L), c(2L, 1L)), "Dimensions do not match the number of values"),
    # Counts and extents that have no meaning.
    list(list(raw(6), "uint8", -1, 1, 0, NULL, NULL), "Size must be a non-negative count"),
    list(list(raw(6), "uint8", NaN, 1, 0, NULL, NULL), "Size must be a non-negative count"),
    list(list(raw(6), "uint8", Inf, 1, 0, NULL, NULL), "Size must be a non-negative count"),
    list(list(raw(6), "uint8", 2^63, 1, 0, NULL, NULL), "Packed data is too short for 9223372036854775808 values"),
    list(list(raw(6), "uint8", 6, 1, 0, c(2L, NA), c(2L, 1L)), "Dimensions must not be missing or negative"),
    list(list(raw(6), "uint8", 6, 1, 0, c(-2L, -3L), c(2L, 1L)), "Dimensions must not be missing or negative"))
  for (case in cases) expect_error(do.call(un, case[[1]]), case[[2]], fixed = TRUE)
})

test_that("single elements are read by their 1-based storage positions, each checked", {
  data <- le_bytes(c(10L, -20L, 30L), size = 2)
  for (bad in list(c(1, 0), c(1, NA), c(1, NaN), c(1, 4), c(1, -1), c(1, Inf)))
    expect_error(kv("narrowElements", data, "int16", 3, bad, 1, 0), "Index 2 is out of range", fixed = TRUE)
  expect_identical(kv("narrowElements", data, "int16", 3, numeric(0), 1, 0), numeric(0))
  expect_error(kv("narrowElements", data, "int8x", 9, 0, 1, 0), "Unknown storage type \"int8x\"", fixed = TRUE)
  # A size beyond what the raw vector holds is refused before any index.
  expect_error(kv("narrowElements", data, "int16", 4, 0, 1, 0), "Packed data is too short for 4 values of type int16",
               fixed = TRUE)
  expect_error(kv("narrowElements", data, "int16", -2, 1, 1, 0), "Size must be a non-negative count", fixed = TRUE)
})

test_that("assignment stores the rounded quotient in a copy and refuses what does not fit", {
  for (i in seq_len(nrow(narrow))) for (s in list(c(1, 0), c(0.5, -1), c(-3, 2))) {
    t <- narrow[i, ]
    data <- as.raw(seq_len(5 * t$size))
    original <- data
    # Quotients at both ends of the assignment range, halves and a fraction.
    q <- c(t$assign_low, t$assign_high, 2.5, -0.5, 0.3)
    y <- q * s[1] + s[2]
    result <- kv("narrowAssign", data, t$type, 5, c(5, 1, 3, 2, 4), y, s[1], s[2])
    q <- (y - s[2]) / s[1]
    expected <- if (t$type == "float32") le_read(le_bytes(q, size = 4), "double", 5, size = 4) else round(q)
    expect_identical(stored_numbers(result, t$type, 5)[c(5, 1, 3, 2, 4)], expected, label = paste(t$type, s[1]))
    expect_identical(data, original)
  }
  # The worked examples.
  expect_identical(kv("narrowAssign", raw(2), "uint8", 2, 2, 300, 2, 0), as.raw(c(0, 150)))
  expect_identical(kv("narrowAssign", structure(raw(2), kind = "packed"), "uint8", 2, 1, 7, 1, 0),
                   structure(as.raw(c(7, 0)), kind = "packed"))
  expect_identical(kv("narrowAssign", raw(4), "float32", 1, 1, NA, 1, 0), as.raw(c(0, 0, 0xc0, 0x7f)))
  expect_identical(kv("narrowAssign", raw(4), "float32", 1, 1, NaN, 1, 0), as.raw(c(0, 0, 0xc0, 0x7f)))
  # A NaN quotient is stored, not refused: the low bytes of 0x80000000.
  expect_identical(kv("narrowAssign", as.raw(c(9, 9)), "int16", 1, 1, 4, NaN, 0), raw(2))
  expect_identical(kv("narrowAssign", raw(4), "int32", 1, 1, 3, 0, 3), le_bytes(NA_integer_))
  expect_identical(kv("unpackNarrow", kv("narrowAssign", raw(4), "float32", 1, 1, 3, 0, 3), "float32", 1, 1, 0, NULL, NULL), NA_real_)
})

test_that("assignment checks the type, the lengths, then each entry's index, missing value and range", {
  range_message <- function(value, type)
    sprintf("The value %s cannot be stored in a packed image of type %s with its current scaling; use asDense(), or repack it with asPacked()",
            value, type)
  cases <- list(
    list(list(raw(2), "Uint8", 2, c(0, 1), 1), "Unknown storage type \"Uint8\""),
    list(list(raw(2), "uint8", 2, c(0, 1), 1), "There must be one value for each index"),
    list(list(raw(2), "uint8", 3, 0, 1), "Packed data is too short for 3 values of type uint8"),
    list(list(raw(2), "uint8", NA, 0, 1), "Size must be a non-negative count"),
    list(list(raw(2), "uint8", 2, c(1, 3), c(NA, 1)), "Missing values cannot be stored in a packed image of type uint8"),
    list(list(raw(2), "uint8", 2, c(3, 1), c(NA, 1)), "Index 1 is out of range"),
    list(list(raw(2), "int8", 2, c(1, 2), c(1, NaN)), "Missing values cannot be stored in a packed image of type int8"),
    list(list(raw(2), "uint8", 2, 1, 300), range_message("300", "uint8")),
    list(list(raw(2), "uint8", 2, 1, -0.6), range_message("-0.6", "uint8")),
    list(list(raw(4), "int32", 1, 1, -2147483648), range_message("-2.14748e+09", "int32")),
    list(list(raw(4), "float32", 1, 1, 1e39), range_message("1e+39", "float32")),
    list(list(raw(4), "float32", 1, 1, -Inf), range_message("-inf", "float32")))
  for (case in cases)
    expect_error(kv("narrowAssign", case[[1]][[1]], case[[1]][[2]], case[[1]][[3]], case[[1]][[4]], case[[1]][[5]], 1, 0),
                 case[[2]], fixed = TRUE)
  # A zero slope gives infinite quotients, refused by the range.
  expect_error(kv("narrowAssign", raw(2), "int16", 1, 1, 4, 0, 3), range_message("4", "int16"), fixed = TRUE)
})

# A plain running sum in double precision, in order.
running_sum <- function(v) Reduce(`+`, v, 0)

test_that("summaries follow the values read, with and without NA removal", {
  for (type in narrow$type) for (s in names(scalings)) for (na_rm in c(FALSE, TRUE)) {
    n <- length(bytes) / narrow$size[narrow$type == type]
    v <- stored_numbers(bytes, type, n, slope = scalings[[s]][1], intercept = scalings[[s]][2])
    present <- v[!is.na(v)]
    expected <- if (anyNA(v) && !na_rm) {
      list(sum = NA_real_, min = NA_real_, max = NA_real_, mean = NA_real_, count = length(present), missing = TRUE)
    } else if (length(present)) {
      list(sum = running_sum(present), min = min(present), max = max(present),
           mean = running_sum(present) / length(present), count = length(present), missing = anyNA(v))
    } else {
      list(sum = 0, min = NA_real_, max = NA_real_, mean = NA_real_, count = 0, missing = anyNA(v))
    }
    expected$count <- as.double(expected$count)
    expect_identical(kv("narrowSummary", bytes, type, n, scalings[[s]][1], scalings[[s]][2], na_rm), expected,
                     label = paste(type, s, na_rm))
  }
  three <- le_bytes(c(1, NaN, 3), size = 4)
  expect_identical(kv("narrowSummary", three, "float32", 3, 1, 0, FALSE),
                   list(sum = NA_real_, min = NA_real_, max = NA_real_, mean = NA_real_, count = 2, missing = TRUE))
  expect_identical(kv("narrowSummary", three, "float32", 3, 1, 0, TRUE),
                   list(sum = 4, min = 1, max = 3, mean = 2, count = 2, missing = TRUE))
  expect_identical(kv("narrowSummary", raw(0), "int8", 0, 1, 0, FALSE),
                   list(sum = 0, min = NA_real_, max = NA_real_, mean = NA_real_, count = 0, missing = FALSE))
  expect_identical(kv("narrowSummary", raw(3), "uint8", 3, NaN, 0, TRUE)$missing, TRUE)
  expect_error(kv("narrowSummary", raw(3), "int64", 3, 1, 0, TRUE), "Unknown storage type \"int64\"", fixed = TRUE)
  expect_error(kv("narrowSummary", raw(3), "int16", 2, 1, 0, TRUE), "Packed data is too short for 2 values of type int16",
               fixed = TRUE)
  expect_error(kv("narrowSummary", raw(3), "int16", -0.5, 1, 0, TRUE), "Size must be a non-negative count", fixed = TRUE)
})

test_that("a calibrated int16 packing comes back within half its slope", {
  set.seed(3)
  x <- c(rnorm(1000, 100, 30), NA)
  r <- kv("valueRange", x)
  s <- kv("calibrateStorage", "int16", r$low, r$high, FALSE)
  back <- kv("unpackNarrow", kv("packNarrow", x, "int16", s$slope, s$intercept), "int16", length(x),
             s$slope, s$intercept, NULL, NULL)
  expect_true(max(abs(back[-1001] - x[-1001])) <= s$slope / 2 * (1 + 1e-9))
  expect_identical(back[1001], s$intercept)  # NA packs to 0
})
