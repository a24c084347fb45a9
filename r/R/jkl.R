# The jkl files of parent-set caches, read as untrusted input by the grammar
# that the Python package's read_jkl follows too (and written so that both
# read them back): UTF-8 (a byte-order mark allowed), lines ended by \n or
# \r\n, fields separated by spaces and tabs, no other white space or control
# character; counts of ASCII digits up to 2^31 - 1, finite decimal scores,
# K matching its parents, every parent a variable other than the child and
# named once, no name that reads as a score unless a count.

jklIntMax <- 2147483647
# The characters no jkl file holds (control characters and Unicode's white
# space other than the space and tab between fields), as UTF-8 bytes; \x01
# also stands for a NUL byte, which no R string holds.
jklForbidden <- paste0("[\\x01-\\x08\\x0a-\\x1f\\x7f]|\\xc2[\\x80-\\xa0]|\\xe1\\x9a\\x80|",
                       "\\xe2\\x80[\\x80-\\x8a\\xa8\\xa9\\xaf]|\\xe2\\x81\\x9f|\\xe3\\x80\\x80|",
                       "\\xef\\xbb\\xbf")
jklScore <- "^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"
jklCount <- "^[0-9]+$"

# TRUE where text (UTF-8) is a whole number from 0 to 2^31 - 1.
jklIsCount <- function(text) {
  grepl(jklCount, text, perl = TRUE) & nchar(sub("^0+", "", text), "bytes") <= 10 &
    suppressWarnings(as.numeric(text)) <= jklIntMax
}

# Strings in UTF-8, marked so: converted from their declared encoding, and
# native strings of a UTF-8 session left as they are (enc2utf8 would escape
# their invalid bytes), so that validUTF8 sees what would be written.
jklUtf8 <- function(x) {
  x <- as.character(x)
  native <- Encoding(x) == "unknown" & isTRUE(l10n_info()[["UTF-8"]])
  convert <- !native & Encoding(x) != "bytes" & !is.na(x)
  x[convert] <- enc2utf8(x[convert])
  valid <- !is.na(x) & validUTF8(x)
  Encoding(x[valid]) <- "UTF-8"
  x
}

# Why a jkl file cannot hold each name: NA where it can.
jklNameFault <- function(x) {
  x <- jklUtf8(x)
  why <- rep(NA_character_, length(x))
  valid <- !is.na(x) & validUTF8(x)
  why[!valid] <- "it is not UTF-8"
  why[valid & !nzchar(x)] <- "it is empty"
  spaced <- valid & nzchar(x) & (grepl("[ \t]", x, useBytes = TRUE) |
                                   grepl(jklForbidden, x, perl = TRUE, useBytes = TRUE))
  why[spaced] <- "it has white space or a control character"
  number <- valid & is.na(why) & grepl(jklScore, x, perl = TRUE) & !grepl(jklCount, x, perl = TRUE)
  why[number] <- "it reads as a score"
  why
}

# Names as a jkl file holds them (UTF-8), or an error for the first it cannot.
jklNames <- function(x) {
  why <- jklNameFault(x)
  if (any(!is.na(why))) {
    k <- which(!is.na(why))[[1]]
    stop(sprintf("a jkl file cannot hold the name '%s': %s", x[[k]], why[[k]]), call. = FALSE)
  }
  jklUtf8(x)
}

write_jkl <- function(cache, file, names = TRUE) {
  if (!is.list(cache) || is.null(names(cache))) {
    stop("cache must be a named list, as parent_sets() returns", call. = FALSE)
  }
  if (!is.logical(names) || length(names) != 1 || is.na(names)) {
    stop("names must be TRUE or FALSE", call. = FALSE)
  }
  children <- if (names) jklNames(names(cache)) else jklUtf8(names(cache))
  if (anyDuplicated(children)) {
    stop(sprintf("variable '%s' is listed twice", children[anyDuplicated(children)]), call. = FALSE)
  }
  written <- if (names) children else as.character(seq_along(cache) - 1L)
  lines <- vector("list", length(cache))
  for (v in seq_along(cache)) {
    sets <- cache[[v]]
    score <- sets$score
    if (!is.numeric(score) || !is.list(sets$parents) || length(sets$parents) != length(score) ||
        any(!is.finite(score))) {
      stop(sprintf("cache$%s must hold finite scores and one parent set for each", children[[v]]),
           call. = FALSE)
    }
    parents <- vapply(sets$parents, function(p) {
      if (!is.character(p) || anyNA(p)) {
        stop(sprintf("cache$%s holds parents that are not names", children[[v]]), call. = FALSE)
      }
      at <- match(jklUtf8(p), children)
      if (anyNA(at)) {
        stop(sprintf("parent '%s' of '%s' is not a variable of the cache", p[is.na(at)][[1]],
                     children[[v]]), call. = FALSE)
      }
      if (any(at == v)) {
        stop(sprintf("the child '%s' is among its parents", children[[v]]), call. = FALSE)
      }
      if (anyDuplicated(at)) {
        stop(sprintf("parent '%s' of '%s' is named twice", p[anyDuplicated(at)], children[[v]]),
             call. = FALSE)
      }
      paste(c(length(p), written[at]), collapse = " ")
    }, character(1))
    lines[[v]] <- c(paste(written[[v]], length(score)), paste(sprintf("%.17g", score), parents))
  }
  text <- paste0(paste(c(as.character(length(cache)), unlist(lines)), collapse = "\n"), "\n")
  jklWrite(charToRaw(enc2utf8(text)), file)
  invisible(cache)
}

# Writes bytes to a file name (through the C library, which reports a failed
# write or close, as on a full disk) or to a connection; any failure is an
# error, not a warning.
jklWrite <- function(bytes, file) {
  if (is.character(file)) {
    if (length(file) != 1 || is.na(file)) stop("file must be one file name or a connection",
                                               call. = FALSE)
    why <- .Call(C_jkl_write, file, bytes)
    if (!is.null(why)) stop(sprintf("cannot write '%s': %s", file, why), call. = FALSE)
    return(invisible())
  }
  fail <- function(e) {
    stop(sprintf("cannot write '%s': %s", summary(file)$description, conditionMessage(e)),
         call. = FALSE)
  }
  withCallingHandlers({
    writeLines(rawToChar(bytes), file, sep = "", useBytes = TRUE)
    flush(file)
  }, warning = fail, error = fail)
}

# Every byte of a file name or a connection, read as it comes: memory grows
# with what is read.
jklBytes <- function(file) {
  con <- file
  if (is.character(file)) {
    con <- file(file, "rb")
    on.exit(close(con))
  } else if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con))
  } else if (summary(con)$text == "text") {
    # Open as text (a textConnection): its lines as R has read them.
    lines <- readLines(con, warn = FALSE)
    return(if (length(lines)) charToRaw(paste0(paste(lines, collapse = "\n"), "\n")) else raw(0))
  }
  chunks <- list()
  repeat {
    chunk <- readBin(con, "raw", 1048576L)
    if (length(chunk) == 0) break
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (length(chunks) == 0) raw(0) else do.call(c, chunks)
}

# The lines of the bytes, without their ends, after the checks of the text:
# the first line that is not UTF-8 or holds a forbidden character fails.
jklLines <- function(bytes, fault) {
  if (length(bytes) >= 3 && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) {
    bytes <- bytes[-(1:3)]
  }
  if (length(bytes) == 0) return(character(0))
  original <- bytes
  bytes[bytes == as.raw(0)] <- as.raw(1)
  lines <- strsplit(rawToChar(bytes), "\n", fixed = TRUE, useBytes = TRUE)[[1]]
  lines <- sub("\r$", "", lines, useBytes = TRUE)
  invalid <- !validUTF8(lines)
  forbidden <- !invalid & grepl(jklForbidden, lines, perl = TRUE, useBytes = TRUE)
  bad <- which(invalid | forbidden)
  if (length(bad)) {
    k <- bad[[1]]
    if (invalid[[k]]) fault("the text is not UTF-8", k)
    at <- regexpr(jklForbidden, lines[[k]], perl = TRUE, useBytes = TRUE)
    from <- c(1L, which(original == as.raw(10)) + 1L)[[k]] + at - 1L
    found <- original[from:(from + attr(at, "match.length") - 1L)]
    code <- if (found[[1]] == as.raw(0)) 0L else utf8ToInt(rawToChar(found))
    fault(sprintf("the character U+%04X is not allowed in a jkl file", code), k)
  }
  Encoding(lines) <- "UTF-8"
  lines
}

# The first fault among the set lines of one variable, as reading them one
# by one would find it (checks in the order of the Python reader), or NULL:
# each check runs over all of them at once.
jklSetFault <- function(sets, name) {
  size <- lengths(sets)
  first <- vapply(sets, `[[`, "", 1L)
  second <- vapply(sets, `[`, "", 2L)
  values <- .Call(C_jkl_scores, first)
  parents <- lapply(sets, `[`, -(1:2))
  owner <- rep(seq_along(sets), pmax(size - 2L, 0L))
  named <- unlist(parents, use.names = FALSE)
  twice <- duplicated(paste(owner, named, sep = "\r"))
  checks <- list(
    short = size < 2,
    score = !grepl(jklScore, first, perl = TRUE) | !is.finite(values),
    k = !jklIsCount(second),
    size = suppressWarnings(as.numeric(second)) != size - 2,
    child = tabulate(owner[named == name], length(sets)) > 0,
    twice = tabulate(owner[twice], length(sets)) > 0
  )
  bad <- Reduce(`|`, lapply(checks, function(x) !is.na(x) & x))
  if (!any(bad)) return(list(values = values, parents = parents))
  k <- which(bad)[[1]]
  set <- sets[[k]]
  failed <- names(checks)[vapply(checks, function(x) isTRUE(x[[k]]), NA)][[1]]
  why <- switch(failed,
    score = sprintf("'%s' is not a finite score", set[[1]]),
    k = sprintf("the number of parents must be a whole number from 0 to 2147483647, not '%s'",
                set[[2]]),
    child = sprintf("the child '%s' is among its parents", name),
    twice = sprintf("parent '%s' is named twice", named[twice & owner == k][[1]]),
    sprintf("expected SCORE K and K parents, got '%s'", paste(set, collapse = " "))
  )
  list(at = k, why = why)
}

read_jkl <- function(file) {
  source <- if (is.character(file)) file else summary(file)$description
  fault <- function(why, line) {
    stop(sprintf("%s, line %d: %s", source, line, why), call. = FALSE)
  }
  lines <- jklLines(jklBytes(file), fault)
  fields <- strsplit(gsub("^[ \t]+|[ \t]+$", "", lines), "[ \t]+")
  used <- which(lengths(fields) > 0)  # the lines that are not blank
  ends <- length(lines) + 1L
  read <- 0L  # of them, read so far
  nextLine <- function(what) {
    if (read == length(used)) fault(sprintf("the file ends where %s should be", what), ends)
    read <<- read + 1L
    fields[[used[[read]]]]
  }
  count <- function(x, what) {
    if (!jklIsCount(x)) {
      fault(sprintf("%s must be a whole number from 0 to 2147483647, not '%s'", what, x),
            used[[read]])
    }
    as.numeric(x)
  }
  first <- nextLine("the number of variables")
  if (length(first) != 1) fault("the first line must hold the number of variables alone", 1L)
  declared <- count(first, "the number of variables")
  cache <- list()
  setLines <- list()
  seen <- new.env(hash = TRUE, parent = emptyenv())
  v <- 0
  while (v < declared) {
    v <- v + 1
    head <- nextLine("a line NAME COUNT")
    line <- used[[read]]
    if (length(head) != 2) {
      fault(sprintf("expected NAME COUNT, got '%s'", paste(head, collapse = " ")), line)
    }
    name <- head[[1]]
    if (!is.na(jklNameFault(name))) {
      fault(sprintf("'%s' is a score, not a variable's name", name), line)
    }
    n <- count(head[[2]], "the count of sets")
    if (exists(name, envir = seen, inherits = FALSE)) {
      fault(sprintf("variable '%s' is listed twice", name), line)
    }
    assign(name, TRUE, envir = seen)
    # The lines that are there, never as many as the file claims.
    taken <- used[read + seq_len(min(n, length(used) - read))]
    found <- jklSetFault(fields[taken], name)
    if (!is.null(found$why)) fault(found$why, taken[[found$at]])
    if (length(taken) < n) {
      fault(sprintf("the file ends where a parent set of '%s' should be", name), ends)
    }
    read <- read + length(taken)
    cache[[v]] <- list(score = found$values, parents = found$parents)
    names(cache)[[v]] <- name
    setLines[[v]] <- taken
  }
  if (read < length(used)) fault("text after the last variable's sets", used[[read + 1L]])
  for (v in seq_along(cache)) {
    named <- unlist(cache[[v]]$parents, use.names = FALSE)
    unknown <- which(!vapply(named, exists, NA, envir = seen, inherits = FALSE))
    if (length(unknown)) {
      owner <- rep(seq_along(setLines[[v]]), lengths(cache[[v]]$parents))
      fault(sprintf("parent '%s' is not a variable of the file", named[[unknown[[1]]]]),
            setLines[[v]][[owner[[unknown[[1]]]]]])
    }
  }
  if (!length(cache)) cache <- setNames(list(), character(0))
  parentSetCache(cache)  # its views: parent_set_table.R
}
