// The mounts through mount(2) itself, so no mount program is needed.
#include "tests/support/mounts.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvalis::testing {
namespace {

// Covers a path with a mount and takes it off again when the owning object dies. The static
// functions mount first and build the object only on success; a failure returns the errno text
// instead. Destroy these objects before deleting the folder around them, since a mount point
// cannot be removed.
std::string refused(const char* what) {
  return std::string(what) + " refused: " + std::strerror(errno);
}

}  // namespace

std::expected<std::unique_ptr<HeldFile>, std::string> HeldFile::hold(
    const std::filesystem::path& target) {
  // Outside the folder under test, so that it never shows in the folder's listing.
  std::string source = (std::filesystem::temp_directory_path() / "korvalis-held-XXXXXX").string();
  const int descriptor = mkstemp(source.data());
  if (descriptor < 0)
    return std::unexpected(refused("mkstemp"));
  close(descriptor);
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    // Built before the removal below, which may change errno.
    std::string reason = refused("a bind mount");
    std::filesystem::remove(source);
    return std::unexpected(std::move(reason));
  }
  return std::unique_ptr<HeldFile>(new HeldFile(target, source));
}

HeldFile::~HeldFile() {
  release();
  std::error_code ignored;
  std::filesystem::remove(source_, ignored);
}

void HeldFile::release() {
  // The flag drops only on success, so a refused unmount is tried again by the destructor at the
  // latest, and a repeated release does nothing.
  if (held_ && umount(target_.c_str()) == 0)
    held_ = false;
}

std::expected<std::unique_ptr<SmallVolume>, std::string> SmallVolume::mount(
    const std::filesystem::path& folder, std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("korvalis-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::unexpected(refused("a tmpfs mount"));
  return std::unique_ptr<SmallVolume>(new SmallVolume(folder));
}

SmallVolume::~SmallVolume() {
  // Unmounting discards the volume's files; it is refused while one is still open.
  umount(folder_.c_str());
}

}  // namespace korvalis::testing
