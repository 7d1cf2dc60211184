// Entries become files: the launcher at the top of the folder, resources below "resources".
#include "core/install/unpack.hpp"

#include <filesystem>

#include "core/install/entry_path.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/layout.hpp"
#include "core/install/zip_reader.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view prefix, const std::string& description) {
  return Failure(std::string(prefix) + description);
}

// Where a file of the bundle goes, and the texts its failures are reported with.
struct Target {
  std::string path;
  std::string_view copy_error;
};

std::expected<void, std::string> write_entry(ZipReader& reader, const Target& target) {
  auto file = OutputFile::create(platform::path_from_utf8(target.path));
  if (!file)
    return fail(texts::kFileCreateError, file.error().message());
  if (auto copied = reader.copy_data(*file); !copied)
    return fail(target.copy_error, copied.error());
  if (auto closed = file->close(); !closed)
    return fail(target.copy_error, closed.error().message());
  return {};
}

std::string resource_target(const std::string& install_folder,
                            const std::vector<std::string>& components) {
  std::string path = platform::join_path(install_folder, kResourcesFolderName);
  for (std::size_t i = 1; i < components.size(); ++i)
    path = platform::join_path(path, components[i]);
  return path;
}

std::expected<void, std::string> write_resource(ZipReader& reader,
                                                const std::string& install_folder,
                                                const std::vector<std::string>& components) {
  const Target target{resource_target(install_folder, components), texts::kResourceCopyError};
  std::error_code error;
  std::filesystem::create_directories(platform::path_from_utf8(target.path).parent_path(), error);
  if (error)
    return fail(texts::kFolderCreateError, error.message());
  return write_entry(reader, target);
}

std::expected<void, std::string> write_launcher(ZipReader& reader,
                                                const std::string& install_folder) {
  return write_entry(
      reader, {platform::join_path(install_folder, kLauncherFileName), texts::kLauncherCopyError});
}

}  // namespace

std::expected<bool, std::string> unpack_bundle(std::span<const char> bundle,
                                               const std::string& install_folder) {
  ZipReader reader;
  if (auto opened = reader.open(bundle); !opened)
    return fail(texts::kArchiveError, opened.error());
  bool launcher_found = false;
  while (true) {
    auto entry = reader.next();
    if (!entry)
      return fail(texts::kArchiveError, entry.error());
    if (!*entry)
      return launcher_found;
    if (!(*entry)->name)
      continue;
    const auto components = entry_path(*(*entry)->name);
    if (!components)
      continue;
    switch (entry_kind(*components)) {
      case EntryKind::Launcher:
        if (auto written = write_launcher(reader, install_folder); !written)
          return Failure(written.error());
        launcher_found = true;
        break;
      case EntryKind::Resource:
        if (auto written = write_resource(reader, install_folder, *components); !written)
          return Failure(written.error());
        break;
      case EntryKind::Other:
        break;
    }
  }
}

std::expected<void, std::string> check_unpacked_launcher(bool launcher_found,
                                                         const std::string& install_folder) {
  if (!launcher_found)
    return Failure(std::string(texts::kNoLauncher));
  const auto path =
      platform::path_from_utf8(platform::join_path(install_folder, kLauncherFileName));
  const auto start = read_file_start(path, 2);
  if (!start)
    return fail(texts::kLauncherReadError, start.error().message());
  if (*start != "MZ")
    return Failure(std::string(texts::kNotExecutable));
  return {};
}

}  // namespace korvalis::install
