# `cpack -G DEB` in a build directory configured with
# -DCMAKE_INSTALL_PREFIX=/usr: Debian packages of the installed files, one a
# component, each depending on what its own files link:
#   libtarnlow0     the library, in the multiarch directory (libc only)
#   libtarnlow-dev  the header, the link, the CMake and pkg-config files
#   tarnlow-score   the command-line program (also the C++ runtime, and the
#                   library, which it loads at run time)
# The Maintainer field is TARNLOW_DEBIAN_MAINTAINER, else "$DEBFULLNAME
# <$DEBEMAIL>" from the environment at configuration, as Debian's own tools
# take it; cpack refuses to make a package without one.
set(CPACK_PACKAGE_NAME tarnlow)
set(CPACK_PACKAGE_VENDOR tarnlow)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(TARNLOW_DEBIAN_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNLOW_DEBIAN_MAINTAINER}")
elseif(DEFINED ENV{DEBEMAIL})
  string(STRIP "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" CPACK_DEBIAN_PACKAGE_MAINTAINER)
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "")
endif()
# CPack would otherwise fill an empty Maintainer from the contact.
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarnlow${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}: the shared library")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarnlow-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libtarnlow${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "${PROJECT_DESCRIPTION}: the header and the CMake and pkg-config files")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarnlow-score)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION science)
# Loaded at run time, so that dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libtarnlow${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_CLI_DESCRIPTION "${PROJECT_DESCRIPTION}: tarnlow-score, a CSV file's family scored")

# The licence: MIT, in /usr/share/doc/tarnlow/copyright with the library;
# other generators read the resource file.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME copyright COMPONENT runtime)

# Checked by cpack, for the Debian generator only (cmake/CPackChecks.cmake).
set(CPACK_TARNLOW_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CPACK_TARNLOW_MULTIARCH_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(CPACK_TARNLOW_MULTIARCH_LIBDIR "lib")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake)
include(CPack)
