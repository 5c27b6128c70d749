# Calls a registered routine of the package by its function name.
kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")

# q rounded to the nearest whole number, halves to even; whole numbers
# (every q from 2^52 on), infinities and NaN stay as they are.
half_even <- function(q) {
  below <- floor(q)
  fraction <- q - below  # exact
  odd <- below / 2 != floor(below / 2)
  up <- !is.na(fraction) & (fraction > 0.5 | (fraction == 0.5 & odd))
  ifelse(is.finite(q), below + up, q)
}

# An array of type "double", "integer", "logical" or "complex" with repeated
# values, zeros and missing values: n values drawn from `pool`, then
# n %/% na_every of them, at random places, NA and, in a double array,
# n %/% nan_every NaN (none for 0); integers are the values doubled.
example_array <- function(dim, type, seed = 1, pool = c(-3, -1.5, 0, 0.5, 2, NA), na_every = 0, nan_every = 0) {
  set.seed(seed)
  n <- prod(dim)
  v <- sample(pool, n, replace = TRUE)
  if (na_every > 0) v[sample(n, n %/% na_every)] <- NA
  if (nan_every > 0 && type == "double") v[sample(n, n %/% nan_every)] <- NaN
  v <- switch(type, double = v, integer = as.integer(v * 2), logical = v > 0,
              complex = complex(real = v, imaginary = rev(v)))
  array(v, dim)
}

# Base R's writeBin and readBin of raw vectors, in little-endian order: the
# order of every stored format on every host, where R's default is the
# host's own.
le_bytes <- function(x, size = NA_integer_) writeBin(x, raw(), size = size, endian = "little")
le_read <- function(bytes, what, n = 1L, size = NA_integer_, signed = TRUE)
  readBin(bytes, what, n, size = size, signed = signed, endian = "little")

# Bytes of whole numbers as two's-complement integers of `width` bytes,
# from their base-256 digits (floored quotients by powers of 256, exact in
# doubles, whose remainders are the digits of negative numbers too).
integer_bytes <- function(x, width, swap) {
  digits <- matrix(vapply(seq_len(width) - 1, function(k) (x %/% 256^k) %% 256, numeric(length(x))),
                   ncol = width)
  if (swap) digits <- digits[, width:1, drop = FALSE]
  as.raw(t(digits))
}

# Stored bytes of values x (R numbers, or logicals for "bit") in a stored
# type, written by writeBin, each element part (each half of a complex
# value) in big-endian order when swap is set: uint32 and int64 from their
# base-256 digits, int32 with -2^31 and NA as 0x80000000. Bits are the
# elements that are not 0, eight to a byte from its lowest bit, or from its
# top bit with msb_first, the last byte padded with zeros.
stored_bytes <- function(x, type, swap = FALSE, msb_first = FALSE) {
  endian <- if (swap) "big" else "little"
  x <- as.vector(x)
  switch(type,
    int8 = , uint8 = le_bytes(as.integer(x), size = 1),
    int16 = , uint16 = writeBin(as.integer(x), raw(), size = 2, endian = endian),
    int32 = {
      words <- rep(NA_integer_, length(x))
      number <- !is.na(x) & x != -2^31
      words[number] <- as.integer(x[number])
      writeBin(words, raw(), size = 4, endian = endian)
    },
    uint32 = integer_bytes(as.double(x), 4, swap),
    int64 = integer_bytes(as.double(x), 8, swap),
    float32 = writeBin(as.double(x), raw(), size = 4, endian = endian),
    float64 = writeBin(as.double(x), raw(), size = 8, endian = endian),
    complex64 = writeBin(as.vector(rbind(Re(x), Im(x))), raw(), size = 4, endian = endian),
    complex128 = writeBin(as.complex(x), raw(), endian = endian),
    bit = {
      bits <- c(x != 0, logical(-length(x) %% 8))
      if (msb_first) bits <- as.vector(matrix(bits, 8)[8:1, ])
      packBits(bits, "raw")
    },
    stop("no stored type ", type))
}

# Stored words read back as unsigned 16-bit pieces, least significant first.
pieces16 <- function(bytes, n, per, swap) {
  endian <- if (swap) "big" else "little"
  pieces <- matrix(readBin(bytes, "integer", n * per, size = 2, signed = FALSE, endian = endian), per)
  if (swap) pieces[per:1, , drop = FALSE] else pieces
}

# The numbers that n stored elements stand for, read back with readBin, as
# doubles (complex for the complex types): int32's -2^31 is that number,
# uint32 and int64 come from their 16-bit pieces, every float32 NaN is NA,
# a float64 NaN or NA stays as stored, complex64 parts widen one by one.
# The scaling applies unless it is the identity (slope 1, intercept 0), and
# never to complex values; a missing float32 element stays NA under it.
stored_numbers <- function(bytes, type, n, swap = FALSE, slope = 1, intercept = 0) {
  endian <- if (swap) "big" else "little"
  x <- switch(type,
    int8 = le_read(bytes, "integer", n, size = 1, signed = TRUE),
    uint8 = le_read(bytes, "integer", n, size = 1, signed = FALSE),
    int16 = readBin(bytes, "integer", n, size = 2, signed = TRUE, endian = endian),
    uint16 = readBin(bytes, "integer", n, size = 2, signed = FALSE, endian = endian),
    int32 = {
      y <- as.double(readBin(bytes, "integer", n, size = 4, endian = endian))
      y[is.na(y)] <- -2^31  # readBin shows 0x80000000 as NA
      y
    },
    uint32 = { p <- pieces16(bytes, n, 2, swap); p[2, ] * 65536 + p[1, ] },
    int64 = {
      p <- pieces16(bytes, n, 4, swap)
      top <- ifelse(p[4, ] >= 32768, p[4, ] - 65536, p[4, ])
      ((top * 65536 + p[3, ]) * 65536 + p[2, ]) * 65536 + p[1, ]
    },
    float32 = readBin(bytes, "double", n, size = 4, endian = endian),
    float64 = readBin(bytes, "double", n, size = 8, endian = endian),
    complex64 = {
      parts <- matrix(readBin(bytes, "double", 2 * n, size = 4, endian = endian), 2)
      complex(real = parts[1, ], imaginary = parts[2, ])
    },
    complex128 = readBin(bytes, "complex", n, endian = endian),
    stop("no stored type ", type))
  if (is.complex(x)) return(x)
  x <- as.double(x)
  missing <- if (type == "float32") is.na(x) else logical(length(x))
  if (!isTRUE(slope == 1 && intercept == 0)) x <- x * slope + intercept
  x[missing] <- NA_real_
  x
}

# What decodeImage gives for n stored elements: R integers for the integer
# types of up to 32 bits when unscaled, the stored numbers otherwise.
decoded_values <- function(bytes, type, n, swap = FALSE, slope = 1, intercept = 0) {
  x <- stored_numbers(bytes, type, n, swap, slope, intercept)
  unscaled <- isTRUE(slope == 1 && intercept == 0)
  if (unscaled && type %in% c("int8", "uint8", "int16", "uint16", "int32")) as.integer(x) else x
}

# The stored form of a view array under a layout: storage axis r holds the
# view axis whose layout entry has magnitude r, reversed when it is negative.
stored_under <- function(view, layout) {
  d <- dim(view)
  if (is.null(d)) d <- length(view)
  if (length(layout) == 0) return(as.vector(view))
  view <- array(view, d)
  order <- match(seq_along(layout), abs(layout))
  stored <- aperm(view, order)
  index <- lapply(seq_along(order), function(r) {
    extent <- dim(stored)[r]
    if (layout[order[r]] < 0) rev(seq_len(extent)) else seq_len(extent)
  })
  as.vector(do.call(`[`, c(list(stored), index, drop = FALSE)))
}

# The layouts tried on an array of n axes: empty, identity, a permutation,
# reversed axes, and a permutation with reversals.
layouts_for <- function(n) {
  set.seed(n)
  p <- if (n > 1) sample(n) else 1L
  list(empty = integer(0), null = NULL, identity = seq_len(n), permuted = p,
       reversed = -seq_len(n), mixed = p * sample(c(-1L, 1L), n, replace = TRUE))
}

# The three reduction routines, with the defaults most tests use.
dense <- function(x, margin, name = "sum", na.rm = FALSE, threads = 1L)
  kv("reduceOverMargin", x, margin, name, na.rm, threads)
packed <- function(data, type, dim, margin, name = "sum", slope = 1, intercept = 0, na.rm = FALSE,
                   threads = 1L, layout = NULL)
  kv("reduceOverMarginPacked", data, type, dim, margin, name, slope, intercept, na.rm, threads, layout)
sparse <- function(mask, values, dim, spatial, margin, name = "sum", na.rm = FALSE, threads = 1L, layout = NULL)
  kv("reduceOverMarginSparse", mask, values, dim, spatial, margin, name, na.rm, threads, layout)

# Presence of each value by the rule of sparse images: NA and NaN count
# (x != 0 is NA for them), 0 and -0 do not; a complex value counts when
# either part does.
is_present <- function(x) {
  if (is.complex(x)) return(is_present(Re(x)) | is_present(Im(x)))
  nz <- x != 0
  nz[is.na(nz)] <- TRUE
  nz
}

# The mask R builds: whole 64-bit words, location i at bit i %% 8 of byte i %/% 8.
mask_of <- function(present) {
  padded <- c(present, logical((-length(present)) %% 64))
  packBits(padded, "raw")
}

# The mask and the values of a sparse image whose stored locations are the
# rows of `locations` (a column a volume), those marked in `present` kept:
# location after location, the volumes of each together.
sparse_parts <- function(locations, present)
  list(mask = mask_of(present), values = as.vector(t(locations[present, , drop = FALSE])))

# Doubles by bit pattern (16 hex digits, sign bit first), with whether each
# marks its location present: the zeros of either sign do not; NaNs of any
# sign, quietness and payload (R's NA among them) and the subnormals do.
double_patterns <- local({
  hex <- c(plus_zero = "0000000000000000", minus_zero = "8000000000000000", na = "7FF00000000007A2",
           nan = "7FF8000000000000", minus_nan = "FFF8000000000000", signalling = "7FF0000000000001",
           payload = "7FF80000DEADBEEF", all_ones = "FFFFFFFFFFFFFFFF", subnormal = "0000000000000001",
           minus_subnormal = "8000000000000001")
  bytes <- as.raw(strtoi(substring(paste(hex, collapse = ""), seq(1, 16 * length(hex), 2),
                                   seq(2, 16 * length(hex), 2)), 16L))
  list(values = readBin(bytes, "double", length(hex), size = 8, endian = "big"),
       present = !names(hex) %in% c("plus_zero", "minus_zero"), names = names(hex))
})

# The bytes of a vector (logical, integer, double or complex), so that NA,
# NaN payloads and signed zeros compare by their bits.
bits_of <- function(x) writeBin(as.vector(x), raw(), endian = "little")

# Reader and skipper over a raw vector in memory, recording every call.
over_bytes <- function(bytes) {
  position <- 0
  calls <- character()
  list(reader = function(n) {
         calls <<- c(calls, paste("read", format(n, scientific = FALSE)))
         take <- min(n, length(bytes) - position)
         out <- bytes[position + seq_len(take)]
         position <<- position + take
         out
       },
       skipper = function(n) { calls <<- c(calls, paste("skip", format(n, scientific = FALSE))); position <<- position + n },
       calls = function() calls, where = function() position)
}

# decodeImage over the bytes (or another source), with the defaults most tests use.
decode <- function(bytes, type, dim, layout = NULL, spatial = length(dim), mode = "dense", volumes = NULL,
                   swap = FALSE, slope = 1, intercept = 0, msb_first = FALSE, source = over_bytes(bytes)) {
  kv("decodeImage", source$reader, source$skipper, type, swap, slope, intercept, as.integer(dim), layout,
     as.integer(spatial), mode, volumes, NULL, msb_first)
}

# Vectors whose data R keeps in an alternative representation and makes
# only when first asked for it: compact sequences, and a wrapper around one
# (which, unlike the sequence, can carry a "dim" attribute).
altrep_inputs <- function(n, dim = NULL) {
  wrapped <- .Internal(wrap_meta(seq_len(n), 0L, 0L))
  if (!is.null(dim)) attr(wrapped, "dim") <- dim
  list(colon = 1:n, doubles = as.numeric(1:n), seq_len = seq_len(n), wrapped = wrapped)
}


# A copy of the vector x with R's object bit set, and no class attribute,
# which only C code makes: set in the serialized item's flags (bit 8 of the
# word after the 14-byte header of format 2).
object_bit <- function(x) {
  bytes <- serialize(x, NULL, xdr = TRUE, version = 2)
  bytes[17] <- as.raw(bitwOr(as.integer(bytes[17]), 1L))
  y <- unserialize(bytes)
  stopifnot(is.object(y), identical(attributes(y), attributes(x)))
  y
}
