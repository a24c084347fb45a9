"""The comparison for the reader benchmark: reads the CSV file with
pandas.read_csv and codes each column as tarnlow-score does (codes in the
sorted order of the labels, 32-bit, observation after observation): labels
numbered by pandas.factorize, renumbered in sorted order with NumPy.

    pandas_codes.py PATH
"""
import sys

import numpy as np
import pandas as pd  # type: ignore[import]  # no stubs in Debian


def main() -> None:
    frame = pd.read_csv(sys.argv[1], dtype=str, keep_default_na=False)
    codes = np.empty((len(frame), frame.shape[1]), dtype=np.int32)
    for v, name in enumerate(frame.columns):
        first, labels = pd.factorize(frame[name])
        rank = np.empty(len(labels), dtype=np.int32)
        rank[np.argsort(labels.to_numpy())] = np.arange(len(labels), dtype=np.int32)
        codes[:, v] = rank[first]
    print(len(frame), int(codes.sum()))


if __name__ == "__main__":
    main()
