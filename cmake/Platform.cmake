# What the build's target offers that some tests depend on, and a way to
# register such a test as skipped, with its reason, where it cannot run.
# Included by each directory that needs them.

# glibc: malloc replacement through __libc_malloc, dladdr, /proc/self/exe.
include(CheckSymbolExists)
check_symbol_exists(__GLIBC__ "features.h" TARNLOW_TARGET_GLIBC)
# Pinned 17-digit results were made on x86-64 with glibc's libm; other
# targets' libm may round differently in the last place.
if(TARNLOW_TARGET_GLIBC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TARNLOW_PINNED_DIGITS ON)
else()
  set(TARNLOW_PINNED_DIGITS OFF)
endif()

# Programs run by tests through a script go through the emulator too.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " TARNLOW_EMULATOR)
else()
  set(TARNLOW_EMULATOR "")
endif()

# Registers testName as a test that reports itself skipped, giving why.
function(tarnlow_skip_test testName reason)
  add_test(NAME ${testName} COMMAND ${CMAKE_COMMAND} -E echo "skipped on this target: ${reason}")
  set_tests_properties(${testName} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped on this target: ")
endfunction()
