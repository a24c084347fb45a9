# Parent-set caches for exact structure learners: every column's candidate
# parent sets, scored and pruned in src/ (parent_sets.c); their jkl files are
# in jkl.R.

parent_sets <- function(data, max_parents = 3, iss = 1, threads = NULL) {
  .Call(C_parent_sets, data, max_parents, iss, threads)
}
