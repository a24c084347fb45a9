# Writes titanic.csv: one row per person aboard the Titanic in 1912 (2201
# rows), expanded from the counts in R's datasets::Titanic.
#   Rscript examples/data/make_titanic.R examples/data/titanic.csv
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[[1]] else "titanic.csv"
counts <- as.data.frame(datasets::Titanic, stringsAsFactors = FALSE)
people <- counts[rep(seq_len(nrow(counts)), counts$Freq), c("Class", "Sex", "Age", "Survived")]
write.csv(people, out, row.names = FALSE, quote = FALSE)
