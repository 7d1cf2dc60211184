// The entry-path rule on arbitrary stored names: whatever it keeps stays inside the folder.
#include <string>

#include "core/install/unpack/entry_path.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
using korvalis::install::entry_path;

bool is_plain_component(const std::string& component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool looks_like_drive(const std::string& component) {
  return component.size() >= 2 && component[1] == ':';
}

std::string joined(const std::vector<std::string>& components) {
  std::string name;
  for (const std::string& component : components)
    name += (name.empty() ? "" : "/") + component;
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = korvalis::fuzz::as_text(data, size);
  const auto components = entry_path(name);
  if (!components)
    return 0;
  check(name.find('\0') == std::string_view::npos, "a name with a NUL is skipped");
  check(name.empty() || (name.back() != '/' && name.back() != '\\'),
        "a directory entry is skipped");
  for (const std::string& component : *components) {
    check(is_plain_component(component), "every kept component is plain");
    check(component.find(':') == std::string::npos && component.back() != '.' &&
              component.back() != ' ',
          "no kept component opens a stream or loses its end on Windows");
  }
  // Kept components are final: read again they give themselves, unless the first would now be
  // taken for a drive.
  if (!components->empty() && !looks_like_drive(components->front()))
    check(entry_path(joined(*components)) == components, "the rule is idempotent");
  korvalis::install::entry_kind(*components);
  return 0;
}
