# Install rules: the library with its SONAME links, the header, a CMake
# package giving tarnlow::tarnlow, and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TARNLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnlow)

install(TARGETS tarnlow EXPORT tarnlowTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarnlow.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT tarnlowTargets NAMESPACE tarnlow::
  DESTINATION ${TARNLOW_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarnlowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarnlowConfig.cmake
  INSTALL_DESTINATION ${TARNLOW_CMAKE_DIR})
# Before 1.0 a minor version may change the ABI, as the SONAME says for 1.0 on.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tarnlowCompatibility SameMinorVersion)
else()
  set(tarnlowCompatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarnlowConfigVersion.cmake
  COMPATIBILITY ${tarnlowCompatibility})
install(FILES ${PROJECT_BINARY_DIR}/tarnlowConfig.cmake
  ${PROJECT_BINARY_DIR}/tarnlowConfigVersion.cmake
  DESTINATION ${TARNLOW_CMAKE_DIR} COMPONENT development)

# The pkg-config file names the prefix, which `cmake --install --prefix` and
# CPack choose only when the install runs: it is written then.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(pcFile ${PROJECT_BINARY_DIR}/pkgconfig/tarnlow.pc)
install(CODE "
  set(TARNLOW_PC_LIBDIR [==[${pcLIBDIR}]==])
  set(TARNLOW_PC_INCLUDEDIR [==[${pcINCLUDEDIR}]==])
  set(PROJECT_DESCRIPTION [==[${PROJECT_DESCRIPTION}]==])
  set(PROJECT_VERSION [==[${PROJECT_VERSION}]==])
  configure_file([==[${CMAKE_CURRENT_LIST_DIR}/tarnlow.pc.in]==] [==[${pcFile}]==] @ONLY)
" COMPONENT development)
install(FILES ${pcFile} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
