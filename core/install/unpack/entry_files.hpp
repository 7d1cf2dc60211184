// Entries become files on worker threads: each under a temporary name beside its target, so no
// target ever holds a half-written file.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/unpack/entry_decoder.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

struct EntryFile {
  const ZipEntryRecord* entry;
  std::span<const char> data;   // the entry's compressed bytes inside a bundle held in memory
  platform::Path target;        // the final file
  platform::Path temporary;     // beside it, unique to this run and entry
  std::string_view copy_error;  // the prefix of a failure of the entry's data
  bool durable;                 // on the disk before it takes the target's place (the launcher)
};

// Writes every file's temporary; gives each file's error text, or nothing for success. Files
// after a failed one may be left unwritten (their temporaries do not exist then): a run ends
// at its first failure anyway.
std::vector<std::optional<std::string>> write_temporaries(std::span<const EntryFile> files);

// Why one file's temporary could not be written.
struct EntryFileFailure {
  bool damaged_data;  // the entry's own bytes are wrong, not the disk or the folder
  std::string text;   // the error text for the page
};

// Writes one file's temporary from `data`, every decoded byte also shown to `observer` when it
// is given (a hash on the way); a failed temporary is removed.
std::optional<EntryFileFailure> write_temporary(const EntryFile& file, EntryData& data,
                                                EntryDecoder& decoder,
                                                ByteSink* observer = nullptr);

// Moves a written temporary over its target, waiting while another program holds it: the one
// way in which a target changes.
std::expected<void, std::string> place_entry_file(const EntryFile& file,
                                                  const platform::HeldFileWaits& waits);

}  // namespace korvalis::install
