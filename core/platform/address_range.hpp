// Memory that a buffer can grow into without ever moving: an address range reserved up front,
// whose pages are made usable only as the buffer reaches them.
#pragma once

#include <cstddef>
#include <expected>
#include <system_error>
#include <utility>

namespace korvalis::platform {

class AddressRange {
 public:
  // Reserves at least `size` bytes of addresses; no memory is used until it is committed.
  static std::expected<AddressRange, std::error_code> reserve(std::size_t size);

  AddressRange() = default;
  AddressRange(AddressRange&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        reserved_(std::exchange(other.reserved_, 0)),
        committed_(std::exchange(other.committed_, 0)) {}
  AddressRange& operator=(AddressRange&& other) noexcept {
    AddressRange(std::move(other)).swap(*this);
    return *this;
  }
  AddressRange(const AddressRange&) = delete;
  AddressRange& operator=(const AddressRange&) = delete;
  ~AddressRange() { release(); }

  // Makes the first `size` bytes readable and writable (zero-filled when first touched); what
  // is committed already stays as it is. `size` may not pass the reservation.
  std::expected<void, std::error_code> commit(std::size_t size);

  char* data() const { return base_; }
  std::size_t reserved() const { return reserved_; }
  std::size_t committed() const { return committed_; }

 private:
  AddressRange(char* base, std::size_t reserved) : base_(base), reserved_(reserved) {}
  void swap(AddressRange& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(reserved_, other.reserved_);
    std::swap(committed_, other.committed_);
  }
  void release() noexcept;

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
};

}  // namespace korvalis::platform
