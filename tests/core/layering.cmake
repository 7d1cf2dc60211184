# The core's libraries form layers, lowest first: platform, install, system, the core itself,
# then the shell. A library links, and its folder includes, only its own layer and lower ones.
#   cmake -DSOURCE_DIR=<repository> -DLINKS=<file of "target=dep;dep" lines> -P layering.cmake
cmake_minimum_required(VERSION 3.25)
set(layers korvalis_platform korvalis_install korvalis_system korvalis_core korvalis_shell)
# The folder of each layer's sources; the core's own files lie at the top of core/, beside the
# executable's start-up (startup.*, main.cpp), which sits above every layer. The plain
# declarations at the top of core/ (events, settings) are shared by every layer and not checked.
set(folders platform install system . shell)

set(faults "")

# Link arrows, as the build evaluated them.
file(STRINGS ${LINKS} link_lines)
foreach(line IN LISTS link_lines)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${line}")
  set(target ${CMAKE_MATCH_1})
  set(dependencies ${CMAKE_MATCH_2})
  list(FIND layers ${target} target_layer)
  foreach(dependency IN LISTS dependencies)
    list(FIND layers "${dependency}" dependency_layer)
    if(dependency_layer GREATER target_layer)
      string(APPEND faults "  ${target} links ${dependency}\n")
    endif()
  endforeach()
endforeach()

# Include arrows between the layers' folders.
function(layer_of_include header out)
  set(layer -1)
  foreach(index RANGE 4)
    list(GET folders ${index} folder)
    if(header MATCHES "^core/${folder}/")
      set(layer ${index})
    endif()
  endforeach()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

foreach(index RANGE 4)
  list(GET folders ${index} folder)
  if(folder STREQUAL ".")
    file(GLOB sources ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/core/*.hpp)
    list(FILTER sources EXCLUDE REGEX "/core/(startup\\.[ch]pp|main\\.cpp)$")
  else()
    file(GLOB_RECURSE sources ${SOURCE_DIR}/core/${folder}/*.cpp ${SOURCE_DIR}/core/${folder}/*.hpp)
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"core/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${include}")
      layer_of_include(${header} header_layer)
      if(header_layer GREATER index)
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
        string(APPEND faults "  ${relative} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Arrows that run up the layers:\n${faults}")
endif()
message(STATUS "The core's layers depend one way only")
