// Coverage is checked before anything is hashed or written; the plan then reads only the files
// whose size already matches.
#include "core/install/unpack/update_plan.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/install/space_check.hpp"
#include "core/install/unpack/file_io.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

constexpr std::uint64_t kMostLocalExtra = 0xFFFF;

// Two targets that Windows would take for one file are one target on either system.
std::string target_key(const platform::Path& target) {
  std::string key = platform::path_to_utf8(target);
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return key;
}

void bound_extents(std::vector<CoveredEntry>& covered, const std::vector<ZipEntryRecord>& records,
                   std::uint64_t directory_start) {
  std::vector<std::uint64_t> starts;
  starts.reserve(records.size() + 1);
  for (const ZipEntryRecord& record : records)
    starts.push_back(record.local_header_offset);
  starts.push_back(directory_start);
  std::ranges::sort(starts);
  for (CoveredEntry& entry : covered) {
    const std::uint64_t start = entry.record->local_header_offset;
    const auto next = std::ranges::upper_bound(starts, start);
    const std::uint64_t longest = start + kZipLocalHeaderFixedLength +
                                  entry.record->stored_name.size() + kMostLocalExtra +
                                  entry.record->compressed_size;
    entry.extent_end = next == starts.end() ? longest : std::min(*next, longest);
  }
}

}  // namespace

std::optional<std::vector<CoveredEntry>> covered_entries(const std::vector<ZipEntryRecord>& records,
                                                         const BundleManifest& manifest,
                                                         const std::optional<std::string>& version,
                                                         const platform::Path& install_folder,
                                                         std::uint64_t directory_start) {
  if (!version || manifest.version != *version)
    return std::nullopt;
  std::vector<CoveredEntry> covered;
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> targets;
  for (std::size_t index = 0; index < records.size(); ++index) {
    const ZipEntryRecord& record = records[index];
    auto target = entry_target(record, install_folder);
    if (!target)
      continue;
    const auto listed = manifest.entries.find(record.name);
    if (listed == manifest.entries.end() || listed->second.size != record.uncompressed_size ||
        !check_zip_entry_method(record) || !names.insert(record.name).second ||
        !targets.insert(target_key(target->target)).second)
      return std::nullopt;
    covered.push_back({&record, index, std::move(*target), listed->second});
  }
  bound_extents(covered, records, directory_start);
  return covered;
}

UpdatePlan plan_update(std::vector<CoveredEntry> covered) {
  UpdatePlan plan;
  for (CoveredEntry& entry : covered) {
    plan.launcher_found = plan.launcher_found || entry.target.launcher;
    const auto held = file_sha256_if_size(entry.target.target, entry.expected.size);
    if (held && *held == entry.expected.sha256)
      ++plan.kept;
    else
      plan.fetch.push_back(std::move(entry));
  }
  std::ranges::sort(plan.fetch, {},
                    [](const CoveredEntry& entry) { return entry.record->local_header_offset; });
  return plan;
}

std::uint64_t bytes_to_write(const UpdatePlan& plan) {
  std::uint64_t bytes = 0;
  for (const CoveredEntry& entry : plan.fetch)
    bytes = add_sizes(bytes, bytes_on_disk(entry.expected.size));
  return bytes;
}

}  // namespace korvalis::install
