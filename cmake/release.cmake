# The release this tree builds, read from CHANGELOG.md: each entry is
# "## VERSION (YYYY-MM-DD)" followed by "- " items (continued on lines
# indented by two blanks), newest first, and the newest must be the
# project's version. Sets
#   WENDLE_CHANGELOG_VERSIONS            the versions, newest first
#   WENDLE_CHANGELOG_DATE_<version>      each one's date
#   WENDLE_CHANGELOG_ITEMS_<version>     its items, as Debian changelog lines
#   WENDLE_RELEASE_EPOCH                 the newest date in seconds (UTC), which
#                                        dates generated files such as the manuals
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(WENDLE_CHANGELOG_VERSIONS "")
set(entry "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    set(entry ${CMAKE_MATCH_1})
    list(APPEND WENDLE_CHANGELOG_VERSIONS ${entry})
    set(WENDLE_CHANGELOG_DATE_${entry} ${CMAKE_MATCH_2})
    set(WENDLE_CHANGELOG_ITEMS_${entry} "")
  elseif(entry AND line MATCHES "^- (.*)$")
    string(APPEND WENDLE_CHANGELOG_ITEMS_${entry} "  * ${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  +(.*)$")
    string(APPEND WENDLE_CHANGELOG_ITEMS_${entry} "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
list(GET WENDLE_CHANGELOG_VERSIONS 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is '${newest}', the project's version "
                      "${PROJECT_VERSION}: add '## ${PROJECT_VERSION} (YYYY-MM-DD)' with what it holds")
endif()
string(TIMESTAMP WENDLE_RELEASE_EPOCH "%s" UTC)
if(CMAKE_HOST_UNIX)
  execute_process(COMMAND date -u +%s -d "${WENDLE_CHANGELOG_DATE_${newest}} 00:00:00 UTC"
                  OUTPUT_VARIABLE WENDLE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE date_result)
  if(NOT date_result EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md: '${WENDLE_CHANGELOG_DATE_${newest}}' is not a date")
  endif()
endif()
unset(newest)
unset(entry)
unset(changelog_lines)
