"""Writes a CSV file of the reader benchmark from a fixed seed, ROWS rows of
three columns in one of two shapes:

    wide   colour (12 labels), site (1000 labels), outcome (yes/no): about
           21.5 bytes a row
    short  a (a0-a9), b (b0-b19), c (x/y/z), as in `a3,b10,z`: about 8.5
           bytes a row, where the cost a row, not a byte, is what counts

    make_csv.py PATH [ROWS] [wide|short]
"""
import sys

import numpy as np


def shape_lines(shape: str) -> tuple[bytes, list[bytes]]:
    if shape == "short":
        return b"a,b,c\n", [f"a{i},b{j},{c}\n".encode()
                            for i in range(10) for j in range(20) for c in "xyz"]
    colours = ["amber", "azure", "black", "coral", "cyan", "green",
               "ivory", "olive", "peach", "plum", "rose", "white"]
    sites = [f"site-{i:05d}" for i in range(1000)]
    outcomes = ["no", "yes"]
    return b"colour,site,outcome\n", [f"{c},{s},{o}\n".encode()
                                      for c in colours for s in sites for o in outcomes]


def main() -> None:
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000_000
    shape = sys.argv[3] if len(sys.argv) > 3 else "wide"
    if shape not in ("wide", "short"):
        sys.exit(f"unknown shape {shape!r}: wide or short")
    header, lines = shape_lines(shape)
    rng = np.random.default_rng(20261221)
    chunk = 1_000_000
    with open(path, "wb") as out:
        out.write(header)
        for start in range(0, rows, chunk):
            picks = rng.integers(0, len(lines), size=min(chunk, rows - start))
            out.write(b"".join([lines[i] for i in picks.tolist()]))


if __name__ == "__main__":
    main()
