"""The comparison for the reader benchmark: reads the CSV file with
pandas.read_csv and codes each column with NumPy (sorted labels, 32-bit
codes, observation after observation), as tarnlow-score does.

    pandas_codes.py PATH
"""
import sys

import numpy as np
import pandas as pd


def main() -> None:
    frame = pd.read_csv(sys.argv[1], dtype=str, keep_default_na=False)
    codes = np.empty((len(frame), frame.shape[1]), dtype=np.int32)
    for v, name in enumerate(frame.columns):
        _, inverse = np.unique(frame[name].to_numpy(), return_inverse=True)
        codes[:, v] = inverse
    print(len(frame), int(codes.sum()))


if __name__ == "__main__":
    main()
