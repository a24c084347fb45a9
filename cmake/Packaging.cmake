# `cpack -G DEB` in the build directory: a Debian package of the installed
# files, dependencies on libc and libm taken from the library itself.
set(CPACK_PACKAGE_NAME tarnlow)
set(CPACK_PACKAGE_VENDOR tarnlow)
set(CPACK_PACKAGE_CONTACT "tarnlow developers <tarnlow@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The licence: MIT. Debian keeps a package's licence in
# /usr/share/doc/<package>/copyright; other generators read the resource file.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME copyright COMPONENT runtime)
include(CPack)
