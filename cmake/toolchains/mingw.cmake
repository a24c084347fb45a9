# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain. The
# posix thread model gives the tests std::thread; programs link libstdc++,
# libgcc and winpthreads statically, so that they need no DLL but the
# system's and tarnlow.dll (which uses none of the three); so does libgfortran
# for the Fortran example. Programs run
# under wine, in the wine prefix TARNLOW_WINEPREFIX (by default inside the
# build directory), which .ci/windows.sh creates before the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(tarnlowMingwTriple x86_64-w64-mingw32)
find_program(TARNLOW_MINGW_CC NAMES ${tarnlowMingwTriple}-gcc-posix REQUIRED)
find_program(TARNLOW_MINGW_CXX NAMES ${tarnlowMingwTriple}-g++-posix REQUIRED)
set(CMAKE_C_COMPILER ${TARNLOW_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TARNLOW_MINGW_CXX})
set(CMAKE_RC_COMPILER ${tarnlowMingwTriple}-windres)
# The Fortran host example, where gfortran-mingw-w64 is installed.
find_program(TARNLOW_MINGW_FORTRAN NAMES ${tarnlowMingwTriple}-gfortran-posix)
if(TARNLOW_MINGW_FORTRAN)
  set(CMAKE_Fortran_COMPILER ${TARNLOW_MINGW_FORTRAN})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(TARNLOW_WINE NAMES wine64 wine REQUIRED)
set(TARNLOW_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The wine prefix that runs the programs")
# Quiet but for the loader's errors (a DLL not found), and without the .NET
# and HTML engines, which would ask to be downloaded.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TARNLOW_WINEPREFIX} WINEDEBUG=-all,err+module
  WINEDLLOVERRIDES=mscoree,mshtml= ${TARNLOW_WINE})
set(CMAKE_FIND_ROOT_PATH /usr/${tarnlowMingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
