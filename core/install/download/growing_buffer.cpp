// A byte buffer that grows in place inside a reserved address range.
#include "core/install/download/growing_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace korvalis::install {

// Gives append room up to `needed` bytes, either by committing more of the present range or, past
// its reservation, by moving the content into a larger one.
void GrowingBuffer::make_room(std::size_t needed) {
  if (needed > range_.reserved()) {
    const std::size_t doubled = range_.reserved() > SIZE_MAX / 2 ? SIZE_MAX : range_.reserved() * 2;
    // With nothing reserved yet, `doubled` is 0 and reservation_ sets the size.
    auto larger = platform::AddressRange::reserve(std::max({needed, doubled, reservation_}));
    if (!larger || !larger->commit(needed))
      throw std::bad_alloc();
    if (size_ > 0)
      std::memcpy(larger->data(), range_.data(), size_);
    // Replaced only now, so a failed reserve or commit leaves the old content intact.
    range_ = std::move(*larger);
    return;
  }
  if (!range_.commit(needed))
    throw std::bad_alloc();
}

void GrowingBuffer::append(std::span<const char> chunk) {
  if (chunk.empty())
    return;
  const std::size_t needed = size_ + chunk.size();
  if (needed < size_)
    throw std::bad_alloc();  // overflow
  if (needed > range_.committed())
    make_room(needed);
  std::memcpy(range_.data() + size_, chunk.data(), chunk.size());
  size_ = needed;
}

}  // namespace korvalis::install
