# Writes the package's inst/NEWS.Rd, which news(package = "tarnlow") reads,
# from the project's NEWS.md: r/build.sh runs it on every build, so that the
# project keeps one list of changes.
#   R --vanilla --slave -f news_rd.R --args NEWS.md NEWS.Rd VERSION
# Reads the Markdown NEWS.md uses: "## VERSION (DATE)" or "## Unreleased"
# sections, "Topic:" lines, "- " items continued by indented lines, and
# paragraphs; inline code becomes \code{}.
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[[1]], encoding = "UTF-8", warn = FALSE)
version <- args[[3]]

escaped <- function(x) {
  x <- gsub("\\", "\\\\", x, fixed = TRUE)
  x <- gsub("%", "\\%", x, fixed = TRUE)
  x <- gsub("{", "\\{", x, fixed = TRUE)
  x <- gsub("}", "\\}", x, fixed = TRUE)
  gsub("`([^`]*)`", "\\\\code{\\1}", x)
}

out <- c("\\name{NEWS}", "\\title{News for Package 'tarnlow'}", "\\encoding{UTF-8}")
open <- character(0)  # the blocks open, innermost last
closeTo <- function(depth) {
  while (length(open) > depth) {
    out <<- c(out, "}")
    open <<- open[-length(open)]
  }
}
text <- character(0)  # the item or paragraph being read
flush <- function() {
  if (length(text)) {
    body <- escaped(paste(trimws(text), collapse = " "))
    out <<- c(out, if (identical(open[length(open)], "itemize")) paste("\\item", body) else body)
    text <<- character(0)
  }
}
for (line in lines) {
  if (grepl("^# ", line)) next
  if (grepl("^## ", line)) {
    flush()
    closeTo(0)
    title <- sub("^## +", "", line)
    heading <- if (grepl("^unreleased", title, ignore.case = TRUE)) {
      sprintf("Changes in version %s (unreleased)", version)
    } else {
      sprintf("Changes in version %s", title)
    }
    out <- c(out, sprintf("\\section{%s}{", escaped(heading)))
    open <- "section"
  } else if (grepl("^[A-Z][^:]*:$", line) && length(open) >= 1) {
    flush()
    closeTo(1)
    out <- c(out, sprintf("\\subsection{%s}{", escaped(sub(":$", "", line))))
    open <- c(open, "subsection")
  } else if (grepl("^- ", line)) {
    flush()
    if (!identical(open[length(open)], "itemize")) {
      out <- c(out, "\\itemize{")
      open <- c(open, "itemize")
    }
    text <- sub("^- ", "", line)
  } else if (!nzchar(trimws(line))) {
    flush()
    if (identical(open[length(open)], "itemize")) closeTo(length(open) - 1)
  } else if (length(open)) {
    text <- c(text, line)
  }
}
flush()
closeTo(0)
writeLines(enc2utf8(out), args[[2]], useBytes = TRUE)
