# Interrupts for real: a child R process runs a long call, receives SIGINT
# as a user's Ctrl-C would send it, and must see an R interrupt well before
# the call would have finished, then go on working. R errors raised in a
# caller's function must reach R unchanged, leaving the process usable.

skip_if_not(.Platform$OS.type == "unix", "signals to child processes need a Unix system")

library_dir <- dirname(find.package("kavra"))

# Runs `body` (R code that defines `long_call()`, `after()` and optionally
# `setup`) in a child R process: the child announces itself, makes
# long_call() inside tryCatch(interrupt = ), then calls after() and writes
# what happened. The parent sends SIGINT `delay` seconds after the
# announcement. Returns the child's report as a list.
interrupt_child <- function(body, delay = 0.5, timeout = 60) {
  dir <- tempfile("kavra-interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- lapply(c(started = "started", report = "report.rds", log = "log.txt"), function(f) file.path(dir, f))
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(library_dir)),
    "suppressPackageStartupMessages(library(kavra))",
    "kv <- function(name, ...) .Call(paste0('_kavra_', name), ..., PACKAGE = 'kavra')",
    body,
    "outcome <- 'finished'",
    "started <- NA",
    "elapsed <- tryCatch({",
    sprintf("  writeLines(as.character(Sys.getpid()), %s)", deparse(files$started)),
    "  started <- proc.time()[['elapsed']]",
    "  long_call()",
    "  proc.time()[['elapsed']] - started",
    "}, interrupt = function(e) { outcome <<- 'interrupt'; proc.time()[['elapsed']] - started },",
    "   error = function(e) { outcome <<- paste('error:', conditionMessage(e)); NA })",
    "after_value <- tryCatch(after(), error = function(e) paste('error:', conditionMessage(e)))",
    sprintf("saveRDS(list(outcome = outcome, elapsed = elapsed, after = after_value), %s)", deparse(files$report))),
    script)
  pid <- NA_integer_
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), wait = FALSE,
          stdout = files$log, stderr = files$log)
  waited <- 0
  while (!file.exists(files$started) && waited < timeout) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  if (file.exists(files$started)) {
    Sys.sleep(0.1)
    pid <- as.integer(readLines(files$started))
    Sys.sleep(delay)
    tools::pskill(pid, tools::SIGINT)
  }
  while (!file.exists(files$report) && waited < timeout) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  if (!file.exists(files$report)) {
    if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
    log <- if (file.exists(files$log)) paste(readLines(files$log), collapse = "\n") else ""
    stop("the child process gave no report within ", timeout, "s; its output:\n", log)
  }
  Sys.sleep(0.1)
  readRDS(files$report)
}

test_that("an interrupt ends a batched reduction early and the process goes on working", {
  # About 3 s on one thread: 200 MB of int8 values reduced over a layout
  # that makes every cell's walk stride through memory, in batches.
  report <- interrupt_child(c(
    "data <- rep_len(as.raw(c(7:255, 0:6, 3:200)), 2e8)",
    "long_call <- function() kv('reduceOverMarginPacked', data, 'int8', c(200L, 1000L, 1000L), 3L,",
    "                           'which.max', 0.5, 1, FALSE, 1L, c(3L, 2L, 1L))",
    "after <- function() {",
    "  started <- proc.time()[['elapsed']]",
    "  full <- long_call()",
    "  small <- kv('reduceOverMargin', matrix(1:6, 2), 1L, 'sum', FALSE, 2L)",
    "  list(full = proc.time()[['elapsed']] - started, small = small)",
    "}"))
  if (report$outcome == "finished") skip("the reduction finished before the interrupt arrived")
  expect_identical(report$outcome, "interrupt")
  expect_identical(report$after$small, c(9, 12))
  expect_lt(report$elapsed, 0.5 + 0.5 * report$after$full)
})

test_that("an interrupt in a slow reader ends decodeImage as an interrupt", {
  report <- interrupt_child(c(
    "reads <- 0",
    "reader <- function(n) { reads <<- reads + 1; Sys.sleep(30); as.raw(seq_len(n) %% 256) }",
    "long_call <- function() kv('decodeImage', reader, function(n) NULL, 'uint8', FALSE, 1, 0, c(4L, 4L), NULL, 2L,",
    "                           'dense', NULL, NULL, FALSE)",
    "after <- function() {",
    "  quick <- function(n) as.raw(seq_len(n) %% 256)",
    "  list(reads = reads, value = kv('decodeImage', quick, function(n) NULL, 'uint8', FALSE, 1, 0, c(4L, 4L), NULL,",
    "                                 2L, 'dense', NULL, NULL, FALSE))",
    "}"))
  expect_identical(report$outcome, "interrupt")
  expect_lt(report$elapsed, 10)
  expect_identical(report$after$reads, 1)
  expect_equal(as.vector(report$after$value), as.numeric(1:16))
})

test_that("an R error in a reader reaches the caller unchanged, and the decoder goes on working", {
  failing <- function(n) stop("the disk went away")
  condition <- tryCatch(kv("decodeImage", failing, function(n) NULL, "int16", FALSE, 1, 0, 3L, NULL, 1L, "dense",
                           NULL, NULL, FALSE), error = identity)
  expect_identical(conditionMessage(condition), "the disk went away")
  quick <- function(n) as.raw(c(1, 0, 2, 0, 3, 0))[seq_len(n)]
  expect_equal(as.vector(kv("decodeImage", quick, function(n) NULL, "int16", FALSE, 1, 0, 3L, NULL, 1L, "dense",
                            NULL, NULL, FALSE)), c(1, 2, 3))
})

test_that("an interrupt ends the apply loop over many slices", {
  # The apply routines check for an interrupt every 100 slices.
  report <- interrupt_child(c(
    "data <- array(as.numeric(1:4e6), c(4L, 1e6L))",
    "long_call <- function() kv('applyOverMargin', data, 2L, function(x) { s <- 0; for (v in x) s <- s + v; s },",
    "                           NULL, TRUE, 0, -1, NULL, 100)",
    "after <- function() kv('applyOverMargin', matrix(1:6, 2), 2L, sum, NULL, TRUE, 0, -1, NULL, 100)"))
  if (report$outcome == "finished") skip("the apply loop finished before the interrupt arrived")
  expect_identical(report$outcome, "interrupt")
  expect_lt(report$elapsed, 10)
  expect_equal(report$after$values, c(3, 7, 11))
})
