# The compiler rules every target of this project follows, written once:
#   tarnlow::warnings  the warning set, for every C, C++ and Fortran target;
#   tarnlow::numerics  the floating-point rules, for every target that
#                      computes a score or a reference to compare bits with.
# Link them PRIVATE; they carry no include directories and no libraries.
include_guard(GLOBAL)

add_library(tarnlow_warnings INTERFACE)
add_library(tarnlow::warnings ALIAS tarnlow_warnings)
target_compile_options(tarnlow_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wconversion>
  $<$<COMPILE_LANGUAGE:Fortran>:-Wall -Wextra>)

add_library(tarnlow_numerics INTERFACE)
add_library(tarnlow::numerics ALIAS tarnlow_numerics)
# Scores are reproducible bit for bit only with every operation rounded as
# written: no fused multiply-add (clang contracts by default). The packages
# build the same sources outside CMake with the same rules, written again in
# python/setup.py (numerics_flags) and r/configure: change all three.
target_compile_options(tarnlow_numerics INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$")
  # x87 arithmetic would round to extended precision first, and differently
  # in the library and in the code that checks it.
  target_compile_options(tarnlow_numerics INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-msse2 -mfpmath=sse>)
endif()
