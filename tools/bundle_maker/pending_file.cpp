// Temporaries named after their target and this process, made exclusively.
#include "tools/bundle_maker/pending_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/error_text.hpp"

namespace korvalis::bundle_maker {

namespace fs = std::filesystem;

// Leaves the source's path empty, so that its destructor does not remove what this object now
// owns.
ScopedPath::ScopedPath(ScopedPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScopedPath::~ScopedPath() {
  std::error_code ignored;
  if (!path_.empty())
    fs::remove_all(path_, ignored);
}

std::expected<PendingFile, std::string> PendingFile::beside(const fs::path& target) {
  // A bare "bundle.zip" has no parent path and stands in the current folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For out/bundle.zip, process 4321 and the first attempt this is out/.bundle.zip.4321.0.
    // Sharing the target's folder lets commit() rename it without crossing file systems.
    const fs::path path = folder / ("." + target.filename().string() + "." +
                                    std::to_string(getpid()) + "." + std::to_string(attempt));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return PendingFile(path, target);
    }
    // Only a name already taken is worth another number; other errors would come back.
    if (errno != EEXIST)
      break;
  }
  return std::unexpected("cannot write in " + folder.string());
}

std::expected<void, std::string> PendingFile::commit() {
  std::error_code error;
  fs::rename(file_.path(), target_, error);
  if (error)
    return std::unexpected("cannot write " + target_.string() + ": " + platform::error_text(error));
  // The temporary's name is gone after the rename, so nothing is left to remove; on failure it is
  // still owned and goes with this object.
  file_.release();
  return {};
}

std::expected<ScopedPath, std::string> make_work_folder() {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "korvalis-bundle.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder's name.
  if (error || mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(std::string("cannot make a temporary folder"));
  return ScopedPath(pattern);
}

}  // namespace korvalis::bundle_maker
