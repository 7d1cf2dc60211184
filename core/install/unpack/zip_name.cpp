// Decodes entry names: the UTF-8 flag, the Info-ZIP Unicode Path field and code page 437.
#include "core/install/unpack/zip_name.hpp"

#include <zlib.h>

#include <array>
#include <optional>

#include "core/platform/unicode.hpp"

namespace korvalis::install {
namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint8_t kUnicodePathVersion = 1;

// The upper half of code page 437; the lower half is ASCII.
// clang-format off
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

std::uint32_t read_le(std::span<const char> bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i - 1]);
  return value;
}

std::uint32_t crc32_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The name of the first Unicode Path field, when it is of the known version, names `stored`
// by its CRC-32 (a field left behind by a tool that renamed the entry does not) and holds
// non-empty UTF-8.
std::optional<std::string> unicode_path(std::string_view stored, std::span<const char> extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t length = read_le(extra, at + 2, 2);
    if (length > extra.size() - at - 4)
      break;
    if (read_le(extra, at, 2) == kUnicodePathId) {
      const auto field = extra.subspan(at + 4, length);
      if (field.size() < 5 || static_cast<std::uint8_t>(field[0]) != kUnicodePathVersion ||
          read_le(field, 1, 4) != crc32_of(stored))
        return std::nullopt;
      std::string name(field.begin() + 5, field.end());
      if (name.empty() || platform::sanitize_utf8(name) != name)
        return std::nullopt;
      return name;
    }
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    platform::append_utf8(text,
                          value < 0x80 ? char32_t{value} : char32_t{kUpperHalf[value - 0x80]});
  }
  return text;
}

std::string decoded_zip_name(std::string_view stored, std::uint16_t flags,
                             std::span<const char> extra) {
  if ((flags & kUtf8Flag) != 0)
    return std::string(stored);  // not UTF-8 after all: the entry-path rule skips it
  if (auto name = unicode_path(stored, extra))
    return std::move(*name);
  return cp437_to_utf8(stored);
}

}  // namespace korvalis::install
