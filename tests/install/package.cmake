# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=... \
#   -DC_COMPILER=... -DCXX_COMPILER=... -DVERSION=... -DSOVERSION=... -P package.cmake
# Configures a build of the library and tarnlow-score for /usr, as a Debian
# package is made, builds the Debian packages with CPack and checks what each
# holds and depends on: the versioned library in the multiarch directory,
# needing only the C library; the development files; the program, which also
# needs the C++ runtime, and the library it loads at run time.
cmake_minimum_required(VERSION 3.25)
set(buildDir ${WORK_DIR}/package-build)
set(outDir ${WORK_DIR}/package)
set(maintainer "Package Test <package-test@example.org>")
file(REMOVE_RECURSE ${buildDir} ${outDir})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${buildDir} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    -DBUILD_TESTING=OFF -DTARNLOW_BUILD_EXAMPLES=OFF -DTARNLOW_BUILD_BENCHMARKS=OFF
    "-DTARNLOW_DEBIAN_MAINTAINER=${maintainer}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${buildDir} --parallel 2
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND cpack -G DEB --config ${buildDir}/CPackConfig.cmake -B ${outDir}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -LA -N ${buildDir} OUTPUT_VARIABLE cache)
string(REGEX MATCH "CMAKE_INSTALL_LIBDIR:PATH=([^\n]*)" libdirLine "${cache}")
set(libdir ${CMAKE_MATCH_1})
if(NOT libdir MATCHES "^lib/[a-z0-9_]+-linux-gnu[a-z0-9_]*$")
  message(FATAL_ERROR "a build for /usr installs into ${libdir}, not a multiarch directory")
endif()

# package: the files it must hold, then what its Depends must and must not name.
set(library libtarnlow${SOVERSION})
set(${library}_files
  " ./usr/${libdir}/libtarnlow.so.${VERSION}\n"
  " ./usr/${libdir}/libtarnlow.so.${SOVERSION} -> libtarnlow.so.${VERSION}\n"
  " ./usr/share/doc/tarnlow/copyright\n")
set(${library}_depends "^libc6 \\(>= [0-9.]+\\)$")
set(libtarnlow-dev_files
  " ./usr/include/tarnlow.h\n"
  " ./usr/${libdir}/libtarnlow.so -> libtarnlow.so.${SOVERSION}\n"
  " ./usr/${libdir}/cmake/tarnlow/tarnlowConfig.cmake\n"
  " ./usr/${libdir}/cmake/tarnlow/tarnlowConfigVersion.cmake\n"
  " ./usr/${libdir}/cmake/tarnlow/tarnlowTargets.cmake\n"
  " ./usr/${libdir}/pkgconfig/tarnlow.pc\n")
set(libtarnlow-dev_depends "^${library} \\(= ${VERSION}\\)$")
set(tarnlow-score_files " ./usr/bin/tarnlow-score\n" " ./usr/share/man/man1/tarnlow-score.1.gz\n")
set(tarnlow-score_depends "^${library} \\(= ${VERSION}\\), .*libstdc\\+\\+6")

file(GLOB debs ${outDir}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "cpack made ${count} .deb files, not 3: ${debs}")
endif()
foreach(package ${library} libtarnlow-dev tarnlow-score)
  file(GLOB deb ${outDir}/${package}_${VERSION}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no package ${package}: ${debs}")
  endif()
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "${deb}:\n${listing}")
  foreach(entry IN LISTS ${package}_files)
    string(FIND "${listing}" "${entry}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${package} lacks${entry}")
    endif()
  endforeach()
  foreach(field Depends Maintainer)
    execute_process(COMMAND dpkg-deb -f ${deb} ${field} OUTPUT_VARIABLE ${field}
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  if(NOT Depends MATCHES "${${package}_depends}")
    message(FATAL_ERROR "${package} depends on '${Depends}', which does not match ${${package}_depends}")
  endif()
  if(NOT Maintainer STREQUAL maintainer)
    message(FATAL_ERROR "${package}'s Maintainer is '${Maintainer}', not '${maintainer}'")
  endif()
endforeach()

file(GLOB dev ${outDir}/libtarnlow-dev_${VERSION}_*.deb)
execute_process(COMMAND dpkg-deb -x ${dev} ${outDir}/root COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${outDir}/root/usr/${libdir}/pkgconfig/tarnlow.pc prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "the packaged tarnlow.pc says ${prefix}, not prefix=/usr")
endif()
