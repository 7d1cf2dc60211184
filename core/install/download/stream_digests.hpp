// SHA-256 and BLAKE2b-512 of a byte stream, hashed on a thread of their own so that the
// download hands the bytes over and goes on at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace korvalis::install {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

class StreamDigests {
 public:
  // Only the digests asked for are computed; with neither, no thread is started.
  StreamDigests(bool sha256, bool blake2b512);
  ~StreamDigests();
  StreamDigests(const StreamDigests&) = delete;
  StreamDigests& operator=(const StreamDigests&) = delete;

  // Copies the bytes for the hashing thread; waits only when it is several blocks behind.
  void append(std::span<const char> bytes);
  // Forgets every byte appended so far.
  void restart();

  struct Digests {
    std::uint64_t length = 0;
    Sha256Digest sha256{};
    Blake2b512Digest blake2b512{};
  };
  // The digests of everything appended since the last restart, once it has all been hashed.
  Digests current();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  std::uint64_t length_ = 0;
};

}  // namespace korvalis::install
