# Builds and runs tests/consumer one way and checks that it scored the worked
# example with the library it was meant to use:
#   cmake -DMODE=find_package|pkg_config|add_subdirectory -DSOURCE_DIR=...
#         -DGENERATOR=... -DMAKE_PROGRAM=... -DWORK_DIR=... -DPREFIX=... -DLIBDIR=... -DC_COMPILER=... [-DCXX_COMPILER=...]
#         [-DBUILD_TYPE=...] [-DC_FLAGS=...] [-DCXX_FLAGS=...]
#         [-DEXE_LINKER_FLAGS=...] [-DSHARED_LINKER_FLAGS=...]
#         [-DTOOLCHAIN_FILE=...] [-DEMULATOR="command options"] -P consumer.cmake
# The consumer gets the flags of the build under test, so that an
# instrumented build is consumed by an instrumented program.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(consumerSource ${SOURCE_DIR}/tests/consumer)
set(buildDir ${WORK_DIR}/consumer-${MODE})
file(REMOVE_RECURSE ${buildDir})
file(MAKE_DIRECTORY ${buildDir})

if(MODE STREQUAL "pkg_config")
  # Only the prefix's own .pc files: nothing from /usr/local or /usr.
  set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(pkg-config --cflags tarnlow)
  separate_arguments(cflags UNIX_COMMAND "${out}")
  run(pkg-config --libs tarnlow)
  separate_arguments(libs UNIX_COMMAND "${out}")
  run(pkg-config --variable=libdir tarnlow)
  string(STRIP "${out}" libdir)
  separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${EXE_LINKER_FLAGS}")
  run(${C_COMPILER} ${flags} ${cflags} ${consumerSource}/consumer.c -o ${buildDir}/consumer
    ${libs} -Wl,-rpath,${libdir} -ldl -lm)
  set(expectedLibrary ${PREFIX}/${LIBDIR}/)
else()
  set(configure ${CMAKE_COMMAND} -S ${consumerSource} -B ${buildDir}
    -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
  if(TOOLCHAIN_FILE)
    # The prefix is outside the target's root.
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
      -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH)
  endif()
  if(MODE STREQUAL "find_package")
    # The prefix first, then no system prefixes (/usr/local, /usr) and no
    # package registries; the package directory is checked below.
    list(APPEND configure -DCMAKE_PREFIX_PATH=${PREFIX}
      -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    set(expectedLibrary ${PREFIX}/${LIBDIR}/)
  elseif(MODE STREQUAL "add_subdirectory")
    list(APPEND configure -DTARNLOW_SOURCE_DIR=${SOURCE_DIR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
    set(expectedLibrary ${buildDir}/tarnlow/)
  else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
  endif()
  run(${configure})
  run(${CMAKE_COMMAND} --build ${buildDir})
  if(MODE STREQUAL "find_package")
    file(STRINGS ${buildDir}/CMakeCache.txt packageDir REGEX "^tarnlow_DIR:")
    if(NOT packageDir STREQUAL "tarnlow_DIR:PATH=${PREFIX}/${LIBDIR}/cmake/tarnlow")
      message(FATAL_ERROR "find_package found '${packageDir}', not the package under ${PREFIX}")
    endif()
  endif()
endif()

# No LD_LIBRARY_PATH: the program finds the library through its run path.
set(ENV{LD_LIBRARY_PATH} "")
# A cross build's consumer runs under the emulator.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
run(${emulator} ${buildDir}/consumer)
message(STATUS "${out}")
string(REGEX MATCH "library: ([^\n]*)" _ "${out}")
set(library ${CMAKE_MATCH_1})
string(FIND "${library}" "${expectedLibrary}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the consumer ran with ${library}, not the library under ${expectedLibrary}")
endif()
