# The worked example for exact learners (inst/doc/exact_learning.R) runs and
# finds the network its data were drawn from: its own stopifnot() calls check
# the arcs and the scores.
example <- system.file("doc", "exact_learning.R", package = "tarnlow")
expect_true(nzchar(example))
said <- capture.output(source(example, local = new.env()))
expect_identical(said[[length(said)]], "both networks are the true one's equivalence class")
