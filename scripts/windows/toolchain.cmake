# Cross-compiling for Windows x64 with Debian's MinGW-w64 (posix threads: std::thread and coroutines need them).
# ORVIK_WINDOWS_SYSROOT names the folder the dependencies were installed into (scripts/windows/build.sh sets it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_prefix}-windres)
set(CMAKE_AR ${_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_prefix}-ranlib CACHE FILEPATH "")

if(NOT ORVIK_WINDOWS_SYSROOT AND DEFINED ENV{ORVIK_WINDOWS_SYSROOT})
  set(ORVIK_WINDOWS_SYSROOT $ENV{ORVIK_WINDOWS_SYSROOT})
endif()
# Try-compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVIK_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${_prefix} ${ORVIK_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine: try-runs and the tests.
# ctest runs each test program through Wine (see wine-test-run.sh for why not wine64 alone).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-test-run.sh)

# pkg-config answers for the sysroot's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVIK_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
