# Build step: turns one text file (INPUT) into a header (OUTPUT) with a string constant.
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" text)
# The name alone: a folder here would differ between checkouts and cost cache hits.
get_filename_component(input_name "${INPUT}" NAME)
set(content "// Generated from ${input_name} by cmake/embed_text.cmake; do not edit.\n#pragma once\n\n")
string(APPEND content "namespace korvalis::shell {\n\n")
string(APPEND content "inline constexpr const char* kBridgeScript = R\"KORVALIS_EMBED(${text})KORVALIS_EMBED\";\n\n")
string(APPEND content "}  // namespace korvalis::shell\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
