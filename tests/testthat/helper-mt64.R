# MT19937-64 written out in R, for checking the library's probabilistic
# rounding draw by draw. A 64-bit word is a vector of 64 bits (least
# significant first); products and sums go through four 16-bit limbs.
bits_of_hex <- function(hex) {
  digits <- strtoi(strsplit(hex, "")[[1]], 16L)
  as.integer(unlist(lapply(rev(digits), function(d) bitwAnd(bitwShiftR(d, 0:3), 1L))))
}
limbs_of <- function(bits) vapply(0:3, function(k) sum(bits[16 * k + 1:16] * 2^(0:15)), numeric(1))
bits_of_limbs <- function(limbs) as.integer(unlist(lapply(limbs, function(v) (v %/% 2^(0:15)) %% 2)))
shift_right <- function(bits, s) c(bits[(s + 1):64], integer(s))
shift_left <- function(bits, s) c(integer(s), bits[1:(64 - s)])
xor64 <- function(a, b) bitwXor(a, b)
and64 <- function(a, b) bitwAnd(a, b)

# (a * b + addend) mod 2^64, a and b as limbs.
mul_add64 <- function(a, b, addend) {
  p <- numeric(4)
  for (i in 1:4) for (j in 1:(5 - i)) p[i + j - 1] <- p[i + j - 1] + a[i] * b[j]
  p[1] <- p[1] + addend
  for (k in 1:4) {
    carry <- p[k] %/% 65536
    p[k] <- p[k] %% 65536
    if (k < 4) p[k + 1] <- p[k + 1] + carry
  }
  p
}

# The first n uniforms of the library's rule for a seed below 2^53:
# nearest double of each 64-bit output, times 2^-64.
mt64_uniforms <- function(seed, n) {
  stopifnot(n <= 312)
  f <- limbs_of(bits_of_hex("5851F42D4C957F2D"))
  state <- vector("list", 312)
  state[[1]] <- bits_of_limbs((seed %/% 65536^(0:3)) %% 65536)
  for (i in 2:312) {
    previous <- state[[i - 1]]
    state[[i]] <- bits_of_limbs(mul_add64(limbs_of(xor64(previous, shift_right(previous, 62))), f, i - 1))
  }
  upper <- c(integer(31), rep(1L, 33))
  lower <- c(rep(1L, 31), integer(33))
  a <- bits_of_hex("B5026F5AA96619E9")
  for (i in 1:312) {
    x <- bitwOr(and64(state[[i]], upper), and64(state[[i %% 312 + 1]], lower))
    twisted <- shift_right(x, 1)
    if (x[1] == 1L) twisted <- xor64(twisted, a)
    state[[i]] <- xor64(state[[(i + 155) %% 312 + 1]], twisted)
  }
  d <- bits_of_hex("5555555555555555")
  b <- bits_of_hex("71D67FFFEDA60000")
  c <- bits_of_hex("FFF7EEE000000000")
  vapply(seq_len(n), function(i) {
    y <- state[[i]]
    y <- xor64(y, and64(shift_right(y, 29), d))
    y <- xor64(y, and64(shift_left(y, 17), b))
    y <- xor64(y, and64(shift_left(y, 37), c))
    y <- xor64(y, shift_right(y, 43))
    l <- limbs_of(y)
    u <- ((l[4] * 2^48 + l[3] * 2^32 + l[2] * 2^16) + l[1]) * 2^-64
    if (u >= 1) 1 - 2^-53 else u
  }, numeric(1))
}
