# What `cmake --install` puts under the prefix, in the GNU directories:
#   lib/libnuxkerm.so.0.1.0 with its soname link libnuxkerm.so.0 and the
#     link-time name libnuxkerm.so
#   lib/nuxkerm/nuxkerm-dialogs.so, the dialogs on a screen, which the
#     library loads from the folder nuxkerm/ beside its own file, and only
#     when it shows a dialog: a private object, no interface of its own
#   include/nuxkerm.h
#   bin/nuxkerm, which loads the library through its path relative to
#     itself (NUXKERM_LIBDIR_FROM_BINDIR), never the build tree's
#   lib/pkgconfig/nuxkerm.pc and lib/cmake/nuxkerm/ (find_package(nuxkerm)
#     gives the imported target nuxkerm::nuxkerm)
#   share/man/man1/nuxkerm.1.gz
include(CMakePackageConfigHelpers)

set(NUXKERM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nuxkerm)

install(TARGETS nuxkerm EXPORT nuxkermTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS nuxkerm_dialogs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/nuxkerm)
install(FILES ${PROJECT_SOURCE_DIR}/include/nuxkerm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS nuxkerm_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NUXKERM_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT nuxkermTargets NAMESPACE nuxkerm:: DESTINATION ${NUXKERM_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nuxkermConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/nuxkermConfig.cmake
  INSTALL_DESTINATION ${NUXKERM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/nuxkermConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/nuxkermConfig.cmake
              ${PROJECT_BINARY_DIR}/install/nuxkermConfigVersion.cmake
        DESTINATION ${NUXKERM_CMAKE_DIR})

# The pkg-config file names the prefix it is installed under, which
# `cmake --install --prefix` may choose only then: it is written at install
# time.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/nuxkerm.pc.in\" \"${PROJECT_BINARY_DIR}/install/nuxkerm.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/install/nuxkerm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
