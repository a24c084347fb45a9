# GoogleTest for the tests, and tarnlow_add_gtest() to add a test program.
# A native build uses the installed package; a cross build compiles
# GoogleTest's sources for the target, from TARNLOW_GTEST_SOURCE_DIR
# (Debian's googletest package puts them in /usr/src/googletest), since the
# installed libraries are the build machine's. The root includes this file
# first and turns the tests off where GoogleTest is missing; each directory
# that adds tests includes it again (GoogleTest's module keeps its state in
# the including directory).
if(NOT tarnlowGTestProbed)
  set(tarnlowGTestProbed TRUE)
  set(gtestMissing "")
  if(NOT TARNLOW_CXX_PROGRAMS)
    # Only the C tests, which need no GoogleTest.
  elseif(CMAKE_CROSSCOMPILING)
    if(EXISTS ${TARNLOW_GTEST_SOURCE_DIR}/CMakeLists.txt)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(${TARNLOW_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      # Its warnings are not this project's.
      target_compile_options(gtest PRIVATE -w)
      target_compile_options(gtest_main PRIVATE -w)
    else()
      set(gtestMissing "GoogleTest's sources (TARNLOW_GTEST_SOURCE_DIR=${TARNLOW_GTEST_SOURCE_DIR})")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      set(gtestMissing "GoogleTest (Debian: libgtest-dev)")
    endif()
  endif()
  if(gtestMissing)
    if(TARNLOW_REQUIRE_HOSTS)
      message(FATAL_ERROR "${gtestMissing} not found, and TARNLOW_REQUIRE_HOSTS is ON")
    endif()
    message(STATUS "${gtestMissing} not found: the tests are off; "
      "the library and tarnlow-score are built")
    set(BUILD_TESTING OFF)
  endif()
endif()
include(GoogleTest)

# tarnlow_add_gtest(name source... [LIBRARIES library...] [DISCOVER option...])
#
# A GoogleTest program `name` built from the sources with GoogleTest's main,
# the project's warnings and floating-point rules (tests compare bits), and
# the library's internal headers (src/) on its include path. LIBRARIES are
# what it tests: `tarnlow` for the shared library, or the object libraries
# `tarnlow_tables` and `tarnlow_score` to call internals compiled with the
# library's own flags. Its cases are registered with
# gtest_discover_tests(name option...), the DISCOVER options.
function(tarnlow_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;DISCOVER")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main
    tarnlow::warnings tarnlow::numerics)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set(timeout "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Listing the cases starts the program under qemu or wine, which on a
    # loaded machine can take longer than the default five seconds.
    set(timeout DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(${name} ${timeout} ${arg_DISCOVER})
endfunction()
