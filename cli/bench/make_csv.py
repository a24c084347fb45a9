"""Writes the CSV file of the reader benchmark: ROWS rows of three columns
(colour: 12 labels, site: 1000 labels, outcome: yes/no), about 21.5 bytes a
row, from a fixed seed.

    make_csv.py PATH [ROWS]
"""
import sys

import numpy as np


def main() -> None:
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000_000
    colours = ["amber", "azure", "black", "coral", "cyan", "green",
               "ivory", "olive", "peach", "plum", "rose", "white"]
    sites = [f"site-{i:05d}" for i in range(1000)]
    outcomes = ["no", "yes"]
    lines = [f"{c},{s},{o}\n".encode() for c in colours for s in sites for o in outcomes]
    rng = np.random.default_rng(20261221)
    chunk = 1_000_000
    with open(path, "wb") as out:
        out.write(b"colour,site,outcome\n")
        for start in range(0, rows, chunk):
            picks = rng.integers(0, len(lines), size=min(chunk, rows - start))
            out.write(b"".join([lines[i] for i in picks.tolist()]))


if __name__ == "__main__":
    main()
