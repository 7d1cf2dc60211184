// Decodes one ZIP entry's data into a sink, checking its size and CRC-32 on the way.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/install/unpack/zip_directory.hpp"

namespace korvalis::install {

// Receives an entry's decoded bytes in order; errors are descriptions for the user.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::expected<void, std::string> write(std::span<const char> bytes) = 0;
};

// An entry's compressed bytes in order, in pieces of any size: the bundle held in memory gives
// them at once, a download as they arrive.
class EntryData {
 public:
  virtual ~EntryData() = default;
  // The next piece; empty once the data are over. An error (a download given up) ends the
  // decoding with its description.
  virtual std::expected<std::span<const char>, std::string> next() = 0;
  // All of the data at once, when they already lie in memory.
  virtual std::optional<std::span<const char>> whole() const = 0;
};

// The data where they lie in memory.
class DataInMemory final : public EntryData {
 public:
  explicit DataInMemory(std::span<const char> data) : data_(data) {}
  std::expected<std::span<const char>, std::string> next() override {
    if (given_)
      return std::span<const char>{};
    given_ = true;
    return data_;
  }
  std::optional<std::span<const char>> whole() const override { return data_; }

 private:
  std::span<const char> data_;
  bool given_ = false;
};

// Where a failure arose: in the entry's data, or in the sink it was written to.
struct DecodeError {
  enum class Source { Data, Sink } source;
  std::string description;
};

// One per thread: it keeps its buffers and decoder states from entry to entry, so memory stays
// bounded by a fixed chunk however large an entry is.
class EntryDecoder {
 public:
  EntryDecoder();
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // `data` gives exactly the entry's compressed bytes, as `open_zip_entry` finds them.
  std::expected<void, DecodeError> decode(const ZipEntryRecord& entry, EntryData& data,
                                          ByteSink& sink);

  struct State;  // the library states, kept out of this header

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvalis::install
