# cmake -DBUILD_DIR=... -DWORK_DIR=... -P package.cmake
# Builds the Debian package with CPack and checks what it holds: the
# versioned library and its links under /usr, the header, the CMake package,
# and a pkg-config file that names /usr.
cmake_minimum_required(VERSION 3.25)
set(outDir ${WORK_DIR}/package)
file(REMOVE_RECURSE ${outDir})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${outDir}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB debs ${outDir}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} .deb files: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${debs}:\n${listing}")
foreach(entry
    " ./usr/include/tarnlow.h\n"
    " ./usr/lib/libtarnlow.so.${VERSION}\n"
    " ./usr/lib/libtarnlow.so.${SOVERSION} -> libtarnlow.so.${VERSION}\n"
    " ./usr/lib/libtarnlow.so -> libtarnlow.so.${SOVERSION}\n"
    " ./usr/lib/cmake/tarnlow/tarnlowConfig.cmake\n"
    " ./usr/lib/cmake/tarnlow/tarnlowConfigVersion.cmake\n"
    " ./usr/lib/cmake/tarnlow/tarnlowTargets.cmake\n"
    " ./usr/lib/pkgconfig/tarnlow.pc\n")
  string(FIND "${listing}" "${entry}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks${entry}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -x ${debs} ${outDir}/root COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${outDir}/root/usr/lib/pkgconfig/tarnlow.pc prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "the packaged tarnlow.pc says ${prefix}, not prefix=/usr")
endif()
