// The editions are made from fixed seeds, so that every build and both systems see the same.
#include "tests/install/ranged_bundles.hpp"

#include <algorithm>

namespace korvalis::testing {
namespace {

// Resource i is drawn from seed 100 + i, so the unchanged ones use seeds 100 to 123.
constexpr int kResources = 24;
const std::vector<int> kChanged = {3, 11, 17};  // 17 is the large one

}  // namespace

std::string varied_content(std::size_t size, std::uint32_t seed) {
  std::string text(size, '\0');
  for (char& c : text) {
    // Unsigned arithmetic wraps at 32 bits, which gives the same sequence on every system. The
    // letter comes from bits 24 to 27, because the low bits of such a generator repeat after a
    // short period.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>('a' + (seed >> 24) % 16);
  }
  return text;
}

std::vector<ZipItem> edition_items(char edition) {
  std::vector<ZipItem> items = {
      {"korvalis_launcher.exe", "MZ" + varied_content(120 * 1024, 7), ZipMethod::Deflate}};
  for (int i = 0; i < kResources; ++i) {
    // A changed resource keeps its name, size and method, and only its seed moves by 50: resource
    // 3 goes from 103 to 153, which no other resource uses.
    const bool changed = edition == 'n' && std::ranges::find(kChanged, i) != kChanged.end();
    // Far enough apart that changed neighbours are fetched on their own.
    const std::size_t size = i == 17 ? 600 * 1024 : 20000 + 701 * static_cast<std::size_t>(i);
    const auto method = static_cast<ZipMethod>(i % 3);
    items.push_back({"resources/" + std::to_string(i % 4) + "/r" + std::to_string(i) + ".bin",
                     varied_content(size, static_cast<std::uint32_t>(100 + i + (changed ? 50 : 0))),
                     i == 17 ? ZipMethod::Stored : method});
  }
  if (edition == 'n')
    items.push_back({"resources/added.txt", "a resource the old edition lacks"});
  return items;
}

std::vector<std::string> changed_in_new_edition() {
  std::vector<std::string> names;
  for (const ZipItem& item : edition_items('n')) {
    const auto old = edition_items('o');
    // Name and content decide, not the method, so r3, r11, r17 and added.txt are returned in the
    // edition's order.
    const auto same = std::ranges::find_if(
        old, [&](const ZipItem& o) { return o.name == item.name && o.data == item.data; });
    if (same == old.end())
      names.push_back(item.name);
  }
  return names;
}

InstalledFiles installed_files(const std::vector<ZipItem>& items) {
  InstalledFiles files;
  for (const ZipItem& item : items) {
    // Other entries, such as the manifest, are left out.
    if (item.name == "korvalis_launcher.exe" || item.name.starts_with("resources/"))
      files[item.name] = item.data;
  }
  return files;
}

}  // namespace korvalis::testing
