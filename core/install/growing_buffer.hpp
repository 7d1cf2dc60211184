// The downloaded bundle: one contiguous buffer that grows as chunks arrive, in place where it can.
#pragma once

#include <cstddef>
#include <span>

namespace korvalis::install {

// Grows with realloc, which for large blocks remaps pages instead of copying them, so a bundle
// of hundreds of megabytes is neither copied again at every doubling nor held twice.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  GrowingBuffer(GrowingBuffer&& other) noexcept;
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  ~GrowingBuffer();

  // Throws std::bad_alloc when memory runs out, as a standard container would.
  void append(std::span<const char> chunk);
  void clear() { size_ = 0; }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  operator std::span<const char>() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace korvalis::install
