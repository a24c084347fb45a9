# The R interface of the tarnlow library: BDeu scores and count tables of
# categorical data. The checks, the gathering of a family's columns and the
# calls of the library live in src/glue.c; these functions only name them.

bdeu <- function(data, child, parents = character(), iss = 1) {
  .Call(C_bdeu, data, child, parents, iss)
}

tarnlow_data <- function(data) {
  .Call(C_prepare, data)
}

print.tarnlow_data <- function(x, ...) {
  counts <- x[[5L]]
  names <- x[[3L]]
  if (is.null(names)) names <- as.character(seq_along(counts))
  cat(sprintf("tarnlow_data: %d rows, %d columns\n", x[[2L]], length(counts)))
  if (length(counts)) {
    shown <- ifelse(is.na(counts), "not a factor", paste(counts, "levels"))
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
  iss <- args$iss
  if (is.null(iss)) iss <- 1
  .Call(C_bdeu, data, node, parents, iss)
}

find_log_marg_lik <- function(codes, num_obs, num_vars, num_levels, alpha = 1) {
  .Call(C_find_log_marg_lik, codes, num_obs, num_vars, num_levels, alpha)
}
