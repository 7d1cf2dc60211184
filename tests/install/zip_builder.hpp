// Small ZIP archives made by the tests, with full control over names, methods and checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::testing {

enum class ZipMethod { Stored, Deflate, Zstandard };

struct ZipItem {
  std::string name;  // stored as given: NUL bytes, backslashes and drives included
  std::string data;
  ZipMethod method = ZipMethod::Stored;
  bool encrypted = false;  // only flagged: no password could open it
  bool wrong_crc = false;
  bool utf8_name = false;  // the flag that declares the name UTF-8
  // CRC and sizes after the data, zeros in the local header, as streaming writers do.
  bool data_descriptor = false;
  // Zip64 extra fields in both headers even for a small entry, as streaming writers do.
  bool zip64 = false;
  std::optional<std::uint16_t> method_number =
      std::nullopt;  // stored data under another method's number
  std::optional<std::string> local_name = std::nullopt;  // a local header that names another file
  std::string extra = {};                                // further extra fields, in both headers
  // Values the headers state in place of the real ones, with no Zip64 field for them.
  std::optional<std::uint32_t> stated_size = std::nullopt;
  std::optional<std::uint32_t> stated_offset = std::nullopt;
};

struct ZipOptions {
  bool zip64_end = false;  // Zip64 end record and locator before the classic end record
};

// The whole archive: local headers with data, the central directory, the end record(s).
std::string make_zip(const std::vector<ZipItem>& items, const ZipOptions& options = {});

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The manifest's text for `items`: each one's name, size and the SHA-256 of its data, but for
// the names in `left_out`.
std::string manifest_text(const std::vector<ZipItem>& items, const std::string& version,
                          const std::vector<std::string>& left_out = {});

// `items` and then their manifest, stored, as the maker's tool writes a bundle.
std::string make_manifest_zip(std::vector<ZipItem> items, const std::string& version,
                              const ZipOptions& options = {});

}  // namespace korvalis::testing
