# The Debian packages (cpack -G DEB): what goes where, the control fields,
# and each package's copyright and changelog files, made from LICENSE and
# CHANGELOG.md. Included by package.cmake on Linux.
set(WENDLE_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian packages, as 'Name <address>'; cpack -G DEB refuses to run without one")

find_program(WENDLE_GZIP gzip REQUIRED)
set(WENDLE_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The copyright file in the machine-readable format, the licence's text
# taken from LICENSE (its lines after the copyright notice).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  if(in_text)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) (.*), (.*)$")
    set(WENDLE_COPYRIGHT_YEARS ${CMAKE_MATCH_1})
    set(WENDLE_COPYRIGHT_HOLDER ${CMAKE_MATCH_2})
  elseif(line STREQUAL "All rights reserved.")
    set(in_text TRUE)
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" license_text "${license_text}")
if(NOT WENDLE_COPYRIGHT_HOLDER OR license_text STREQUAL "")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEARS, HOLDER' line followed by 'All rights reserved.' and the licence")
endif()
# Files are written only when their text changes, so that what is made
# from them is not made again at every configure.
function(wendle_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()

wendle_write_if_changed(${WENDLE_DEBIAN_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: WendleBusiness

Files: *
Copyright: ${WENDLE_COPYRIGHT_YEARS} ${WENDLE_COPYRIGHT_HOLDER}
License: BSD-3-clause
${license_text}")

# The changelog in Debian's format, one entry per version of CHANGELOG.md
# (read by release.cmake).
set(debian_changelog "")
foreach(version IN LISTS WENDLE_CHANGELOG_VERSIONS)
  execute_process(COMMAND date -u -R -d "${WENDLE_CHANGELOG_DATE_${version}} 00:00:00 UTC"
                  OUTPUT_VARIABLE rfc_date OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND debian_changelog
         "wendlebusiness (${version}) unstable; urgency=medium\n\n${WENDLE_CHANGELOG_ITEMS_${version}}\n"
         " -- ${WENDLE_PACKAGE_MAINTAINER}  ${rfc_date}\n\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}")
wendle_write_if_changed(${WENDLE_DEBIAN_DIR}/changelog "${debian_changelog}")

add_custom_command(OUTPUT ${WENDLE_DEBIAN_DIR}/changelog.gz
  COMMAND ${WENDLE_GZIP} -9nfk ${WENDLE_DEBIAN_DIR}/changelog
  DEPENDS ${WENDLE_DEBIAN_DIR}/changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Compressing the Debian changelog")
add_custom_target(wendle_debian_changelog ALL DEPENDS ${WENDLE_DEBIAN_DIR}/changelog.gz)

# The component of each package, its name, section and description (first
# line: the summary). Each package with binaries has a -dbgsym package with
# their debug information (component NAME_dbgsym, see
# wendle_install_debug_info).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools server runtime_dbgsym tools_dbgsym server_dbgsym)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(WENDLE_PACKAGE_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${WENDLE_PACKAGE_MAINTAINER}")
endif()
# Without a maintainer, cpack stops with a message naming the setting.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-project-config.cmake)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# A component's dependencies become its package's (= this version).
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Dependencies from the binaries' own imports, and a shlibs file that gives
# a host's package a dependency on this major version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libwendlebusiness1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "message-notice library of the certificate client
libWendleBusiness fetches signed notices from a notice server into a local
cache and hands a host application the notices valid today. Every server
reply is verified through the client's certificate component before it is
used.
.
This package holds the library with its private companions (the log
library, the HTTP library and the component runtime) and the software
certificate component that the runtime loads by default.")
# dpkg runs ldconfig through its trigger after the library is unpacked or
# removed, and no maintainer script calls it. CPack writes a postinst and a
# postrm calling ldconfig for a library in /usr/lib unless the control files
# it is given name scripts of their own: naming two that do not exist keeps
# it from writing them, and it adds only the files it finds. The packages
# test checks that the package has the trigger and no maintainer script.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${WENDLE_DEBIAN_DIR}/runtime/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${WENDLE_DEBIAN_DIR}/runtime/triggers
    ${WENDLE_DEBIAN_DIR}/runtime/none/postinst ${WENDLE_DEBIAN_DIR}/runtime/none/postrm)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libwendlebusiness-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "message-notice library of the certificate client (development files)
libWendleBusiness fetches signed notices from a notice server into a local
cache and hands a host application the notices valid today.
.
This package holds the header WendleBusiness.h, the link to the library,
the CMake package (find_package(WendleBusiness)) and the pkg-config file.")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME wendlebusiness-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tools for the message-notice library
wendle calls each function of libWendleBusiness from the command line,
reports what happened and why, and shows the library's files, folders and
log. softkey-tool creates and fills the key store of the software
certificate component.")
# wendle loads the library at run time, which its imports do not show.
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME wendlebusiness-notice-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "reference adapter and notice server for tests of the notice library
notice-server answers the adapter and notice-server requests of
libWendleBusiness on 127.0.0.1 with replies signed by real keys, and plays
refusals, server errors, delays and bad signatures, for demonstrations and
end-to-end tests.")

# The debug information packages: the .debug files of the package's
# binaries, found by their build ids.
foreach(component runtime tools server)
  string(TOUPPER ${component} COMPONENT)
  set(package ${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME})
  set(CPACK_DEBIAN_${COMPONENT}_DBGSYM_PACKAGE_NAME ${package}-dbgsym)
  set(CPACK_DEBIAN_${COMPONENT}_DBGSYM_PACKAGE_SECTION debug)
  set(CPACK_DEBIAN_${COMPONENT}_DBGSYM_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_${COMPONENT}_DBGSYM_DESCRIPTION "debug symbols for ${package}
The debug information of the binaries of ${package},
which debuggers find by the binaries' build ids.")
  set(CPACK_COMPONENT_${COMPONENT}_DBGSYM_DEPENDS ${component})
endforeach()

# The copyright and changelog files in each package's documentation
# folder. They are the packages' own: a plain cmake --install leaves them
# out.
foreach(pair runtime:libwendlebusiness1 dev:libwendlebusiness-dev tools:wendlebusiness-tools
             server:wendlebusiness-notice-server runtime_dbgsym:libwendlebusiness1-dbgsym
             tools_dbgsym:wendlebusiness-tools-dbgsym
             server_dbgsym:wendlebusiness-notice-server-dbgsym)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${WENDLE_DEBIAN_DIR}/copyright ${WENDLE_DEBIAN_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
