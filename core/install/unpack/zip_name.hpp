// An entry's name as the ZIP format defines it, decoded to UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvalis::install {

// The name in UTF-8: the stored bytes as they are when the entry declares them UTF-8 (general
// purpose bit 11), else the UTF-8 name of an Info-ZIP Unicode Path extra field (0x7075, version
// 1) whose CRC-32 matches the stored bytes, else the stored bytes read as IBM code page 437.
// Distinct stored names stay distinct, except where an extra field names them alike itself.
std::string decoded_zip_name(std::string_view stored, std::uint16_t flags,
                             std::span<const char> extra);

// Code page 437 to UTF-8, one code point per byte; its lower half is ASCII.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace korvalis::install
