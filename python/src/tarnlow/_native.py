"""Loads libtarnlow and declares its three functions for ctypes.

The library bundled with the package comes first; without one (a source
checkout), the path in the environment variable TARNLOW_LIBRARY.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import sys

_NAMES = {"darwin": "libtarnlow.dylib", "win32": "tarnlow.dll"}
_BUNDLED = pathlib.Path(__file__).resolve().parent / _NAMES.get(sys.platform, "libtarnlow.so")


def _locate() -> str:
    if _BUNDLED.is_file():
        return str(_BUNDLED)
    given = os.environ.get("TARNLOW_LIBRARY")
    if given:
        return given
    raise ImportError(
        f"tarnlow: no bundled library at {_BUNDLED} and TARNLOW_LIBRARY is not set;"
        " install the package (python3 -m pip install ./python) or point"
        " TARNLOW_LIBRARY at a built libtarnlow"
    )


PATH = _locate()
try:
    _dll = ctypes.CDLL(PATH)
except OSError as error:
    raise ImportError(f"tarnlow: cannot load {PATH}: {error}") from error

# Every argument is passed as a plain address (a Python int): the cheapest
# conversion ctypes has. The call releases the GIL while the library runs.
_p = ctypes.c_void_p
find_log_marg_lik = _dll.findLogMargLik
find_log_marg_lik.argtypes = [_p, _p, _p, _p, _p, _p]
find_log_marg_lik.restype = None
tabulate = _dll.tabulate
tabulate.argtypes = [_p, ctypes.c_int32, ctypes.c_int32, _p, _p]
tabulate.restype = None
collapse = _dll.collapse
collapse.argtypes = [_p, ctypes.c_int32, _p, ctypes.c_int32]
collapse.restype = None
