#!/usr/bin/env bash
# The x86-64 Windows build: tarnlow.dll and the suite, cross compiled with
# mingw-w64 and run under wine. Installs nothing: it needs cmake, make,
# g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64, wine, wine64 and
# googletest (its sources, in /usr/src/googletest); with
# gfortran-mingw-w64-x86-64-posix the Fortran host example runs too.
#
# usage: .ci/windows.sh [BUILD_DIR]   (default build-windows, the preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc)}

# A wine prefix of its own, created before anything runs in it: the test
# discovery after each link starts several programs at once. As root in CI
# with no display, wine needs only a prefix that root owns.
export WINEPREFIX=$build/wine WINEDEBUG=-all,err+module WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$build/wineboot.log" 2>&1
  wineserver -w
fi
# One wine server for the whole run, and its services started once by a
# first program: each program then starts in a fraction of a second, well
# inside the five seconds that the test discovery after each link allows,
# even on a loaded machine.
# A server already running for this prefix (a developer's earlier run) serves as well.
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
wine cmd.exe /c exit 0

# GoogleTest is built for the target from its sources by the project
# (cmake/GTest.cmake): the installed libraries are the build machine's.
toolchain=$source_dir/cmake/toolchains/mingw.cmake
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DTARNLOW_WINEPREFIX="$WINEPREFIX" \
  -DTARNLOW_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs"
# Under wine a program very rarely fails to start (no output, a few
# milliseconds): a failing test runs once more, and a real failure fails
# both times.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2
