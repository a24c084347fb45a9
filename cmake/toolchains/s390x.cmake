# Cross build for Linux on s390x with Debian's s390x-linux-gnu toolchain; tests run
# under qemu-user with the target's libraries from /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
find_program(TARNLOW_s390x_FORTRAN s390x-linux-gnu-gfortran)
if(TARNLOW_s390x_FORTRAN)
  set(CMAKE_Fortran_COMPILER ${TARNLOW_s390x_FORTRAN})
endif()
find_program(TARNLOW_s390x_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNLOW_s390x_QEMU} -L /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages from the target's root only (the build machine's would not link),
# unless the project is told otherwise, as a consumer of an installed
# prefix is.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
