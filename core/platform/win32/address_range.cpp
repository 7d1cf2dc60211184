// The reserved range on Windows: VirtualAlloc reserves the addresses, and commits pages as the
// buffer reaches them, so that the commit charge follows what is really held.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "core/platform/address_range.hpp"
#include "core/platform/win32/last_error.hpp"

namespace korvalis::platform {
namespace {

// Commits in steps of this size: few calls for a large body, little committed beyond it.
constexpr std::size_t kCommitStep = 1024 * 1024;

std::size_t round_up(std::size_t size, std::size_t step) {
  return (size + step - 1) / step * step;
}

}  // namespace

std::expected<AddressRange, std::error_code> AddressRange::reserve(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - kCommitStep)
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  const std::size_t wanted = round_up(size, kCommitStep);
  void* base = VirtualAlloc(nullptr, wanted, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr)
    return std::unexpected(win32::last_error());
  return AddressRange(static_cast<char*>(base), wanted);
}

std::expected<void, std::error_code> AddressRange::commit(std::size_t size) {
  if (size <= committed_)
    return {};
  if (size > reserved_)
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  const std::size_t target = std::min(round_up(size, kCommitStep), reserved_);
  if (VirtualAlloc(base_ + committed_, target - committed_, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    return std::unexpected(win32::last_error());
  committed_ = target;
  return {};
}

void AddressRange::release() noexcept {
  if (base_ != nullptr)
    VirtualFree(base_, 0, MEM_RELEASE);
  base_ = nullptr;
  reserved_ = committed_ = 0;
}

}  // namespace korvalis::platform
