# Where the installed pieces go, and the relative paths between them that
# the RUNPATHs and the host program use.
#
#   ${CMAKE_INSTALL_BINDIR}                 wendle, notice-server, softkey-tool
#   ${CMAKE_INSTALL_MANDIR}/man1            their manual pages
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

# The debug information of an installed binary, for the -dbgsym package of
# |component|'s package: split off when the binary is linked (objcopy
# --only-keep-debug) and installed as lib/debug/.build-id/XX/REST.debug,
# where a debugger looks for it by the binary's build id. The packages
# hold the binaries stripped (CPACK_STRIP_FILES); a plain cmake --install
# installs them as built (cmake --install --strip strips them) and leaves
# the debug files out.
function(wendle_install_debug_info target component)
  if(WIN32 OR NOT CMAKE_OBJCOPY OR NOT CMAKE_READELF)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    VERBATIM)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_READELF}\" -n \"$<TARGET_FILE:${target}>\"
                    OUTPUT_VARIABLE notes)
    if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
      message(FATAL_ERROR \"$<TARGET_FILE:${target}> has no build id\")
    endif()
    file(INSTALL \"$<TARGET_FILE:${target}>.debug\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\"
         RENAME \"\${CMAKE_MATCH_2}.debug\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
    COMPONENT ${component}_dbgsym EXCLUDE_FROM_ALL)
endfunction()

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
    wendle_install_debug_info(${target} runtime)
  endif()
endfunction()

# install(TARGETS) of a program, which finds what it needs relative to
# itself, in |component| (tools or server: a package of its own).
function(wendle_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  wendle_install_debug_info(${target} ${component})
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
