// The space check and its text; sizes are worded as the system's file manager words them.
#include "core/install/space_check.hpp"

#include <cstdint>

#include "core/install/install_texts.hpp"
#include "core/platform/free_space.hpp"

namespace korvalis::install {
namespace {

constexpr std::uint64_t kCluster = 4096;
constexpr std::uint64_t kMebibyte = 1ull << 20;
constexpr std::uint64_t kGibibyte = 1ull << 30;
constexpr std::uint64_t kMebibytesShownAsGibibytes = 1024;

std::uint64_t divide(std::uint64_t value, std::uint64_t unit, bool round_up) {
  return value / unit + (round_up && value % unit != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t bytes_on_disk(std::uint64_t size) {
  return size > UINT64_MAX - kCluster ? size : divide(size, kCluster, true) * kCluster;
}

std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

std::string size_text(std::uint64_t bytes, bool round_up) {
  const std::uint64_t mebibytes = divide(bytes, kMebibyte, round_up);
  if (mebibytes < kMebibytesShownAsGibibytes)
    return std::to_string(mebibytes) + " МБ";
  // Whole gibibytes apart, so that the tenths never overflow.
  const std::uint64_t tenths =
      bytes / kGibibyte * 10 + divide(bytes % kGibibyte * 10, kGibibyte, round_up);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " ГБ";
}

std::string space_shortage_text(std::uint64_t needed, std::uint64_t free) {
  return std::string(texts::kSpaceShortagePrefix) + size_text(needed, true) + ", свободно " +
         size_text(free, false);
}

std::expected<void, std::string> check_free_space(const platform::Path& folder,
                                                  std::uint64_t bytes) {
  const auto free = platform::free_space(folder);
  const std::uint64_t needed = add_sizes(bytes, kSpaceMargin);
  if (free && *free < needed)
    return std::unexpected(space_shortage_text(needed, *free));
  return {};
}

}  // namespace korvalis::install
