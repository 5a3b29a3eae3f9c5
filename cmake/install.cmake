include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS brackenwold EXPORT Brackenwold INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/brackenwold TYPE INCLUDE)

# Consumers need none of our dependencies, so the exported target is the whole package.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Brackenwold)
install(EXPORT Brackenwold NAMESPACE Brackenwold:: FILE BrackenwoldConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(BrackenwoldConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrackenwoldConfigVersion.cmake DESTINATION ${package_dir})

# Its paths are relative to the file, so that it is right for any --prefix.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/brackenwold.pc.in brackenwold.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/brackenwold.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
