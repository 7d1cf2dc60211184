// The reserved range on Linux: inaccessible anonymous pages that become writable in steps, with
// transparent huge pages asked for so that a large body costs few page faults.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/platform/address_range.hpp"

namespace korvalis::platform {
namespace {

// The size of a transparent huge page on x86-64 and arm64 with 4 KiB pages.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::error_code last_error() {
  return {errno, std::system_category()};
}

std::size_t round_up(std::size_t size, std::size_t step) {
  return (size + step - 1) / step * step;
}

}  // namespace

std::expected<AddressRange, std::error_code> AddressRange::reserve(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - 2 * kHugePage)
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  // One huge page more than asked, so that the range can start on a huge-page boundary.
  const std::size_t wanted = round_up(size, kHugePage);
  const std::size_t mapped = wanted + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED)
    return std::unexpected(last_error());
  auto* start = static_cast<char*>(raw);
  auto* base =
      reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(start), kHugePage));
  if (base > start)
    munmap(start, static_cast<std::size_t>(base - start));
  if (const std::size_t tail = mapped - static_cast<std::size_t>(base - start) - wanted; tail > 0)
    munmap(base + wanted, tail);
  // Only a hint: without huge pages the range still works, page by page.
  madvise(base, wanted, MADV_HUGEPAGE);
  return AddressRange(base, wanted);
}

std::expected<void, std::error_code> AddressRange::commit(std::size_t size) {
  if (size <= committed_)
    return {};
  if (size > reserved_)
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  // Whole huge pages, so that each can be backed by one.
  const std::size_t target = std::min(round_up(size, kHugePage), reserved_);
  if (mprotect(base_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0)
    return std::unexpected(last_error());
  committed_ = target;
  return {};
}

void AddressRange::release() noexcept {
  if (base_ != nullptr)
    munmap(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = 0;
}

}  // namespace korvalis::platform
