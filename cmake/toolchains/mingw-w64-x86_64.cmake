# Cross build for Windows x64 with Debian's mingw-w64 (GCC, posix threads); tests run under Wine.
# Third-party libraries come from the prefix that scripts/windows/build-third-party.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVALIS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVALIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVALIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVALIS_MINGW_TRIPLE}-windres)

if(NOT KORVALIS_MINGW_PREFIX)
  if(DEFINED ENV{KORVALIS_MINGW_PREFIX})
    set(KORVALIS_MINGW_PREFIX "$ENV{KORVALIS_MINGW_PREFIX}")
  else()
    set(KORVALIS_MINGW_PREFIX /var/cache/korvalis-mingw/current)
  endif()
endif()
set(KORVALIS_MINGW_PREFIX "${KORVALIS_MINGW_PREFIX}" CACHE PATH
  "Prefix of the cross-built third-party libraries")
# Try-compile projects see the toolchain again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVALIS_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVALIS_MINGW_TRIPLE} ${KORVALIS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the Windows .pc files, and with their private parts: every library is linked statically.
set(ENV{PKG_CONFIG_LIBDIR}
  "${KORVALIS_MINGW_PREFIX}/lib/pkgconfig:/usr/${KORVALIS_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")
set(ZLIB_USE_STATIC_LIBS ON)

# Static libraries only (the platform files would pick import libraries first), and one
# self-contained executable: no libstdc++, libgcc, winpthread or zlib DLL beside it.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-libraries.cmake)
# GCC 12 in C++23 mode emits std::type_info::operator== inline while the static libstdc++ also
# defines it (GCC bug 110572); both are the same function.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-exec.sh)
