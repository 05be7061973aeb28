# The third-party parts of the Windows build, built from Debian's sources:
# TinyXML from its source package (unpacked by scripts/build-windows.sh) and
# GoogleTest from the googletest package. Nothing is downloaded here.

set(WENDLE_TINYXML_SOURCE_DIR "" CACHE PATH
    "Unpacked TinyXML source package (apt-get source tinyxml), with Debian's patches applied")
if(NOT EXISTS "${WENDLE_TINYXML_SOURCE_DIR}/tinyxml.h")
  message(FATAL_ERROR "WENDLE_TINYXML_SOURCE_DIR must name the unpacked TinyXML source "
                      "package (scripts/build-windows.sh fetches it)")
endif()

# As Debian builds it: STL mode, assertions kept.
add_library(wendle_tinyxml STATIC
  ${WENDLE_TINYXML_SOURCE_DIR}/tinystr.cpp
  ${WENDLE_TINYXML_SOURCE_DIR}/tinyxml.cpp
  ${WENDLE_TINYXML_SOURCE_DIR}/tinyxmlerror.cpp
  ${WENDLE_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp)
target_include_directories(wendle_tinyxml SYSTEM PUBLIC ${WENDLE_TINYXML_SOURCE_DIR})
target_compile_definitions(wendle_tinyxml PUBLIC TIXML_USE_STL)
target_compile_options(wendle_tinyxml PRIVATE -w -UNDEBUG)

if(WENDLE_BUILD_TESTS)
  set(WENDLE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources (Debian package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${WENDLE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main)
    # Third-party code: its warnings are not this project's to fix.
    target_compile_options(${target} PRIVATE -w)
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
endif()
