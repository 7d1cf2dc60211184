# Release builds give the same bytes from any folder: no path of the build machine in the objects
# (assertion texts and the like name files relative to the source tree) and, on Windows, no link
# time in the PE header.
set(korvalis_release $<CONFIG:Release,MinSizeRel>)
add_compile_options(
  "$<${korvalis_release}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
  "$<${korvalis_release}:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
if(WIN32)
  add_link_options("$<${korvalis_release}:LINKER:--no-insert-timestamp>")
endif()
