// Entries become files: the launcher at the top of the folder, resources below "resources".
// Every entry is checked and given its place in directory order first; the files are then
// decoded side by side, and moved into place in directory order again, up to the first failure.
// One run at a time per folder: the run holds the folder's lock, and removes under it what
// killed runs left.
#include "core/install/unpack/unpack.hpp"

#include "core/install/install_texts.hpp"
#include "core/install/layout.hpp"
#include "core/install/space_check.hpp"
#include "core/install/unpack/entry_files.hpp"
#include "core/install/unpack/entry_target.hpp"
#include "core/install/unpack/file_io.hpp"
#include "core/install/unpack/unpack_temporaries.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/file_lock.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/folder_creation.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

using Failure = std::unexpected<std::string>;

std::string with_prefix(std::string_view prefix, const std::string& description) {
  return std::string(prefix) + description;
}

struct Plan {
  std::vector<EntryFile> files;
  std::optional<std::string> failure;  // of the entry after the last file, when one failed
};

class Planner {
 public:
  Planner(std::span<const char> bundle, const platform::Path& install_folder)
      : bundle_(bundle), folder_(install_folder), run_token_(new_run_token()) {}

  // Plans the files up to the first entry that cannot be opened or given its folder.
  Plan plan(const std::vector<ZipEntryRecord>& entries) {
    Plan plan;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      auto file = plan_entry(entries[index], index);
      if (!file) {
        plan.failure = std::move(file.error());
        break;
      }
      if (*file)
        plan.files.push_back(std::move(**file));
    }
    return plan;
  }

 private:
  // The entry's file, or nothing for an entry that is not written.
  std::expected<std::optional<EntryFile>, std::string> plan_entry(const ZipEntryRecord& entry,
                                                                  std::size_t index) {
    const auto data = open_zip_entry(bundle_, entry);
    if (!data)
      return Failure(with_prefix(texts::kArchiveError, data.error()));
    auto target = entry_target(entry, folder_);
    if (!target)
      return std::nullopt;
    if (!target->launcher) {
      if (auto made = folders_.make(target->parent); !made)
        return Failure(made.error());
    }
    return EntryFile{&entry,
                     *data,
                     std::move(target->target),
                     target->parent / platform::path_from_utf8(temporary_name(run_token_, index)),
                     target->copy_error,
                     target->launcher};
  }

  std::span<const char> bundle_;
  const platform::Path& folder_;
  std::string run_token_;
  FolderMaker folders_;
};

void remove_temporaries(std::span<const EntryFile> files) {
  for (const EntryFile& file : files)
    platform::delete_file(file.temporary);
}

// Moves the written files over their targets in directory order, so the later of two entries
// with one target wins; stops at the first failure and removes the temporaries left.
std::expected<bool, std::string> move_into_place(std::span<const EntryFile> files,
                                                 std::vector<std::optional<std::string>>& errors,
                                                 const platform::HeldFileWaits& waits) {
  bool launcher_found = false;
  for (std::size_t index = 0; index < files.size(); ++index) {
    std::optional<std::string> failure = std::move(errors[index]);
    if (!failure) {
      if (auto moved = place_entry_file(files[index], waits); !moved)
        failure = std::move(moved.error());
    }
    if (failure) {
      remove_temporaries(files.subspan(index));
      return Failure(std::move(*failure));
    }
    launcher_found = launcher_found || files[index].durable;
  }
  return launcher_found;
}

// What the files of the bundle's launcher and resources take on the disk.
std::uint64_t bytes_to_write(const std::vector<ZipEntryRecord>& entries,
                             const platform::Path& install_folder) {
  std::uint64_t bytes = 0;
  for (const ZipEntryRecord& entry : entries) {
    if (entry_target(entry, install_folder))
      bytes = add_sizes(bytes, bytes_on_disk(entry.uncompressed_size));
  }
  return bytes;
}

}  // namespace

std::expected<bool, std::string> unpack_bundle(std::span<const char> bundle,
                                               const platform::Path& install_folder,
                                               const platform::HeldFileWaits& waits) {
  const auto entries = read_zip_directory(bundle);
  if (!entries)
    return Failure(with_prefix(texts::kArchiveError, entries.error()));
  // Without the lock (a folder that cannot be written) the run goes on and fails where the files
  // are written, with their texts; it only leaves other runs' temporaries alone.
  const auto lock =
      platform::FileLock::acquire(install_folder / platform::path_from_utf8(kUnpackLockFileName));
  if (lock)
    remove_left_temporaries(install_folder);
  // After the cleanup, which may free room; before the first file or folder is written.
  if (auto space = check_free_space(install_folder, bytes_to_write(*entries, install_folder));
      !space)
    return Failure(std::move(space.error()));
  Planner planner(bundle, install_folder);
  const Plan plan = planner.plan(*entries);
  auto errors = write_temporaries(plan.files);
  const auto moved = move_into_place(plan.files, errors, waits);
  if (!moved)
    return moved;
  if (plan.failure)
    return Failure(*plan.failure);
  return *moved;
}

std::expected<void, std::string> check_unpacked_launcher(bool launcher_found,
                                                         const platform::Path& install_folder) {
  if (!launcher_found)
    return Failure(std::string(texts::kNoLauncher));
  const auto path = install_folder / platform::path_from_utf8(kLauncherFileName);
  const auto start = read_file_start(path, 2);
  if (!start)
    return Failure(with_prefix(texts::kLauncherReadError, platform::error_text(start.error())));
  if (*start != "MZ")
    return Failure(std::string(texts::kNotExecutable));
  return {};
}

}  // namespace korvalis::install
