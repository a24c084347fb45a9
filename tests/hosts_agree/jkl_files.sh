#!/usr/bin/env bash
# The jkl readers of the Python and the R package must make the same of
# every file: the same cache, bit for bit, or the same refusal naming the
# same line. The files: each case of tests/data/jkl_cases.txt, the
# command-line host's cache of the Titanic data cut after every line and in
# the middle of every line, 300 random edits of it, and a cache of awkward scores and names written
# by Python, which R must write back to the same bytes.
#   jkl_files.sh SOURCE_DIR TARNLOW_SCORE PYTHON RSCRIPT
set -euo pipefail
source_dir=$1 score=$2 python=$3 rscript=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"

"$score" "$source_dir/examples/data/titanic.csv" --parent-sets 3 --threads 2 \
  --output "$work/titanic.jkl"
"$python" - "$source_dir/tests/data/jkl_cases.txt" "$work/titanic.jkl" "$work/files" <<'PY'
import pathlib, random, re, sys
import tarnlow
table, real, out = sys.argv[1], pathlib.Path(sys.argv[2]).read_bytes(), pathlib.Path(sys.argv[3])

def decode(field):
    data = bytearray()
    for m in re.finditer(r"\\x([0-9a-fA-F]{2})|\\([nrt\\])|(.)", field, re.S):
        if m.group(1):
            data.append(int(m.group(1), 16))
        elif m.group(2):
            data += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}[m.group(2)]
        else:
            data += m.group(3).encode("ascii")
    return bytes(data)

for line in pathlib.Path(table).read_text().splitlines():
    if line and not line.startswith("#"):
        case, text, _ = line.split("\t")
        (out / f"case_{case}.jkl").write_bytes(decode(text))
ends = [i + 1 for i, byte in enumerate(real) if byte == 10]
for k, end in enumerate(ends):
    (out / f"titanic_lines_{k:04d}.jkl").write_bytes(real[:end])
    start = ends[k - 1] if k else 0
    (out / f"titanic_half_{k:04d}.jkl").write_bytes(real[: (start + end) // 2])
# Random edits of the real file: bytes replaced, dropped or put in, from
# an alphabet of the grammar's own pieces and its faults.
rng = random.Random(29)
pieces = [b"0", b"1", b"2", b"9", b"-", b"+", b".", b"e", b" ", b"\t", b"\n", b"\r\n", b"\r",
          b"\x0b", b"\xc2\x85", b"\xff", b"\xef\xbb\xbf", b"Age", b"Sex", b"x", b"nan"]
for k in range(300):
    edited = bytearray(real)
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(len(edited))
        kind = rng.randrange(3)
        if kind == 0:
            edited[at:at + 1] = rng.choice(pieces)
        elif kind == 1:
            del edited[at:at + rng.randint(1, 4)]
        else:
            edited[at:at] = rng.choice(pieces)
    (out / f"edited_{k:04d}.jkl").write_bytes(bytes(edited))
awkward = {
    "\u00e9t\u00e9": [(-0.0, ()), (5e-324, ("\u65e5",)), (-1.7976931348623157e308, ("x1",))],
    "\u65e5": [(1 / 3, ()), (-(0.1 + 0.2), ("x1", "\u00e9t\u00e9"))],
    "x1": [(-1e-300, ()), (-123456.789, ("\u65e5",)), (-3 * 2.0**-1074, ())],
}
tarnlow.write_jkl(awkward, out / "awkward.jkl")
PY

# One line per file: its name, then the cache as the bits of each score and
# the names, or the refusal without the file's name.
"$python" - "$work/files" > "$work/python.txt" <<'PY'
import pathlib, struct, sys
import tarnlow
for path in sorted(pathlib.Path(sys.argv[1]).iterdir()):
    try:
        cache = tarnlow.read_jkl(path)
        text = " ".join(
            f"{child}:" + ",".join(struct.pack("<d", s).hex() + "/" + "+".join(map(str, p))
                                   for s, p in sets)
            for child, sets in cache.items())
    except ValueError as error:
        text = "error: " + str(error)[len(str(path)) + 2:]
    print(f"{path.name}\t{text}")
PY
"$rscript" --vanilla - "$work/files" "$work/awkward_r.jkl" > "$work/r.txt" <<'R'
args <- commandArgs(trailingOnly = TRUE)
library(tarnlow, lib.loc = Sys.getenv("TARNLOW_R_LIBRARY"))
bits <- function(x) paste(as.character(writeBin(x, raw(), endian = "little")), collapse = "")
for (path in sort(list.files(args[[1]], full.names = TRUE), method = "radix")) {
  text <- tryCatch({
    cache <- read_jkl(path)
    paste(vapply(names(cache), function(child) {
      sets <- cache[[child]]
      paste0(child, ":", paste(vapply(seq_along(sets$score), function(i) {
        paste0(bits(sets$score[[i]]), "/", paste(sets$parents[[i]], collapse = "+"))
      }, ""), collapse = ","))
    }, ""), collapse = " ")
  }, error = function(e) paste0("error: ", substring(conditionMessage(e), nchar(path) + 3L)))
  writeLines(enc2utf8(paste0(basename(path), "\t", text)), useBytes = TRUE)
}
write_jkl(read_jkl(file.path(args[[1]], "awkward.jkl")), args[[2]])
R

status=0
files=$(wc -l < "$work/python.txt")
refused=$(grep -c $'\terror: ' "$work/python.txt" || true)
if cmp -s "$work/python.txt" "$work/r.txt"; then
  echo "ok   $files files read alike by both hosts, $refused of them refused"
else
  echo "FAIL the hosts read the files differently:"
  diff "$work/python.txt" "$work/r.txt" | head -n 20 || true
  status=1
fi
# Every cut of the real file is refused, naming a line.
if grep $'^titanic_' "$work/python.txt" | grep -v $'\terror: line [0-9]*: ' |
  grep -v "^titanic_lines_$(printf '%04d' $(($(wc -l < "$work/titanic.jkl") - 1)))" >&2; then
  echo "FAIL a cut of the real file was read"
  status=1
fi
if cmp -s "$work/files/awkward.jkl" "$work/awkward_r.jkl"; then
  echo "ok   R writes back the bytes Python wrote"
else
  echo "FAIL R writes back other bytes than Python wrote"
  diff "$work/files/awkward.jkl" "$work/awkward_r.jkl" || true
  status=1
fi
exit $status
