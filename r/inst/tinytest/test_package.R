# The package's own pages: its news, its citation, and its help page, which
# links every function the package exports.
library(tarnlow)

version <- as.character(packageVersion("tarnlow"))
changes <- news(package = "tarnlow")
expect_true(inherits(changes, "news_db") && nrow(changes) > 0)
expect_true(version %in% changes$Version)
expect_true(all(nzchar(changes$Text)))

cited <- citation("tarnlow")
expect_true(length(cited) >= 3)
text <- paste(format(cited, style = "text"), collapse = "\n")
expect_true(grepl(sprintf("R package version %s", version), text, fixed = TRUE))
expect_true(grepl("Heckerman", text) && grepl("Buntine", text))

page <- tools::Rd_db("tarnlow")[["tarnlow-package.Rd"]]
linked <- tools:::.Rd_get_xrefs(page)[, "Target"]
unlisted <- setdiff(getNamespaceExports("tarnlow"), linked)
expect_identical(unlisted, character(0), info = "exports missing from ?tarnlow")
