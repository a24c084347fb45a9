# Cross build for Linux on i686 with Debian's i686-linux-gnu toolchain; tests run
# under qemu-user with the target's libraries from /usr/i686-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
find_program(TARNLOW_i686_FORTRAN i686-linux-gnu-gfortran)
if(TARNLOW_i686_FORTRAN)
  set(CMAKE_Fortran_COMPILER ${TARNLOW_i686_FORTRAN})
endif()
find_program(TARNLOW_i686_QEMU qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNLOW_i686_QEMU} -L /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages from the target's root only (the build machine's would not link),
# unless the project is told otherwise, as a consumer of an installed
# prefix is.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
