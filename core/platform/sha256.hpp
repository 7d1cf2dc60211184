// SHA-256 by the system's cryptography library (OpenSSL's libcrypto, Windows' CNG), which uses
// the processor's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <system_error>

namespace korvalis::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental hash. One thread at a time may use it; it may change threads in between.
class Sha256 {
 public:
  // A hash of nothing yet; fails when the system's library cannot give one.
  static std::expected<Sha256, std::error_code> start();

  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  // Forgets everything hashed so far.
  std::expected<void, std::error_code> restart();
  std::expected<void, std::error_code> update(std::span<const std::uint8_t> bytes);
  // The digest of everything hashed so far; hashing can go on after it.
  std::expected<Sha256Digest, std::error_code> digest() const;

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korvalis::platform
