# The library and the C programs against musl (Debian's musl-tools), on the
# build machine's processor. musl-gcc builds C only; the library's C++ is
# compiled by g++ with musl's headers in place of glibc's (libstdc++'s
# headers are configured for glibc and ask for __GLIBC_PREREQ, which musl
# lacks: defined here as false) and linked by musl-gcc, which it can be as
# it needs no C++ runtime. The C++ test programs and tarnlow-score would
# need a C++ runtime built for musl and are left out (TARNLOW_CXX_PROGRAMS).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})
find_program(TARNLOW_MUSL_GCC musl-gcc REQUIRED)
execute_process(COMMAND sh -c "sed -n 's/.*-specs \"\\(.*\\)\".*/\\1/p' '${TARNLOW_MUSL_GCC}'"
  OUTPUT_VARIABLE muslSpecs OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${muslSpecs}")
  message(FATAL_ERROR "cannot find the specs file that ${TARNLOW_MUSL_GCC} uses")
endif()
set(CMAKE_C_COMPILER ${TARNLOW_MUSL_GCC})
set(CMAKE_CXX_COMPILER g++)
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE gxxVersion OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE gxxMachine OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_FLAGS_INIT "-specs=${muslSpecs} -isystem /usr/include/c++/${gxxVersion} -isystem /usr/include/${gxxMachine}/c++/${gxxVersion} \"-D__GLIBC_PREREQ(major,minor)=0\"")
# The compiler checks compile without linking: a linked C++ program would
# need the C++ runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(TARNLOW_CXX_PROGRAMS OFF CACHE BOOL "Build the C++ programs: tests, fuzz replays, benchmark, tarnlow-score")
