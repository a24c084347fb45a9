# The R package's own cost per call, read off a profile: where overhead.R
# subtracts two timings (each of which moves by more than the difference on
# a busy machine), this counts the profiler's samples inside the column
# entry and outside it during one long loop of calls, so that the entry's
# own variation between rounds does not enter the difference.
#
#   R_LIBS=TARNLOW_LIBRARY:BNLEARN_LIBRARY taskset -c CORE Rscript r/bench/overhead_profile.R [ROWS]
#
# (libraries as for overhead.R; ROWS, default all 20,000, takes alarm's
# first rows only). Needs Linux perf. For each family of overhead.R and
# each path (bdeu() on a tarnlow_data object, bnlearn_bdeu() on the data
# frame, and an empty function, the loop's own cost), the script runs
# itself under `perf record` (CPU clock, 10 kHz, after a pause that leaves
# out the start-up) and splits the samples of the loop into
#   entry: the column entry and what it calls (the library's score and
#          table code, the log-gamma and log of libm),
#   R: libR.so (the interpreter, the closure call, .Call, the result),
#   package C: the package's own C code (the arguments' checks, the lookup
#          of the columns),
#   other: the kernel and every other library,
# each in microseconds per call. The package's cost above the entry is
# R + package C + other, less the empty loop's. Every loop is also run with
# no calls, and its samples are taken off: what the profiler sees of the
# process outside the loop (the end of the pause, R's exit: some 40 ms,
# nearly all in libR.so) is no part of a call, and spread over 10^5 calls
# it would read as 0.4 us of R's a call.
args <- commandArgs(TRUE)

families <- list(
  c("CVP"), c("CVP", "LVV"), c("BP", "CO", "TPR"), c("CO", "HR", "STKV", "ERLO"),
  c("VMCH", "VTUB", "VLNG", "INT", "KINK"))

# The loop itself, run under the profiler: loop FAMILY PATH CALLS ROWS.
if (length(args) >= 1 && args[1] == "loop") {
  suppressPackageStartupMessages({
    library(tarnlow)
    library(bnlearn)
  })
  data(alarm, package = "bnlearn")
  alarm <- alarm[seq_len(as.integer(args[5])), ]
  family <- families[[as.integer(args[2])]]
  child <- family[1]
  parents <- family[-1]
  prepared <- tarnlow_data(alarm)
  calls <- as.integer(args[4])
  invisible(bdeu(prepared, child, parents))
  invisible(bnlearn_bdeu(child, parents, alarm, list(iss = 1)))
  nothing <- function() NULL
  Sys.sleep(1.5)  # the profiler starts during the pause
  elapsed <- system.time(switch(args[3],
    bdeu = for (i in seq_len(calls)) bdeu(prepared, child, parents),
    bnlearn = for (i in seq_len(calls)) bnlearn_bdeu(child, parents, alarm, list(iss = 1)),
    none = for (i in seq_len(calls)) nothing()))[["elapsed"]]
  cat(sprintf("%.6f\n", 1e6 * elapsed / calls))
  quit(save = "no")
}

rows <- if (length(args) >= 1) as.integer(args[1]) else 20000L
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")
if (Sys.which("perf") == "") stop("perf is not installed")
hz <- 10000

# One loop under the profiler: microseconds per call by the clock, and the
# samples of each part.
recorded <- function(family, path, calls) {
  samples <- tempfile(fileext = ".data")
  on.exit(unlink(samples))
  timed <- system2("perf", c("record", "-q", "-e", "cpu-clock", "-F", hz, "-D", 1400, "-o",
    samples, rscript, script, "loop", family, path, calls, rows), stdout = TRUE, stderr = FALSE)
  report <- system2("perf", c("report", "-n", "-i", samples, "--no-children", "--sort", "dso,sym",
    "--stdio"), stdout = TRUE, stderr = FALSE)
  lines <- grep("^ +[0-9.]+% +[0-9]+ ", report, value = TRUE)
  count <- as.numeric(sub("^ +[0-9.]+% +([0-9]+) .*", "\\1", lines))
  entry <- grepl("tarnlowScoreColumns|tarnlow::score::|tarnlow::tables::|lgamma|ieee754_log",
    lines)
  inR <- !entry & grepl(" libR\\.so ", lines)
  inPackage <- !entry & grepl(" tarnlow\\.so ", lines)
  c(clock = as.numeric(tail(timed, 1)), entry = sum(count[entry]), R = sum(count[inR]),
    package = sum(count[inPackage]), other = sum(count[!entry & !inR & !inPackage]))
}

# Microseconds per call by the clock and, less the samples of the same
# process making no calls, per part.
profiled <- function(family, path, calls) {
  loop <- recorded(family, path, calls)
  outside <- recorded(family, path, 0)
  c(clock = loop[["clock"]], (loop[-1] - outside[-1]) * 1e6 / hz / calls)
}

cat(sprintf("R %s; alarm's first %d rows; microseconds per call\n\n", getRversion(), rows))
loop <- profiled(1, "none", 3000000)
cat(sprintf("empty loop: %.3f by the clock, %.3f by the samples\n\n", loop[["clock"]],
  sum(loop[-1])))
cat("| family | path | clock | entry | R | package C | other | above the entry, less the loop |\n")
cat("|---|---|--:|--:|--:|--:|--:|--:|\n")
for (f in seq_along(families)) {
  name <- sprintf("%s \\| %s", families[[f]][1],
    if (length(families[[f]]) > 1) paste(families[[f]][-1], collapse = ",") else "-")
  for (path in c("bdeu", "bnlearn")) {
    # One to ten seconds of calls.
    calls <- if (rows > 1000) 300000 else 1000000
    p <- profiled(f, path, calls)
    cat(sprintf("| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name,
      if (path == "bdeu") "bdeu" else "bnlearn_bdeu", p[["clock"]], p[["entry"]], p[["R"]],
      p[["package"]], p[["other"]], p[["R"]] + p[["package"]] + p[["other"]] - sum(loop[-1])))
  }
}
