# `cpack -G DEB` in the build directory (or `cmake --build build --target
# package`) makes nuxkerm_VERSION_ARCH.deb: the library, its header, the
# pkg-config file and CMake package, the program and its man page, in one
# package installed under /usr. Configure with -DCMAKE_INSTALL_PREFIX=/usr
# for it, so that the library directory is Debian's multiarch one and the
# man page names the paths the package installs. Its dependencies are read
# from the binaries (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuxkerm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kermit file transfer over a serial line: library, header and program")
set(CPACK_PACKAGE_DESCRIPTION
  "NUXKERM gives a host program Kermit file transfer over a serial line through\nseven C functions (nuxkerm.h, libnuxkerm.so), with small Qt 6 dialogs.\nThe program nuxkerm sends files to a Kermit peer and runs as a receiving\nKermit server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "NUXKERM developers <nuxkerm@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for packages built against it, and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ckermit, gkermit")
include(CPack)
