# Warning and sanitizer flags for our own targets only; third-party headers come in as system includes.
option(KORVALIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(korvalis_build_flags INTERFACE)
target_compile_options(korvalis_build_flags INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_compile_definitions(korvalis_build_flags INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(KORVALIS_SANITIZE)
  target_compile_options(korvalis_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvalis_build_flags INTERFACE -fsanitize=address,undefined)
endif()
