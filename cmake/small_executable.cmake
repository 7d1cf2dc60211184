# The shipping Windows installer is downloaded on its own: each function and object gets its own
# section and the link keeps only what the program reaches.
if(WIN32)
  set(korvalis_shipping $<CONFIG:Release,MinSizeRel>)
  add_compile_options("$<${korvalis_shipping}:-ffunction-sections;-fdata-sections>")
  add_link_options("$<${korvalis_shipping}:LINKER:--gc-sections>")
endif()
# GNU ld for Windows x64 keeps every input section that has unwind data (.pdata), so --gc-sections
# drops unreachable data but hardly any function: the compiler drops them instead, optimising our
# own code at link time as one program.
if(WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT korvalis_link_time_optimisation OUTPUT korvalis_ipo_output LANGUAGES CXX)
  if(NOT korvalis_link_time_optimisation)
    message(FATAL_ERROR "link-time optimisation is unavailable: ${korvalis_ipo_output}")
  endif()
  # Unless configured OFF, to see each of our objects in bench/size_table.py's view of the link.
  foreach(config RELEASE MINSIZEREL)
    if(NOT DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION_${config})
      set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_${config} ON)
    endif()
  endforeach()
endif()
