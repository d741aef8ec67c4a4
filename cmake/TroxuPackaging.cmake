# `cpack -G DEB` in the build folder: a Debian package of what
# `cmake --install` installs (troxu, its manual page, its bash completion),
# with the shared libraries it needs found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME troxu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make, list, test and extract self-extracting archives")
set(CPACK_PACKAGE_CONTACT "TROXU developers <troxu@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
