// SHA-256 and BLAKE2b-512 of a byte stream, each hashed on a thread of its own so that the
// download hands the bytes over and goes on at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <system_error>

#include "core/platform/sha256.hpp"

namespace korvalis::install {

using Sha256Digest = platform::Sha256Digest;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

class StreamDigests {
 public:
  // Only the digests asked for are computed; with neither, no thread is started and nothing can
  // fail. Fails when the system's SHA-256 cannot be had.
  static std::expected<StreamDigests, std::error_code> start(bool sha256, bool blake2b512);
  ~StreamDigests();
  StreamDigests(StreamDigests&&) noexcept;
  StreamDigests& operator=(StreamDigests&&) noexcept;

  // Copies the bytes for the hashing threads; waits only when one is several blocks behind.
  void append(std::span<const char> bytes);
  // Forgets every byte appended so far.
  void restart();

  struct Digests {
    std::uint64_t length = 0;
    Sha256Digest sha256{};
    Blake2b512Digest blake2b512{};
  };
  // The digests of everything appended since the last restart, once it has all been hashed; the
  // system's SHA-256 failing on the way makes it an error.
  std::expected<Digests, std::error_code> current();

 private:
  struct Worker;
  explicit StreamDigests(std::unique_ptr<Worker> worker);
  std::unique_ptr<Worker> worker_;
  std::uint64_t length_ = 0;
};

}  // namespace korvalis::install
