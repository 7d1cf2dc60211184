// A realloc-grown byte buffer.
#include "core/install/growing_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace korvalis::install {
namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;

}  // namespace

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() {
  std::free(data_);
}

void GrowingBuffer::append(std::span<const char> chunk) {
  if (chunk.empty())
    return;
  if (chunk.size() > capacity_ - size_) {
    const std::size_t needed = size_ + chunk.size();
    if (needed < size_)
      throw std::bad_alloc();  // overflow
    const std::size_t capacity = std::max({needed, capacity_ * 2, kFirstCapacity});
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr)
      throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ += chunk.size();
}

}  // namespace korvalis::install
