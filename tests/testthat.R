library(testthat)
library(kestrium)

test_check("kestrium")
