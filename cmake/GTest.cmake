# GoogleTest for the tests. A native build uses the installed package; a
# cross build compiles GoogleTest's sources for the target, from
# TARNLOW_GTEST_SOURCE_DIR (Debian's googletest package puts them in
# /usr/src/googletest), since the installed libraries are the build
# machine's. Included by each directory that adds tests (GoogleTest's
# module keeps its state in the including directory).
set(TARNLOW_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources, built for the target when cross compiling")
if(CMAKE_CROSSCOMPILING AND NOT TARGET gtest_main)
  if(NOT EXISTS ${TARNLOW_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "cross compiling needs GoogleTest's sources: set TARNLOW_GTEST_SOURCE_DIR")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARNLOW_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its warnings are not this project's.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
