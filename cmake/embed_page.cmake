# Build step: compresses the page files with zstd and writes one C++ table of them.
# Inputs: UI_DIR, OUTPUT, WORK_DIR, ZSTD, FILES (|-separated paths relative to UI_DIR), and the
# font settings that replace their tokens in index.html.
cmake_minimum_required(VERSION 3.25)

function(mime_type_of path out)
  get_filename_component(extension "${path}" LAST_EXT)
  string(TOLOWER "${extension}" extension)
  set(types
    ".html=text/html" ".js=text/javascript" ".mjs=text/javascript" ".css=text/css"
    ".png=image/png" ".svg=image/svg+xml" ".json=application/json" ".woff2=font/woff2"
    ".ico=image/x-icon" ".webp=image/webp" ".jpg=image/jpeg")
  set(result "application/octet-stream")
  foreach(entry IN LISTS types)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 known_extension)
    if(extension STREQUAL known_extension)
      list(GET pair 1 result)
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK_DIR}")
set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "|" ";" FILES "${FILES}")
list(SORT FILES)
foreach(relative IN LISTS FILES)
  set(source "${UI_DIR}/${relative}")
  string(MAKE_C_IDENTIFIER "${relative}" stem)
  if(relative STREQUAL "index.html")
    file(READ "${source}" text)
    string(REPLACE "%KORVALIS_FONTS_STYLESHEET_URL%" "${FONTS_STYLESHEET_URL}" text "${text}")
    string(REPLACE "%KORVALIS_FONTS_HOST%" "${FONTS_HOST}" text "${text}")
    string(REPLACE "%KORVALIS_FONTS_FILES_HOST%" "${FONTS_FILES_HOST}" text "${text}")
    set(source "${WORK_DIR}/${stem}.src")
    file(WRITE "${source}" "${text}")
  endif()
  file(SIZE "${source}" size)
  set(compressed "${WORK_DIR}/${stem}.zst")
  # The strongest level, on one thread so that every build gives the same bytes. The frame keeps
  # the content size and a checksum, which the decoder checks.
  execute_process(COMMAND "${ZSTD}" -q -f --ultra -22 --single-thread --check --content-size
                          -o ${compressed} ${source}
                  RESULT_VARIABLE zstd_result)
  if(NOT zstd_result EQUAL 0)
    message(FATAL_ERROR "zstd failed on ${relative}")
  endif()
  file(READ "${compressed}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  mime_type_of("${relative}" mime)
  string(APPEND arrays "alignas(16) constexpr unsigned char kData${index}[] = {${bytes}};\n")
  string(APPEND entries
    "    PageAsset{\"/${relative}\", \"${mime}\", std::span<const unsigned char>(kData${index}), ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from ui/ by cmake/embed_page.cmake; do not edit.\n")
string(APPEND content "#include \"core/page_assets.hpp\"\n\n#include <array>\n\n")
string(APPEND content "namespace korvalis {\nnamespace {\n\n${arrays}\n")
string(APPEND content "const std::array<PageAsset, ${index}> kAssets{\n${entries}};\n\n")
string(APPEND content "}  // namespace\n\n")
string(APPEND content "std::span<const PageAsset> embedded_page_assets() { return kAssets; }\n\n")
string(APPEND content "}  // namespace korvalis\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
