# Where the installed pieces go, and the relative paths between them that
# the RUNPATHs and the host program use.
#
#   ${CMAKE_INSTALL_BINDIR}                 wendle, notice-server, softkey-tool
#   ${CMAKE_INSTALL_LIBDIR}                 libWendleBusiness.so.1 (+ .so for linking)
#   ${WENDLE_INSTALL_PRIVATE_LIBDIR}        libZandorLogLib, libulvar_dremm,
#                                           libTarvelCom, libTarvelSoftKey
#   ${CMAKE_INSTALL_INCLUDEDIR}             WendleBusiness.h
#   ${CMAKE_INSTALL_LIBDIR}/cmake/WendleBusiness, .../pkgconfig
#
# On Windows every DLL goes to the program folder (bin), as a host loads them.
set(WENDLE_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/WendleBusiness CACHE STRING
    "Folder, relative to the install prefix, of the library's private companions")

file(RELATIVE_PATH WENDLE_PRIVATE_FROM_LIBDIR
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
     ${CMAKE_INSTALL_PREFIX}/${WENDLE_INSTALL_PRIVATE_LIBDIR})
file(RELATIVE_PATH WENDLE_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# install(TARGETS) of a private companion: beside the others, RUNPATH $ORIGIN.
function(wendle_install_private target)
  if(WIN32)
    install(TARGETS ${target}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT unused EXCLUDE_FROM_ALL)
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target}
            LIBRARY DESTINATION ${WENDLE_INSTALL_PRIVATE_LIBDIR} COMPONENT runtime
            NAMELINK_SKIP)
  endif()
endfunction()

# install(TARGETS) of a program, which finds what it needs relative to itself.
function(wendle_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endfunction()

# The Windows DLLs' version resource (file and product version, names).
function(wendle_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  set(WENDLE_RC_DESCRIPTION "${description}")
  set(WENDLE_RC_FILE_NAME "${file_name}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(WIN32)
  enable_language(RC)
endif()
