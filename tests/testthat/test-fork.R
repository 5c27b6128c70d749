# Forked workers (parallel::mcparallel, mclapply): a child forked after the
# parent has run threaded calls must give the parent's results, on its own
# thread, instead of waiting for the parent's worker threads forever.

skip_if_not(.Platform$OS.type == "unix", "forked workers need a Unix system")

# Evaluates expr in a forked child and returns its value, or fails when the
# child gives no answer in time (a hang). A hung child is killed, never
# waited for: mccollect(wait = TRUE) would wait as long as the child.
in_fork <- function(expr, timeout = 30) {
  job <- parallel::mcparallel(expr, silent = TRUE)
  result <- parallel::mccollect(job, wait = FALSE, timeout = timeout)
  if (is.null(result)) {
    tools::pskill(job$pid, tools::SIGKILL)
    suppressWarnings(parallel::mccollect(job, wait = FALSE, timeout = 5))
    stop(sprintf("the forked child gave no result within %gs", timeout))
  }
  value <- result[[1]]
  if (inherits(value, "try-error")) stop("the forked child failed: ", attr(value, "condition")$message)
  value
}

# The threads of this process, from the kernel's view (Linux only).
process_threads <- function() {
  status <- "/proc/self/status"
  if (!file.exists(status)) return(NA_integer_)
  line <- grep("^Threads:", readLines(status), value = TRUE)
  as.integer(sub("^Threads:\\s*", "", line))
}

# The threads of a child forked from a fresh R that never loaded kavra: one
# where no emulator runs the process, and the emulator's own beside it where
# one does (qemu-user). A fault of kavra's that started threads in every
# forked child cannot reach it.
fresh_child_threads <- function() {
  code <- c(paste("process_threads <-", paste(deparse(process_threads), collapse = "\n")),
            "job <- parallel::mcparallel(process_threads())",
            "cat(parallel::mccollect(job)[[1]])")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(paste(code, collapse = "\n"))),
                 stdout = TRUE)
  as.integer(out)
}

set.seed(13)
dense <- array(sample(c(-2.5, 0, 1, 3.25, NA), 60 * 50 * 40, replace = TRUE), c(60L, 50L, 40L))
packed <- list(data = kv("packNarrow", dense, "int16", 0.5, 1), type = "int16", dim = dim(dense))
present <- array(runif(60 * 50) < 0.6, c(60L, 50L))
sparse_source <- dense
sparse_source[!as.vector(present)] <- 0
sparse <- kv("denseToSparse", array(sparse_source, c(60L, 50L, 40L)), 2L)

# Every routine that runs its loops on threads, with more threads than one
# region would need cores, so that each call opens a region in the parent.
threaded_calls <- list(
  reduceOverMargin = function() lapply(c("sum", "var", "range", "which.max"), function(r)
    kv("reduceOverMargin", dense, c(3L, 1L), r, TRUE, 8L)),
  reduceOverMarginPacked = function() lapply(list(NULL, c(2L, -1L, 3L)), function(layout)
    kv("reduceOverMarginPacked", packed$data, packed$type, packed$dim, 2L, "mean", 0.5, 1, TRUE, 8L, layout)),
  reduceOverMarginSparse = function()
    kv("reduceOverMarginSparse", sparse$mask, sparse$values, dim(dense), 2L, 3L, "sum", TRUE, 8L, NULL),
  permuteView = function() kv("permuteView", dense, c(3L, 1L, 2L), NULL, FALSE, 8L),
  # One batched reduction: more than 10,000,000 elements and several cells.
  batchedReduction = function() kv("reduceOverMargin", array(1:10000200, c(200L, 50001L)), 1L, "sum", FALSE, 8L)
)
# The apply routines evaluate R functions on R's thread; they join the table
# once they are registered.
if ("_kavra_applyOverMargin" %in% names(getDLLRegisteredRoutines("kavra")$.Call)) {
  threaded_calls$applyOverMargin <- function()
    kv("applyOverMargin", dense[1:6, 1:5, 1:4], 3L, function(x) sum(x, na.rm = TRUE), NULL, TRUE, 0, -1, NULL, 100)
}

test_that("a child forked after threaded calls gives the parent's results on every threaded routine", {
  for (name in names(threaded_calls)) {
    parent <- threaded_calls[[name]]()
    child <- in_fork(threaded_calls[[name]]())
    expect_identical(child, parent, label = paste(name, "in a forked child"))
  }
})

test_that("a forked child runs the threaded routines without starting threads; the parent keeps its threads", {
  skip_if(is.na(process_threads()), "no thread count of the process")
  threaded_calls$reduceOverMargin()
  parent <- process_threads()
  # A child that made no call has the threads of a child forked from an R
  # without kavra, and one that made threaded calls has no more.
  bare <- in_fork(process_threads())
  expect_identical(bare, fresh_child_threads())
  child <- in_fork({
    for (call in threaded_calls) call()
    process_threads()
  })
  expect_identical(child, bare)
  # The runtime keeps its worker threads between regions, unless it was
  # limited to one thread.
  limited <- Sys.getenv("OMP_THREAD_LIMIT") == "1" || Sys.getenv("OMP_NUM_THREADS") == "1"
  if (!limited && parallel::detectCores() > 1) expect_gt(parent, bare)
  after <- threaded_calls$permuteView()
  expect_identical(after, kv("permuteView", dense, c(3L, 1L, 2L), NULL, FALSE, 1L))
})

test_that("mclapply over threaded calls returns, nested forks included", {
  expected <- threaded_calls$reduceOverMargin()
  results <- in_fork(parallel::mclapply(1:2, function(i) threaded_calls$reduceOverMargin(), mc.cores = 2))
  expect_identical(results, list(expected, expected))
})
