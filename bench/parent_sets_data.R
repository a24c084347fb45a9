# Writes bnlearn's alarm, hailfinder and insurance data sets, from the
# bnlearn source release beside the project, as the parent-set benchmark
# reads them: a line of column names, a line of level counts, then one line
# of 0-based codes per row.
#   Rscript bench/parent_sets_data.R BNLEARN_TARBALL OUTDIR
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2)
unpacked <- tempfile("bnlearn")
names <- c("alarm", "hailfinder", "insurance")
untar(args[1], files = sprintf("bnlearn/data/%s.rda", names), exdir = unpacked)
dir.create(args[2], showWarnings = FALSE, recursive = TRUE)
for (name in names) {
  e <- new.env()
  load(file.path(unpacked, "bnlearn", "data", paste0(name, ".rda")), envir = e)
  d <- get(name, e)
  out <- file.path(args[2], paste0(name, ".codes"))
  writeLines(c(paste(names(d), collapse = " "),
               paste(vapply(d, nlevels, 1L), collapse = " ")), out)
  codes <- vapply(d, function(column) as.integer(column) - 1L, integer(nrow(d)))
  write.table(codes, out, append = TRUE, row.names = FALSE, col.names = FALSE)
}
unlink(unpacked, recursive = TRUE)
