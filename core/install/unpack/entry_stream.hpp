// The bundle's bytes as they arrive, cut into the entries they hold: each entry's local header
// is checked against its record, its data decoded on a worker into a temporary beside its
// target through the unpacking's own decoders, and the file moved into place once its CRC-32
// and its SHA-256 both match. Memory stays bounded by a few MiB in flight, whatever the size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/install/unpack/update_plan.hpp"
#include "core/platform/held_files.hpp"

namespace korvalis::install {

class EntryStream {
 public:
  // `entries` in the bundle's order, alive as long as the stream.
  EntryStream(std::span<const CoveredEntry> entries, std::string run_token,
              platform::HeldFileWaits waits);
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // The bundle's bytes from `offset` on, at increasing offsets; bytes between the entries are
  // passed over. False once the stream cannot go on; `finish` says why.
  bool feed(std::uint64_t offset, std::span<const char> bytes);

  struct Outcome {
    std::vector<std::size_t> damaged;    // entries whose data did not match, by index
    std::optional<std::string> failure;  // the first failure that ends the installation
    bool unexpected_layout = false;      // a local header other than the directory led to expect
    std::size_t placed = 0;
  };
  // The bytes are over, or cut off for good: entries not yet whole are dropped.
  Outcome finish();

 private:
  struct Shared;
  void take_header(std::span<const char>& bytes);
  void take_data(std::span<const char>& bytes);

  std::span<const CoveredEntry> entries_;
  std::unique_ptr<Shared> shared_;
  std::size_t current_ = 0;
  std::uint64_t position_ = 0;  // the next offset fed
  enum class Phase { Before, Header, Data } phase_ = Phase::Before;
  std::string header_;
  std::uint64_t data_left_ = 0;
};

}  // namespace korvalis::install
