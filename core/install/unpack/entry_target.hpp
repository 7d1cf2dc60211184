// Where a bundle entry is written inside the install folder, whichever way its bytes arrive.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/install/unpack/zip_directory.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

struct EntryTarget {
  platform::Path parent;        // the folder that holds the file, made before it is written
  platform::Path target;        // the file itself
  std::string_view copy_error;  // the prefix of a failure of the entry's data
  bool launcher = false;
};

// Nothing for an entry that is not written: a skipped name, an entry of no interest, or a name
// of the unpacker's own (which would be taken for a killed run's leftover later).
std::optional<EntryTarget> entry_target(const ZipEntryRecord& entry,
                                        const platform::Path& install_folder);

// Makes the folders that files go into, each once per run.
class FolderMaker {
 public:
  // The error text for the page when the folder cannot be made.
  std::expected<void, std::string> make(const platform::Path& folder);

 private:
  std::unordered_set<platform::Path::string_type> made_;
};

}  // namespace korvalis::install
