# The shipping Windows installer is downloaded on its own: each function and object gets its own
# section and the link keeps only what the program reaches.
if(WIN32)
  set(korvalis_shipping $<CONFIG:Release,MinSizeRel>)
  add_compile_options("$<${korvalis_shipping}:-ffunction-sections;-fdata-sections>")
  add_link_options("$<${korvalis_shipping}:LINKER:--gc-sections>")
endif()
