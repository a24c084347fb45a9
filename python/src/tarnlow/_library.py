"""Where the shared library that ships with the package lies: the same
sources and flags as the extension module, for hosts that load libtarnlow
itself (ctypes, another language)."""

from __future__ import annotations

import os
import pathlib
import sys

_NAMES = {"darwin": "libtarnlow.dylib", "win32": "tarnlow.dll"}
_BUNDLED = pathlib.Path(__file__).resolve().parent / _NAMES.get(sys.platform, "libtarnlow.so")


def library_path() -> str:
    """The path of the libtarnlow bundled with this package (without one,
    the file named by the environment variable TARNLOW_LIBRARY). The
    package's own calls run the same sources, compiled into its extension
    module with the same flags: the same bits."""
    if _BUNDLED.is_file():
        return str(_BUNDLED)
    given = os.environ.get("TARNLOW_LIBRARY")
    if given:
        return given
    raise FileNotFoundError(
        f"tarnlow: no bundled library at {_BUNDLED} and TARNLOW_LIBRARY is not set"
    )
