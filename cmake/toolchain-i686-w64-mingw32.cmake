# Cross-build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
#
#   cmake -S . -B build-win32 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
#         -DWENDLE_TINYXML_SOURCE_DIR=<unpacked tinyxml source package>
#
# The posix thread flavour of the compiler is used: GoogleTest needs
# std::mutex, which the win32 flavour lacks. Programs and DLLs link the GCC
# and C++ runtimes statically, so that they need no MinGW runtime DLL beside
# them. Tests run through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(WENDLE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WENDLE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WENDLE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${WENDLE_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${WENDLE_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${WENDLE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(WENDLE_WINE NAMES wine)
if(WENDLE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WENDLE_WINE})
endif()
