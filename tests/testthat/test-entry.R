test_that("the last bad argument is the one reported", {
  expect_error(kv("viewIndices", "a", "b", NULL),
               "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  expect_error(kv("chunkPartition", "a", "b"),
               "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
})

test_that("arguments are converted with the binding layer's messages", {
  cases <- list(
    list(quote(kv("viewGather", 1, NULL, NULL)), "Not compatible with requested type: [type=NULL; target=integer]."),
    list(quote(kv("chunkPartition", c(1, 2), 1L)), "Expecting a single value: [extent=2]."),
    list(quote(kv("chunkPartition", NULL, 1L)), "Expecting a single value: [extent=0]."),
    list(quote(kv("chunkPartition", 10, "a")), "Not compatible with requested type: [type=character; target=integer]."),
    list(quote(kv("rasterInfo", 1:3, NULL, "yes")), "Not compatible with requested type: [type=character; target=logical]."))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # A double vector for an integer vector parameter is truncated by R's coercion.
  expect_identical(kv("viewIndices", 2, 2.9, NULL), 2)
})

test_that("a logical NA passed for a flag reads as true", {
  expect_false(kv("rasterInfo", 1:3, NULL, NA)$fixed)
})

test_that("a library error is an R error with Rcpp's classes and the caller's call", {
  caller <- function() kv("viewGather", 1:6, c(2L, 3L), 1L)
  failure <- tryCatch(caller(), error = identity)
  expect_identical(conditionMessage(failure), "Layout must have one entry per dimension (2)")
  expect_identical(class(failure)[1], "Rcpp::exception")
  expect_identical(tail(class(failure), 2), c("error", "condition"))
  expect_identical(conditionCall(failure), quote(kv("viewGather", 1:6, c(2L, 3L), 1L)))
  conversion <- tryCatch(caller <- kv("viewGather", 1, NULL, NULL), error = identity)
  expect_identical(class(conversion)[1], "Rcpp::not_compatible")
})

test_that("an R error raised while setting a result attribute reaches R unchanged", {
  expect_error(kv("viewGather", 5, integer(0), NULL), "length-0 dimension vector is invalid")
})

test_that("only the registered routines are reachable, each with its argument count", {
  routines <- getDLLRegisteredRoutines("kavra")$.Call
  expect_true(all(startsWith(names(routines), "_kavra_")))
  counts <- vapply(routines, function(r) r$numParameters, integer(1))
  expect_identical(unname(counts[c("_kavra_rasterInfo", "_kavra_parallelInfo", "_kavra_viewGather")]), c(3L, 0L, 3L))
  expect_error(.Call("_kavra_viewGather", 1, PACKAGE = "kavra"), "Incorrect number of arguments")
})

test_that("the registered routines are those of the routine list and of the README's table", {
  routines <- getDLLRegisteredRoutines("kavra")$.Call
  counts <- vapply(routines, function(r) r$numParameters, integer(1))
  names(counts) <- sub("^_kavra_", "", names(routines))
  list_file <- test_path("..", "..", "src", "entry", "routines.h")
  readme <- test_path("..", "..", "README.md")
  skip_if_not(file.exists(list_file) && file.exists(readme), "the sources are not beside the tests")
  listed <- regmatches(readLines(list_file), regexpr("(?<=X\\()[A-Za-z]+(?=\\))", readLines(list_file), perl = TRUE))
  expect_identical(names(counts), listed)
  rows <- grep("^\\| `_kavra_", readLines(readme), value = TRUE)
  cells <- strsplit(rows, "|", fixed = TRUE)
  documented <- sub("^ `_kavra_([A-Za-z]+)` $", "\\1", vapply(cells, `[`, "", 2))
  arguments <- trimws(vapply(cells, `[`, "", 3))
  documented_counts <- ifelse(arguments == "(none)", 0L, lengths(strsplit(arguments, ",")))
  names(documented_counts) <- documented
  expect_identical(sort(documented), sort(listed))
  expect_identical(documented_counts[listed], counts[listed])
})
