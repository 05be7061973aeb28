# The CMake package (find_package(WendleBusiness) gives the imported target
# WendleBusiness::WendleBusiness), the pkg-config file, and CPack: a Debian
# runtime package and a -dev package with the header; for the Windows build a
# zip with the DLLs, the header, the import library and the .def.
include(CMakePackageConfigHelpers)

set(WENDLE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/WendleBusiness)
install(EXPORT WendleBusinessTargets NAMESPACE WendleBusiness::
        DESTINATION ${WENDLE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WendleBusinessConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/WendleBusinessConfig.cmake
  INSTALL_DESTINATION ${WENDLE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/WendleBusinessConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/WendleBusinessConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/WendleBusinessConfigVersion.cmake
        DESTINATION ${WENDLE_CMAKE_DIR} COMPONENT dev)

if(NOT WIN32)
  # The .pc file names its folders relative to its own place (pcfiledir),
  # so that a tree moved elsewhere still builds.
  set(WENDLE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH WENDLE_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${WENDLE_PC_DIR}
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" WENDLE_PC_TO_PREFIX "${WENDLE_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/WendleBusiness.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/WendleBusiness.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/WendleBusiness.pc
          DESTINATION ${WENDLE_PC_DIR} COMPONENT dev)
endif()

set(CPACK_PACKAGE_NAME wendlebusiness)
set(CPACK_PACKAGE_VENDOR "Tarvel")
set(CPACK_PACKAGE_CONTACT "WendleBusiness developers <wendle@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message-notice library of the certificate client")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_COMPONENTS_ALL runtime dev)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL runtime dev)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME wendlebusiness)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME wendlebusiness-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "wendlebusiness (= ${PROJECT_VERSION})")
  # The runtime package's dependencies from the libraries' own imports.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The library, its private companions and the tools")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Header, CMake package and pkg-config file for host programs")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
include(CPack)
