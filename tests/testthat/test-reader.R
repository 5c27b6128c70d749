# The reader protocol: which byte counts the decoder asks its reader and
# skipper for, what it makes of their results, and how their errors travel.

# Reader and skipper over a file connection, recording every call.
over_file <- function(path) {
  con <- file(path, "rb")
  calls <- character()
  list(reader = function(n) { calls <<- c(calls, paste("read", format(n, scientific = FALSE))); readBin(con, "raw", n) },
       skipper = function(n) { calls <<- c(calls, paste("skip", format(n, scientific = FALSE))); seek(con, n, origin = "current") },
       calls = function() calls, where = function() seek(con), close = function() close(con))
}

test_that("volumes are visited in ascending order, gaps skipped once, through a file connection", {
  m <- 6L
  path <- tempfile(fileext = ".bin")
  on.exit(unlink(path))
  image <- matrix(sample(0:65535, 5 * m), m)  # 5 volumes of 6 uint16 elements
  writeBin(stored_bytes(image, "uint16"), path)
  cases <- list(
    # Volume 1 is read after a skip of volume 0, then volume 2 is skipped.
    list(c(3, 1), c("skip 12", "read 12", "skip 12", "read 12"), 4 * 12),
    list(0, "read 12", 12),
    list(c(2, 2), c("skip 24", "read 12"), 3 * 12),
    list(c(4, 0, 4, 1), c("read 12", "read 12", "skip 24", "read 12"), 5 * 12),
    list(numeric(0), character(), 0))
  for (case in cases) {
    source <- over_file(path)
    result <- decode(NULL, "uint16", c(m, 5L), spatial = 1L, volumes = case[[1]], source = source)
    expect_identical(result, as.vector(image[, case[[1]] + 1]), label = deparse(case[[1]]))
    expect_identical(source$calls(), case[[2]], label = deparse(case[[1]]))
    # Nothing is consumed after the last requested volume.
    expect_identical(source$where(), case[[3]], label = deparse(case[[1]]))
    source$close()
  }
})

test_that("each route asks for the bytes it needs and no more", {
  bytes <- as.raw(seq_len(40))
  cases <- list(
    list("int16", c(4L, 5L), 2L, "dense", NULL, "read 40"),
    list("int16", c(4L, 5L), 1L, "dense", c(1, 1), c("skip 8", "read 8")),
    list("int32", c(2L, 5L), 1L, "packed", c(3, 0), c("read 8", "skip 16", "read 8")),
    list("uint8", c(4L, 5L), 1L, "packed", NULL, "read 20"),
    # A bit image is read whole in one call, also for a selection or nothing.
    list("bit", c(10L, 1L), 1L, "dense", NULL, "read 2"),
    list("bit", c(4L, 5L), 1L, "dense", c(4, 4), "read 3"),
    list("bit", c(4L, 0L), 1L, "dense", NULL, "read 0"),
    # No element, no reader call.
    list("float64", c(4L, 0L), 2L, "dense", NULL, character()),
    list("float64", c(0L, 5L), 1L, "dense", 3, character()),
    list("int16", c(4L, 5L), 1L, "packed", numeric(0), character()))
  for (case in cases) {
    source <- over_bytes(bytes)
    decode(NULL, case[[1]], case[[2]], NULL, case[[3]], case[[4]], case[[5]], source = source)
    expect_identical(source$calls(), case[[6]], label = paste(case[[1]], case[[4]], deparse(case[[5]])))
  }
})

test_that("one reader call asks for at most 64 MiB", {
  limit <- 67108864
  counts <- numeric()
  reader <- function(n) { counts <<- c(counts, n); raw(n) }
  # complex128: 4,194,304 elements per call.
  result <- kv("decodeImage", reader, function(n) NULL, "complex128", FALSE, 1, 0, 4194305L, NULL, 1L, "dense",
               NULL, NULL, FALSE)
  expect_identical(counts, c(limit, 16))
  expect_identical(length(result), 4194305L)
  rm(result)
  counts <- numeric()
  # Kept packed, the bytes come in the same chunks.
  result <- kv("decodeImage", reader, function(n) NULL, "int16", FALSE, 1, 0, c(2L, 16777217L), NULL, 1L, "packed",
               NULL, NULL, FALSE)
  expect_identical(counts, c(limit, 4))
  expect_equal(length(result), limit + 4)
})

test_that("reader results are coerced to raw and must have the length asked for", {
  decode_with <- function(reader) {
    kv("decodeImage", reader, function(n) NULL, "uint8", FALSE, 1, 0, 100L, NULL, 1L, "dense", NULL, NULL, FALSE)
  }
  expect_error(decode_with(function(n) raw(40)),
               "Unexpected end of data: 100 bytes were wanted but only 40 were available", fixed = TRUE)
  expect_error(decode_with(function(n) raw(120)),
               "Unexpected end of data: 100 bytes were wanted but only 120 were available", fixed = TRUE)
  expect_error(decode_with(function(n) NULL), "Not compatible with requested type: [type=NULL; target=raw].",
               fixed = TRUE)
  expect_error(decode_with(function(n) rep("a", n)),
               "Not compatible with requested type: [type=character; target=raw].", fixed = TRUE)
  # Numbers are coerced as R coerces them.
  expect_identical(decode_with(function(n) rep_len(c(7L, 200L), n)), rep_len(c(7L, 200L), 100))
  # A coercion warning turned into an error reaches the caller as that error.
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(decode_with(function(n) rep(300, n)), "out-of-range values treated as 0")
})

test_that("the reader is called with a double in the global environment", {
  seen <- list()
  reader <- function(n) { seen <<- list(type = typeof(n), length = length(n), frame = parent.frame()); raw(n) }
  kv("decodeImage", reader, function(n) NULL, "uint8", FALSE, 1, 0, 3L, NULL, 1L, "dense", NULL, NULL, FALSE)
  expect_identical(seen, list(type = "double", length = 1L, frame = globalenv()))
})

test_that("an R error in the reader or the skipper reaches the caller unchanged", {
  failure <- structure(class = c("readFailure", "error", "condition"),
                       list(message = "the source went away", call = quote(fetch(n))))
  broken <- function(n) stop(failure)
  works <- function(n) raw(n)
  caught <- tryCatch(kv("decodeImage", broken, works, "uint8", FALSE, 1, 0, 3L, NULL, 1L, "dense", NULL, NULL,
                        FALSE), readFailure = identity)
  expect_identical(caught, failure)
  caught <- tryCatch(kv("decodeImage", works, broken, "int16", FALSE, 1, 0, c(3L, 2L), NULL, 1L, "dense", 1, NULL,
                        FALSE), readFailure = identity)
  expect_identical(caught, failure)
  # A plain stop() keeps its message and its call.
  caught <- tryCatch(kv("decodeImage", works, function(n) stop("cannot seek"), "int16", FALSE, 1, 0, c(3L, 2L), NULL,
                        1L, "packed", 1, NULL, FALSE), error = identity)
  expect_identical(conditionMessage(caught), "cannot seek")
  expect_identical(class(caught), c("simpleError", "error", "condition"))
})

test_that("reader and skipper must be functions", {
  expect_error(kv("decodeImage", 1, function(n) NULL, "uint8", FALSE, 1, 0, 3L, NULL, 1L, "dense", NULL, NULL, FALSE),
               "Cannot convert object to a function: [type=double; target=CLOSXP, SPECIALSXP, or BUILTINSXP].",
               fixed = TRUE)
  # A builtin serves as a reader.
  expect_identical(kv("decodeImage", raw, function(n) NULL, "uint8", FALSE, 1, 0, 3L, NULL, 1L, "dense", NULL, NULL,
                      FALSE), c(0L, 0L, 0L))
})
