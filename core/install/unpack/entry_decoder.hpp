// Decodes one ZIP entry's data into a sink, checking its size and CRC-32 on the way.
#pragma once

#include <expected>
#include <memory>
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

  // `data` is the entry's compressed bytes as `open_zip_entry` gave them.
  std::expected<void, DecodeError> decode(const ZipEntryRecord& entry, std::span<const char> data,
                                          ByteSink& sink);

  struct State;  // the library states, kept out of this header

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvalis::install
