// UTF-8 and UTF-16 conversions with U+FFFD for ill-formed input.
#include "core/platform/unicode.hpp"

namespace korvalis::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What a lead byte promises: the sequence length and the allowed range of the second byte.
// The ranges follow the Unicode table of well-formed sequences, which rules out overlong
// forms, surrogates and values past U+10FFFF.
struct Lead {
  std::size_t length = 0;  // 0: not a lead byte
  char32_t bits = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

Lead classify_lead(unsigned char b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF)
    return {2, char32_t{b0 & 0x1Fu}};
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    return {3, char32_t{b0 & 0x0Fu}, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    return {4, char32_t{b0 & 0x07u}, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// Counts the bytes at `pos` that still fit the sequence announced by its lead byte.
std::size_t valid_prefix(std::string_view s, std::size_t pos, const Lead& lead) {
  if (pos + 1 >= s.size())
    return 1;
  const auto b1 = static_cast<unsigned char>(s[pos + 1]);
  if (b1 < lead.low || b1 > lead.high)
    return 1;
  std::size_t n = 2;
  while (n < lead.length && pos + n < s.size() &&
         is_continuation(static_cast<unsigned char>(s[pos + n]))) {
    ++n;
  }
  return n;
}

// Decodes one sequence at `pos` into `cp`; returns its length when well-formed, or the
// negated length of the maximal ill-formed prefix (replaced by one U+FFFD).
long decode_one(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const Lead lead = classify_lead(b0);
  if (lead.length == 0)
    return -1;
  const std::size_t fitting = valid_prefix(s, pos, lead);
  if (fitting < lead.length)
    return -static_cast<long>(fitting);
  cp = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  }
  return static_cast<long>(lead.length);
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp = 0;
    const long length = decode_one(bytes, pos, cp);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      append_utf8(out, kReplacement);
      pos += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u32string utf8_to_utf32(std::string_view text) {
  const std::string valid = sanitize_utf8(text);
  std::u32string out;
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    char32_t cp = 0;
    pos += static_cast<std::size_t>(decode_one(valid, pos, cp));
    out += cp;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t cp : utf8_to_utf32(text)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace korvalis::platform
