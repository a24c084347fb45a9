# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): a Debian
# package is made only from a build whose install rules put the library in
# the multiarch directory, and only with a real Maintainer field.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_TARNLOW_LIBDIR STREQUAL CPACK_TARNLOW_MULTIARCH_LIBDIR)
    message(FATAL_ERROR "the library would go to /usr/${CPACK_TARNLOW_LIBDIR}, not "
      "/usr/${CPACK_TARNLOW_MULTIARCH_LIBDIR}: configure the build for the package with "
      "-DCMAKE_INSTALL_PREFIX=/usr")
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "no Maintainer for the package: configure with "
      "-DTARNLOW_DEBIAN_MAINTAINER=\"Name <address>\", or with DEBFULLNAME and DEBEMAIL set")
  endif()
endif()
