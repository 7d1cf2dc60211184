// Full Unicode case mapping from our own tables, by the same rules as GLib on the POSIX side:
// special casings such as "ß" to "SS", the final sigma, and the iota subscript moved after marks.
#include <algorithm>

#include "core/platform/text_case.hpp"
#include "core/platform/unicode.hpp"
#include "core/platform/win32/case_tables.hpp"

namespace korvalis::platform {
namespace {

using win32::CaseMapping;
using win32::CodeRange;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kIotaSubscript = 0x0345;
constexpr char32_t kCapitalIota = 0x0399;
constexpr char32_t kCombiningDotAbove = 0x0307;

bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
  const auto it =
      std::upper_bound(ranges.begin(), ranges.end(), cp,
                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

// Appends the mapping of `cp`, or `cp` itself when the table has none.
void append_mapped(std::string& out, std::span<const CaseMapping> table, char32_t cp) {
  const auto it =
      std::lower_bound(table.begin(), table.end(), cp,
                       [](const CaseMapping& m, char32_t value) { return m.from < value; });
  if (it == table.end() || it->from != cp) {
    append_utf8(out, cp);
    return;
  }
  for (const char32_t target : it->to) {
    if (target != 0)
      append_utf8(out, target);
  }
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  const std::u32string chars = utf8_to_utf32(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == kCapitalSigma) {
      // Final unless a letter follows, as GLib (and ICU) decide it.
      const bool letter_follows =
          i + 1 < chars.size() && in_ranges(win32::letter_ranges(), chars[i + 1]);
      append_utf8(out, letter_follows ? kSmallSigma : kFinalSigma);
    } else {
      append_mapped(out, win32::lower_case_mappings(), chars[i]);
    }
  }
  return out;
}

std::string to_upper_full(std::string_view text) {
  const std::u32string chars = utf8_to_utf32(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] != kIotaSubscript) {
      append_mapped(out, win32::upper_case_mappings(), chars[i]);
      continue;
    }
    // The subscript becomes a capital iota after the marks that follow it, whose dot above goes.
    while (i + 1 < chars.size() && in_ranges(win32::mark_ranges(), chars[i + 1])) {
      ++i;
      if (chars[i] != kCombiningDotAbove)
        append_utf8(out, chars[i]);
    }
    append_utf8(out, kCapitalIota);
  }
  return out;
}

}  // namespace korvalis::platform
