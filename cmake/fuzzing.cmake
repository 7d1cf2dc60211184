# The libFuzzer build: clang instruments our own code for coverage, ASan and UBSan.
option(KORVALIS_FUZZ "Build the libFuzzer targets in fuzz/ (clang 16 or later)" OFF)
if(NOT KORVALIS_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "KORVALIS_FUZZ needs clang 16 or later (the fuzz preset uses clang++-16)")
endif()
# libstdc++ 12 offers <expected> only when __cpp_concepts is 202002L. What it needs from the
# compiler is conditionally trivial special members, which clang has from 16 on; clang keeps
# the older value until 19 for other parts of concepts that <expected> does not use.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()

target_compile_options(korvalis_build_flags INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
target_compile_definitions(korvalis_build_flags INTERFACE _GLIBCXX_ASSERTIONS)
target_link_options(korvalis_build_flags INTERFACE -fsanitize=address,undefined)
