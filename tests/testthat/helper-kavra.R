# Calls a registered routine of the package by its function name.
kv <- function(name, ...) .Call(paste0("_kavra_", name), ..., PACKAGE = "kavra")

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
