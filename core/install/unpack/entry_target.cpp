// The launcher at the top of the folder, resources below "resources", nothing else.
#include "core/install/unpack/entry_target.hpp"

#include "core/install/install_texts.hpp"
#include "core/install/layout.hpp"
#include "core/install/unpack/entry_path.hpp"
#include "core/install/unpack/unpack_temporaries.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/folder_creation.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {

std::optional<EntryTarget> entry_target(const ZipEntryRecord& entry,
                                        const platform::Path& install_folder) {
  const auto components = entry_path(entry.name);
  // A name like "resources/.." names no file at all.
  if (!components || components->empty() || is_unpacker_name(components->back()))
    return std::nullopt;
  switch (entry_kind(*components)) {
    case EntryKind::Launcher:
      return EntryTarget{install_folder,
                         install_folder / platform::path_from_utf8(kLauncherFileName),
                         texts::kLauncherCopyError, true};
    case EntryKind::Resource: {
      platform::Path parent = install_folder / platform::path_from_utf8(kResourcesFolderName);
      for (std::size_t i = 1; i + 1 < components->size(); ++i)
        parent /= platform::path_from_utf8((*components)[i]);
      platform::Path target = parent / platform::path_from_utf8(components->back());
      return EntryTarget{std::move(parent), std::move(target), texts::kResourceCopyError, false};
    }
    case EntryKind::Other:
      break;
  }
  return std::nullopt;
}

std::expected<void, std::string> FolderMaker::make(const platform::Path& folder) {
  if (!made_.insert(folder.native()).second)
    return {};
  if (auto created = platform::create_folders(folder); !created) {
    made_.erase(folder.native());
    return std::unexpected(std::string(texts::kFolderCreateError) +
                           platform::error_text(created.error()));
  }
  return {};
}

}  // namespace korvalis::install
