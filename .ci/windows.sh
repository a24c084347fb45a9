#!/usr/bin/env bash
# The x86-64 Windows build: prepares wine, then runs the windows workflow
# preset (cmake/presets/windows.json): tarnlow.dll and the suite, cross
# compiled with mingw-w64 and run under wine, in build-windows. Installs
# nothing: it needs cmake, make, g++-mingw-w64-x86-64-posix,
# binutils-mingw-w64-x86-64, wine, wine64 and googletest (its sources, in
# /usr/src/googletest); with gfortran-mingw-w64-x86-64-posix the Fortran
# host example runs too.
#
# usage: .ci/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The preset's wine prefix, created before anything runs in it: the test
# discovery after each link starts several programs at once. As root in CI
# with no display, wine needs only a prefix that root owns.
mkdir -p build-windows
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all,err+module WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >build-windows/wineboot.log 2>&1
  wineserver -w
fi
# One wine server for the whole run, and its services started once by a
# first program: each program then starts in a fraction of a second, well
# inside the five seconds that the test discovery after each link allows,
# even on a loaded machine. A server already running for this prefix (a
# developer's earlier run) serves as well.
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
wine cmd.exe /c exit 0

cmake --workflow --preset windows
