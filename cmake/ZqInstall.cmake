# Install rules of the shared library (the only thing installed):
#   lib/libzq_uniffi_core.so.<major> (+ the full version and the link name),
#   include/zq_uniffi_core.h (with zq_uniffi_core_cxx.h, its C++ linkage),
#   lib/pkgconfig/zq_uniffi_core.pc,
#   lib/cmake/zq_uniffi_core/: find_package(zq_uniffi_core) gives the
#   imported target zq_uniffi_core::zq_uniffi_core.
# lib stands for CMAKE_INSTALL_LIBDIR, include for CMAKE_INSTALL_INCLUDEDIR.
include(CMakePackageConfigHelpers)

install(TARGETS zq-uniffi-core EXPORT zq_uniffi_core_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(zq_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zq_uniffi_core)
install(EXPORT zq_uniffi_core_targets
  NAMESPACE zq_uniffi_core::
  FILE zq_uniffi_core-targets.cmake
  DESTINATION ${zq_package_dir})
configure_package_config_file(cmake/zq_uniffi_core-config.cmake.in
  ${PROJECT_BINARY_DIR}/zq_uniffi_core-config.cmake
  INSTALL_DESTINATION ${zq_package_dir})
# A new major version changes the SONAME; within one, later versions serve.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zq_uniffi_core-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zq_uniffi_core-config.cmake
  ${PROJECT_BINARY_DIR}/zq_uniffi_core-config-version.cmake
  DESTINATION ${zq_package_dir})

# The pkg-config file finds the prefix from its own place, so an install
# with `cmake --install --prefix` or DESTDIR elsewhere stays correct.
set(zq_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(ZQ_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(ZQ_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(ZQ_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH zq_pc_to_prefix /prefix/${zq_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" zq_pc_to_prefix ${zq_pc_to_prefix})
  set(ZQ_PC_PREFIX "\${pcfiledir}/${zq_pc_to_prefix}")
  set(ZQ_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZQ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/zq_uniffi_core.pc.in ${PROJECT_BINARY_DIR}/zq_uniffi_core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zq_uniffi_core.pc DESTINATION ${zq_pc_dir})
