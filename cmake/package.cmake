# The CMake package (find_package(WendleBusiness) gives the imported target
# WendleBusiness::WendleBusiness), the pkg-config file, and CPack: on Linux
# the Debian packages
#
#   libwendlebusiness1            component runtime: the library, its private
#                                 companions and the default certificate component
#   libwendlebusiness-dev         component dev: header, .so link, CMake package, .pc
#   wendlebusiness-tools          component tools: wendle, softkey-tool, their manuals
#   wendlebusiness-notice-server  component server: the reference server, its manual
#
# each with its -dbgsym package of debug information; for the Windows build
# a zip with the DLLs, the header, the import library and the .def.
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

# The licence beside an installed tree and in the Windows zip; the Debian
# packages carry it in their copyright files instead.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT license)

set(CPACK_PACKAGE_NAME wendlebusiness)
set(CPACK_PACKAGE_VENDOR "Tarvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message-notice library of the certificate client")
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_COMPONENTS_ALL runtime dev license)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  include(${PROJECT_SOURCE_DIR}/cmake/debian-package.cmake)
endif()
include(CPack)
