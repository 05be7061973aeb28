# The programs' manual pages (section 1), made by help2man from each
# program's own --help when it is built, so that a page always says what
# the program says; sections that --help does not hold come from an
# include file beside the program's sources.
#
#   wendle_manual_page(TARGET COMPONENT SUMMARY [INCLUDE FILE])
option(WENDLE_BUILD_MANUALS "Make and install the programs' manual pages (needs help2man)" ON)
if(WIN32)
  set(WENDLE_BUILD_MANUALS OFF)
endif()
if(WENDLE_BUILD_MANUALS)
  find_program(WENDLE_HELP2MAN help2man)
  if(NOT WENDLE_HELP2MAN)
    message(FATAL_ERROR "help2man makes the programs' manual pages: install it "
                        "(scripts/install-deps.sh, or apt-get install help2man), or "
                        "configure with -DWENDLE_BUILD_MANUALS=OFF")
  endif()
  find_program(WENDLE_GZIP gzip REQUIRED)
endif()

function(wendle_manual_page target component summary)
  if(NOT WENDLE_BUILD_MANUALS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "INCLUDE" "")
  set(dir ${CMAKE_BINARY_DIR}/man)
  set(page ${dir}/${target}.1)
  set(include_option)
  if(arg_INCLUDE)
    set(include_option --include=${arg_INCLUDE})
  endif()
  # Dated by the release, not by the build, so that a rebuild makes the same
  # page; compressed as Debian installs manual pages.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${WENDLE_RELEASE_EPOCH} LC_ALL=C.UTF-8
            ${WENDLE_HELP2MAN} --no-info --section=1 --name=${summary}
            --version-string=${PROJECT_VERSION} ${include_option} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND ${WENDLE_GZIP} -9nf ${page}
    DEPENDS ${target} ${arg_INCLUDE}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_manual_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
