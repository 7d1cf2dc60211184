// The downloaded bundle: one contiguous buffer that grows in place as chunks arrive.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "core/platform/address_range.hpp"

namespace korvalis::install {

// Grows inside an address range reserved up front, so that a bundle of hundreds of megabytes is
// never copied to a larger block nor held twice; memory is committed only as bytes arrive. Only
// a body larger than the whole reservation moves, once, into a range twice as large.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  // `reservation` is the address space taken at the first append; a test may make it small.
  explicit GrowingBuffer(std::size_t reservation) : reservation_(reservation) {}
  GrowingBuffer(GrowingBuffer&& other) noexcept
      : reservation_(other.reservation_),
        range_(std::move(other.range_)),
        size_(std::exchange(other.size_, 0)) {}
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept {
    reservation_ = other.reservation_;
    range_ = std::move(other.range_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Throws std::bad_alloc when memory runs out, as a standard container would.
  void append(std::span<const char> chunk);
  void clear() { size_ = 0; }

  const char* data() const { return range_.data(); }
  std::size_t size() const { return size_; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  operator std::span<const char>() const { return {data(), size_}; }

 private:
  void make_room(std::size_t needed);

  std::size_t reservation_ = kDefaultReservation;
  platform::AddressRange range_;
  std::size_t size_ = 0;

  // Addresses only: far beyond any bundle, and free on a 64-bit system.
  static constexpr std::size_t kDefaultReservation = std::size_t{4} << 30;
};

}  // namespace korvalis::install
