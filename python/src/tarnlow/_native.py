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

# The address of findLogMargLik, for the gather routine to call.
FIND_LOG_MARG_LIK_ADDRESS = ctypes.cast(find_log_marg_lik, ctypes.c_void_p).value


def _load_gather():
    """The gather-and-score routines built with the package, one family a
    call and many; (None, None) in a source checkout (Dataset then gathers
    with NumPy)."""
    import importlib.machinery

    here = pathlib.Path(__file__).resolve().parent
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = here / f"_gather{suffix}"
        if path.is_file():
            dll = ctypes.CDLL(str(path))
            one, many = dll.tarnlowGatherScore, dll.tarnlowGatherScoreMany
            one.argtypes = [_p, ctypes.c_int32]
            many.argtypes = [_p, _p, _p, ctypes.c_int64, _p]
            one.restype = many.restype = None
            return one, many
    return None, None


class GatherCall(ctypes.Structure):
    """The routine's first argument: what one thread's calls on one data
    set share (struct Call of _gather.c)."""

    _fields_ = [
        ("score", _p),
        ("rows", _p),
        ("stride", ctypes.c_int64),
        ("buffer", _p),
        ("family", _p),
        ("alpha", _p),
        ("log_marg_lik", _p),
        ("num_obs", ctypes.c_int32),
    ]


gather_score, gather_score_many = _load_gather()
