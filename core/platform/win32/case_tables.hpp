// Unicode case tables for the Windows build, which has no GLib: generated from the Unicode
// database by scripts/windows/make-case-tables.py.
#pragma once

#include <array>
#include <span>

namespace korvalis::platform::win32 {

// One character's full mapping: up to three characters, unused ones zero.
struct CaseMapping {
  char32_t from;
  std::array<char32_t, 3> to;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Sorted by `from`; only characters that change (Ll and Lt upper-cased, Lu and Lt lower-cased).
std::span<const CaseMapping> upper_case_mappings();
std::span<const CaseMapping> lower_case_mappings();

// Sorted, disjoint: the letters (L*) and the combining marks (Mn, Mc, Me).
std::span<const CodeRange> letter_ranges();
std::span<const CodeRange> mark_ranges();

}  // namespace korvalis::platform::win32
