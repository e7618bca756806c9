# The Debian package: `cpack -G DEB` in the build directory makes paxlnk_<version>_<arch>.deb
# with what `cmake --install` installs (the two programs, their manual pages, the station's
# unit, its example environment file, the cradles' udev rules), under /usr.

set(PAXLNK_PACKAGE_MAINTAINER "PAXLNK developers <paxlnk@example.org>" CACHE STRING
    "Maintainer field of the Debian package: the site or person who builds it")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME paxlnk)
set(CPACK_PACKAGE_VENDOR "PAXLNK developers")
set(CPACK_PACKAGE_CONTACT "${PAXLNK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "record file transfers with portable data-collection terminals over RS-232")
# Wrapped as Debian shows it; cpack indents the lines and marks the blank ones. (Read here:
# cpack given the file as CPACK_PACKAGE_DESCRIPTION_FILE turns each ' into &apos;.)
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/description CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/debian/description)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies are the shared libraries the programs link, as dpkg-shlibdeps finds them
# with their versions; without that tool, the same libraries written here, unversioned.
find_program(PAXLNK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PAXLNK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libpq5, libssl3")
endif()
# Stops the station before its program goes, and reloads systemd when the unit changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
