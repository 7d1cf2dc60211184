# Writes OUTPUT: a source file that defines zip_fixture() over every data/*.zip of this folder.
file(GLOB fixtures "${DATA_DIR}/*.zip")
set(table "")
foreach(fixture IN LISTS fixtures)
  get_filename_component(name "${fixture}" NAME_WE)
  file(READ "${fixture}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND table "      {\"${name}\", std::string_view(\"${escaped}\", ${size})},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from tests/install/data by embed_fixtures.cmake.
#include \"tests/install/zip_fixtures.hpp\"

#include <utility>

namespace korvalis::testing {

std::string_view zip_fixture(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kFixtures[] = {
${table}  };
  for (const auto& [fixture, bytes] : kFixtures) {
    if (fixture == name)
      return bytes;
  }
  return {};
}

}  // namespace korvalis::testing
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
