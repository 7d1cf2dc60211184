// A bundle's tail as the installation by ranges reads it: arbitrary bytes taken as the end of a
// larger archive (its offset from the first eight bytes), the directory and the manifest read
// from them. No crash, no leak, and offsets that stay where the bytes say.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/install/unpack/manifest.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "fuzz/fuzz_check.hpp"

namespace install = korvalis::install;
using korvalis::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8)
    return 0;
  std::uint64_t offset = 0;
  std::memcpy(&offset, data, 8);
  offset %= std::uint64_t{1} << 40;  // a bundle of up to a TiB
  const std::span<const char> tail(reinterpret_cast<const char*>(data) + 8, size - 8);
  if (const auto start = install::zip_directory_start(tail, offset))
    check(*start <= offset + tail.size(), "the directory starts within the archive");
  if (const auto records = install::read_zip_directory(tail, offset)) {
    for (const install::ZipEntryRecord& record : *records)
      static_cast<void>(install::check_zip_entry_method(record));
  }
  static_cast<void>(install::parse_manifest(std::string_view(tail.data(), tail.size())));
  return 0;
}
