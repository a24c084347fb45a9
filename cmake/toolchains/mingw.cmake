# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the
# win32 thread model: no libwinpthread for the programs to carry). Programs
# run under wine; WINEPREFIX names the wine prefix that the tests use (see
# .ci/windows.sh, which creates one inside the build directory).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(tarnlowMingwTriple x86_64-w64-mingw32)
find_program(TARNLOW_MINGW_CC NAMES ${tarnlowMingwTriple}-gcc-win32 ${tarnlowMingwTriple}-gcc REQUIRED)
find_program(TARNLOW_MINGW_CXX NAMES ${tarnlowMingwTriple}-g++-win32 ${tarnlowMingwTriple}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${TARNLOW_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TARNLOW_MINGW_CXX})
set(CMAKE_RC_COMPILER ${tarnlowMingwTriple}-windres)
find_program(TARNLOW_WINE NAMES wine64 wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNLOW_WINE})
set(CMAKE_FIND_ROOT_PATH /usr/${tarnlowMingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
