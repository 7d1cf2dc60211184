// Small ZIP archives made by the tests, with full control over names, methods and checksums.
#pragma once

#include <string>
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
};

// The whole archive: local headers with data, the central directory, the end record.
std::string make_zip(const std::vector<ZipItem>& items);

}  // namespace korvalis::testing
