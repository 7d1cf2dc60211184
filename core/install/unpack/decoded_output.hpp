// The end of every decoder: counts and checksums the decoded bytes, then hands them to the sink.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/install/unpack/entry_decoder.hpp"

namespace korvalis::install {

class DecodedOutput {
 public:
  DecodedOutput(ByteSink& sink, std::uint64_t expected_size)
      : sink_(sink), expected_size_(expected_size) {}

  // Refuses bytes beyond the stated size, so a damaged entry cannot fill the disk.
  std::expected<void, DecodeError> put(std::span<const char> bytes);

  std::uint64_t size() const { return size_; }
  std::uint32_t crc32() const { return crc_; }

 private:
  ByteSink& sink_;
  std::uint64_t expected_size_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

inline std::unexpected<DecodeError> data_error(std::string description) {
  return std::unexpected(DecodeError{DecodeError::Source::Data, std::move(description)});
}

}  // namespace korvalis::install
