# Objects name no folder of the build machine: source and build paths are mapped away (assertion
# texts, debug information and the like name files relative to the source tree), also in the
# relative form ccache gives them (compiler_cache.cmake). Release builds give the same bytes from
# any folder; on Windows they carry no link time in the PE header either.
file(RELATIVE_PATH korvalis_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/+$" "" korvalis_source_from_build "${korvalis_source_from_build}")
# GCC tries the last map first. The build folder alone (the compilation's folder in the debug
# information) becomes ".", so that debuggers and sanitizer reports name files from the source root.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=."
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
if(NOT korvalis_source_from_build STREQUAL "")
  add_compile_options("-ffile-prefix-map=${korvalis_source_from_build}/=")
endif()
set(korvalis_release $<CONFIG:Release,MinSizeRel>)
if(WIN32)
  add_link_options("$<${korvalis_release}:LINKER:--no-insert-timestamp>")
endif()
