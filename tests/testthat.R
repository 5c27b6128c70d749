library(testthat)
library(kavra)

test_check("kavra")
