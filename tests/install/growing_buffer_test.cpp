// The bundle buffer: bytes kept in arrival order, in place while the reservation lasts, and
// moved once when a body outgrows it.
#include "core/install/download/growing_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvalis::install {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Chunks of uneven sizes, each byte telling where it belongs.
std::string pattern(std::size_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((offset + i) * 131 % 251);
  return bytes;
}

std::string fill(GrowingBuffer& buffer, std::size_t total) {
  std::string expected;
  for (std::size_t chunk = 1; expected.size() < total; chunk = chunk * 3 % 100'003 + 17) {
    const std::string piece = pattern(expected.size(), std::min(chunk, total - expected.size()));
    buffer.append(piece);
    expected += piece;
  }
  return expected;
}

TEST(GrowingBuffer, KeepsEveryChunkInOrderWithoutMovingWhileTheReservationLasts) {
  GrowingBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  buffer.append(std::string_view("PK"));
  const char* first = buffer.data();
  const std::string expected = "PK" + fill(buffer, 9 * kMiB);
  EXPECT_EQ(buffer.data(), first);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);

  // Emptied for a new body, the same memory is used again.
  buffer.clear();
  buffer.append(std::string_view("next"));
  EXPECT_EQ(buffer.data(), first);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "next");
}

TEST(GrowingBuffer, ABodyLargerThanTheReservationMovesToALargerOneWithItsBytes) {
  GrowingBuffer buffer(64 * 1024);
  const std::string expected = fill(buffer, 7 * kMiB + 5);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);

  GrowingBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(std::string(moved.begin(), moved.end()), expected);
}

}  // namespace
}  // namespace korvalis::install
