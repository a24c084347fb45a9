# Shared by the Linux cross toolchains (i686.cmake, aarch64.cmake,
# s390x.cmake): Debian's cross compilers for triple tarnlowTriple, the
# target's libraries from /usr/<triple>, and tests run under qemu-user
# (tarnlowQemu). Each toolchain file sets the three variables, then includes
# this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tarnlowProcessor})
set(CMAKE_C_COMPILER ${tarnlowTriple}-gcc)
set(CMAKE_CXX_COMPILER ${tarnlowTriple}-g++)
find_program(TARNLOW_${tarnlowProcessor}_FORTRAN ${tarnlowTriple}-gfortran)
if(TARNLOW_${tarnlowProcessor}_FORTRAN)
  set(CMAKE_Fortran_COMPILER ${TARNLOW_${tarnlowProcessor}_FORTRAN})
endif()
find_program(TARNLOW_${tarnlowProcessor}_QEMU ${tarnlowQemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNLOW_${tarnlowProcessor}_QEMU} -L /usr/${tarnlowTriple})
set(CMAKE_FIND_ROOT_PATH /usr/${tarnlowTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages from the target's root only (the build machine's would not link),
# unless the project is told otherwise, as a consumer of an installed
# prefix is.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
