# The R interface of the tarnlow library: BDeu scores and count tables of
# categorical data. The checks and the calls of the library live in src/
# (source.c: the data; family.c: the family and its faults; entries.c: the
# entry points); these functions only name them.

bdeu <- function(data, child, parents = character(), iss = 1, accurate = FALSE) {
  .Call(C_bdeu, data, child, parents, iss, accurate)
}

tarnlow_data <- function(data) {
  .Call(C_prepare, data)
}

print.tarnlow_data <- function(x, ...) {
  levels <- x$levels
  names <- x$names
  if (is.null(names)) names <- as.character(seq_along(levels))
  cat(sprintf("tarnlow_data: %d rows, %d columns\n", x$rows, length(levels)))
  if (length(levels)) {
    shown <- ifelse(is.na(levels), "not a factor", paste(levels, "levels"))
    cat(paste0("  ", names, ": ", shown, collapse = "\n"), "\n", sep = "")
  }
  invisible(x)
}

bdeu_table <- function(data, variables) {
  .Call(C_table, data, variables)
}

collapse_table <- function(table) {
  .Call(C_collapse, table)
}

bnlearn_bdeu <- function(node, parents, data, args) {
  .Call(C_bnlearn_bdeu, node, parents, data, args)
}

find_log_marg_lik <- function(codes, num_obs, num_vars, num_levels, alpha = 1) {
  .Call(C_find_log_marg_lik, codes, num_obs, num_vars, num_levels, alpha)
}
