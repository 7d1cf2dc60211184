# Compiles through ccache, one cache per machine shared by every checkout and build folder.
# KORVALIS_NO_CCACHE=1 at configure time compiles without it; KORVALIS_CCACHE_DIR moves the cache.
if("$ENV{KORVALIS_NO_CCACHE}" STREQUAL "1")
  # A normal variable hides a launcher the environment put into the cache.
  set(CMAKE_C_COMPILER_LAUNCHER "")
  set(CMAKE_CXX_COMPILER_LAUNCHER "")
  return()
endif()

find_program(KORVALIS_CCACHE_EXECUTABLE ccache)
find_program(KORVALIS_ENV_EXECUTABLE env)
if(NOT KORVALIS_CCACHE_EXECUTABLE OR NOT KORVALIS_ENV_EXECUTABLE)
  message(STATUS "ccache not found: compiling without a cache (scripts/setup.sh installs it)")
  return()
endif()

if(DEFINED ENV{KORVALIS_CCACHE_DIR} AND NOT "$ENV{KORVALIS_CCACHE_DIR}" STREQUAL "")
  set(korvalis_ccache_dir "$ENV{KORVALIS_CCACHE_DIR}")
else()
  set(korvalis_ccache_dir /var/cache/korvalis-ccache)
endif()

# Paths inside the checkout reach the compiler relative to the build folder, and the folder
# itself stays out of the hash, so that a clone elsewhere hits. reproducible.cmake maps those
# relative paths away as well, which keeps the objects the same with and without the cache.
set(korvalis_ccache_launcher
  ${KORVALIS_ENV_EXECUTABLE}
  CCACHE_DIR=${korvalis_ccache_dir}
  CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
  CCACHE_NOHASHDIR=1
  CCACHE_MAXSIZE=5G
  # What this build folder's compilations did, for scripts/test.sh's summary.
  CCACHE_STATSLOG=${PROJECT_BINARY_DIR}/ccache-stats.log
  ${KORVALIS_CCACHE_EXECUTABLE})
set(CMAKE_C_COMPILER_LAUNCHER ${korvalis_ccache_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${korvalis_ccache_launcher})
