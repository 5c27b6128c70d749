# Inputs as R users pass them: compact and deferred (ALTREP) vectors,
# vectors carrying names, classes or a "dim" that disagrees with their
# length, long vectors, and calls that fail over and over.

# An R vector whose "dim" attribute disagrees with its length, as C code or
# a damaged file can make one: R's own `dim<-` refuses it, unserialize does
# not. The vector part of the serialized form of a well-formed array is
# replaced by that of x.
with_unchecked_dim <- function(x, dim) {
  stopifnot(typeof(x) %in% c("logical", "integer", "double"), prod(dim) > 0)
  lines <- function(v) strsplit(rawToChar(serialize(v, NULL, ascii = TRUE)), "\n")[[1]]
  plain <- lines(x[seq_along(x)])
  shaped <- lines(structure(vector(typeof(x), prod(dim)), dim = as.integer(dim)))
  attributes_part <- shaped[seq(9 + prod(dim), length(shaped))]
  unserialize(charToRaw(paste0(paste(c(shaped[1:7], plain[-(1:7)], attributes_part), collapse = "\n"), "\n")))
}

is_altrep <- function(x) grepl("altrep|compact|deferred|wrapper", paste(capture.output(.Internal(inspect(x))),
                                                                        collapse = " "), ignore.case = TRUE)

# Calls that read a vector's data, each given a vector of n = 24 values.
data_calls <- list(
  reduceOverMargin = function(x) kv("reduceOverMargin", x, 1L, "sum", FALSE, 2L),
  valueRange = function(x) kv("valueRange", x),
  packNarrow = function(x) kv("packNarrow", x, "int16", 1, 0),
  permuteView = function(x) kv("permuteView", x, 1L, NULL, FALSE, 2L),
  lineSums = function(x) kv("lineSums", x, 1L, NULL, FALSE),
  denseToSparse = function(x) kv("denseToSparse", x, 1L),
  viewGather = function(x) kv("viewGather", x, c(4L, 6L), c(2L, 1L)),
  strideIteratorAccumulate = function(x) kv("strideIteratorAccumulate", as.numeric(x), 2L),
  viewIndices = function(x) kv("viewIndices", as.numeric(x), c(4L, 6L), c(-2L, 1L)),
  expandIndices = function(x) kv("expandIndices", array(0, c(4L, 6L)), as.numeric(x), NULL, FALSE),
  narrowElements = function(x) kv("narrowElements", as.raw(1:24), "uint8", 24, as.numeric(x), 2, 1),
  sparseToDense = function(x) kv("sparseToDense", mask_of(rep(TRUE, 24)), x, 24L, 1L, NULL),
  maskFromLogical = function(x) kv("maskFromLogical", x > 12)
)

test_that("compact and deferred vectors give the results of ordinary vectors", {
  n <- 24L
  compact <- list(colon = 1:n, seq_len = seq_len(n), doubles = as.numeric(1:n))
  for (kind in names(compact)) {
    x <- compact[[kind]]
    expect_true(is_altrep(x), label = paste(kind, "is a compact vector"))
    plain <- x[seq_along(x)]
    for (name in names(data_calls)) {
      expect_identical(data_calls[[name]](x), data_calls[[name]](plain), label = paste(name, "of", kind))
    }
  }
  # A deferred string vector: refused as data, used for its geometry.
  strings <- as.character(1:n)
  expect_true(is_altrep(strings))
  expect_error(kv("reduceOverMargin", strings, 1L, "sum", FALSE, 1L), "Unsupported storage mode 'character'")
  expect_identical(kv("rasterInfo", strings, NULL, FALSE), kv("rasterInfo", strings[seq_len(n)], NULL, FALSE))
  expect_match(kv("dataAddress", strings), "^[0-9a-f]{16}$")
})

test_that("names and classes on the data change no result", {
  x <- as.numeric(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4))
  dressed <- list(names = setNames(x, paste0("v", seq_along(x))), class = structure(x, class = "measurement"),
                  both = structure(x, names = letters[1:24], class = c("a", "b"), units = "mm"))
  for (kind in names(dressed)) for (name in setdiff(names(data_calls), "maskFromLogical")) {
    expect_identical(data_calls[[name]](dressed[[kind]]), data_calls[[name]](x), label = paste(name, "with", kind))
  }
})

test_that("a dim that disagrees with the vector's length is refused before any element is read", {
  for (d in list(c(2L, 4L), c(1L, 2L), c(3L, 3L, 3L))) {
    x <- with_unchecked_dim(as.numeric(1:6), d)
    expect_identical(length(x), 6L)
    expect_identical(attr(x, "dim"), d)
    message <- sprintf("Dimensions imply %d elements, but the object has 6", prod(d))
    expect_error(kv("reduceOverMargin", x, 1L, "sum", FALSE, 2L), message, fixed = TRUE)
    expect_error(kv("permuteView", x, rev(seq_along(d)), NULL, FALSE, 2L), message, fixed = TRUE)
    expect_error(kv("lineSums", x, 1L, NULL, FALSE), message, fixed = TRUE)
    expect_error(kv("denseToSparse", x, NULL), message, fixed = TRUE)
    expect_error(kv("rasterInfo", x, NULL, FALSE), message, fixed = TRUE)
    expect_error(kv("flattenIndices", x, matrix(1L, 1, length(d)), NULL, FALSE), message, fixed = TRUE)
    # Routines that read the data as a plain vector ignore the dim.
    expect_identical(kv("valueRange", x)$high, 6)
  }
})

# The machine's available memory, in bytes (Linux), or NA.
available_memory <- function() {
  if (!file.exists("/proc/meminfo")) return(NA_real_)
  line <- grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(sub("^MemAvailable:\\s*([0-9]+).*$", "\\1", line)) * 1024
}

test_that("packed data of 2^31 + 1 bytes is read to its last byte", {
  n <- 2^31 + 1
  skip_if(is.na(available_memory()) || available_memory() < 3 * n, "not enough memory for a vector of 2^31 + 1 bytes")
  data <- raw(n)
  data[c(1, 2^31, n)] <- as.raw(c(7, 11, 200))
  # 2^31 + 1 = 3 * 715827883: one sum per row of three; byte 2^31 is in
  # row 2^31 - 1 mod 3 + 1 = 2, byte 2^31 + 1 in row 3.
  sums <- kv("reduceOverMarginPacked", data, "uint8", c(3L, 715827883L), 1L, "sum", 1, 0, FALSE, 4L, NULL)
  expect_identical(sums, c(7, 11, 200))
  expect_identical(kv("narrowElements", data, "uint8", n, c(n, 2^31, 1, n - 2), 1, 0), c(200, 11, 7, 0))
  expect_identical(kv("narrowSummary", data, "uint8", n, 1, 0, FALSE)[c("sum", "max", "count")],
                   list(sum = 218, max = 200, count = n))
  expect_error(kv("narrowElements", data, "uint8", n, n + 1, 1, 0), "out of range")
})

test_that("10,000 failing calls do not grow the process's resident memory", {
  skip_if_not(file.exists("/proc/self/status"), "no resident-memory figure for this process")
  # The address sanitizer keeps freed memory in quarantine: resident memory
  # grows by design there.
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "resident memory is not comparable under the address sanitizer")
  resident <- function() {
    gc(FALSE)
    line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
    as.numeric(sub("^VmRSS:\\s*([0-9]+).*$", "\\1", line)) * 1024
  }
  failing <- list(
    # The library's own check, after the arguments are converted.
    function() kv("reduceOverMargin", array(1:24, c(4L, 6L)), 3L, "sum", FALSE, 1L),
    # A conversion failure of the last argument.
    function() kv("reduceOverMarginPacked", raw(8), "int8", 8L, 1L, "sum", 1, 0, FALSE, "many", NULL),
    # A failure once the result is allocated and partly filled.
    function() kv("narrowElements", as.raw(1:8), "uint8", 8, c(1, 2, 3, 9), 1, 0),
    # An R error in a reader, unwound through the decoder.
    function() kv("decodeImage", function(n) stop("no more bytes"), function(n) NULL, "int16", FALSE, 1, 0, 4L, NULL,
                  1L, "dense", NULL, NULL, FALSE),
    # Hostile text in a name check.
    function() kv("packNarrow", 1:4, strrep("%s", 100), 1, 0))
  fail_all <- function(times) for (i in seq_len(times)) for (call in failing) try(call(), silent = TRUE)
  fail_all(200)
  before <- resident()
  fail_all(2000)
  first <- resident()
  fail_all(2000)
  # R's heap settles within the first rounds; what the library would leak
  # grows with every call.
  expect_lt(first - before, 8 * 2^20)
  expect_lt(resident() - first, 2^20)
})
