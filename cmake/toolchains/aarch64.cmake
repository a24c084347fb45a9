# Cross build for Linux on aarch64 with Debian's aarch64-linux-gnu toolchain; tests run
# under qemu-user with the target's libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(TARNLOW_aarch64_FORTRAN aarch64-linux-gnu-gfortran)
if(TARNLOW_aarch64_FORTRAN)
  set(CMAKE_Fortran_COMPILER ${TARNLOW_aarch64_FORTRAN})
endif()
find_program(TARNLOW_aarch64_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNLOW_aarch64_QEMU} -L /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages from the target's root only (the build machine's would not link),
# unless the project is told otherwise, as a consumer of an installed
# prefix is.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
