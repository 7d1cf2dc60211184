// Tells a dedicated installation folder from a folder whose other content a removal must keep.
#pragma once

#include <span>

#include "core/platform/path.hpp"

namespace korvalis::system {

enum class FolderKind {
  Installation,  // holds the launcher or the uninstaller and is not protected: emptied
  Protected,     // a root, a protected folder or one that contains it: only our entries go
  Other,         // holds neither the launcher nor the uninstaller: only our entries go
};

// Classifies `folder` against `protected_folders`; links are resolved on both sides.
FolderKind classify_folder(const platform::Path& folder,
                           std::span<const platform::Path> protected_folders);

// The same against the system's well-known folders.
FolderKind classify_folder(const platform::Path& folder);

}  // namespace korvalis::system
