// The stages of an installation from ranges: the tail, the checks before any write, the plan,
// the fetch with the entries installed as they arrive, and one more fetch past caches for any
// entry that came damaged. Whatever the server or the bundle does not allow ends in the full
// download, never in an error, and never in a folder that mixes two bundles.
#include "core/install/ranged_install.hpp"

#include <algorithm>

#include "core/install/download/manifest_anchor.hpp"
#include "core/install/download/range_fetch.hpp"
#include "core/install/download/resume_rules.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/space_check.hpp"
#include "core/install/unpack/entry_stream.hpp"
#include "core/install/unpack/manifest.hpp"
#include "core/install/unpack/unpack_temporaries.hpp"
#include "core/install/unpack/update_plan.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "core/platform/file_lock.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

constexpr std::uint64_t kMostLocalExtra = 0xFFFF;
// A manifest lists a few hundred bytes per entry; anything near this is no manifest.
constexpr std::uint64_t kLargestManifest = 64 << 20;
constexpr int kFirstProgress = 10;
constexpr int kLastProgress = 94;  // the pipeline's next stage shows 95

// Why the run stops before its end: an error for the page, or another way to install.
struct Halt {
  std::optional<std::string> failure;
  RangedEnd end = RangedEnd::FullDownload;
};

using Result = std::expected<RangedOutcome, std::string>;

Result outcome_of(const Halt& halt) {
  if (halt.failure)
    return std::unexpected(*halt.failure);
  return RangedOutcome{halt.end, false};
}

std::optional<Halt> halt_of(const RangeResult& result) {
  switch (result.end) {
    case RangeEnd::Done:
    case RangeEnd::Stopped:
      return std::nullopt;
    case RangeEnd::FullDownload:
      return Halt{};
    case RangeEnd::Changed:
      return Halt{std::nullopt, RangedEnd::Replaced};
    case RangeEnd::Failed:
      break;
  }
  return Halt{result.text};
}

// What the tail gives: the directory and the manifest's data.
struct Tail {
  std::vector<ZipEntryRecord> records;
  std::string manifest;
  std::uint64_t directory_start = 0;
  std::string bytes;  // the bundle's end as read, entries' bytes that lie there included
  std::uint64_t base = 0;
};

// The bar from 10 toward 95 with the bytes fetched; it never goes back within a run.
class Progress {
 public:
  Progress(EventSink& events, std::uint64_t total) : events_(events), total_(total) {}
  void add(std::uint64_t bytes) {
    done_ += bytes;
    const auto share =
        static_cast<double>(done_) / static_cast<double>(std::max<std::uint64_t>(total_, 1));
    const int value = std::min(kLastProgress, kFirstProgress + static_cast<int>(share * 85.0));
    if (value > shown_) {
      shown_ = value;
      emit_progress(events_, value);
    }
  }

 private:
  EventSink& events_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int shown_ = kFirstProgress;
};

const ZipEntryRecord* manifest_record(const std::vector<ZipEntryRecord>& records) {
  const ZipEntryRecord* found = nullptr;
  for (const ZipEntryRecord& record : records) {
    if (record.name != kManifestEntryName)
      continue;
    if (found != nullptr)
      return nullptr;  // two: neither can be told for the one meant
    found = &record;
  }
  if (found == nullptr || found->method != zip_method::kStored ||
      found->compressed_size > kLargestManifest)
    return nullptr;
  return found;
}

// The manifest's data from bytes of the bundle that begin at `base` and hold its local header.
std::optional<std::string> manifest_data(std::string_view held, std::uint64_t base,
                                         const ZipEntryRecord& record) {
  if (record.local_header_offset < base || record.local_header_offset - base > held.size())
    return std::nullopt;
  const std::string_view header = held.substr(record.local_header_offset - base);
  const auto data = zip_entry_data_offset(header, record);
  if (!data || *data - base + record.compressed_size > held.size())
    return std::nullopt;
  return std::string(held.substr(*data - base, record.compressed_size));
}

class RangedRun {
 public:
  RangedRun(HttpClient& client, EventSink& events, const std::string& address,
            const BundleAnnouncement& announcement, const platform::Path& folder,
            const RangedSettings& settings)
      : client_(client),
        events_(events),
        announcement_(announcement),
        folder_(folder),
        settings_(settings),
        remote_{address, *announcement.size, std::nullopt} {}

  Result run(const ManifestTrust& trust) {
    auto tail = checked_tail(trust);
    if (!tail)
      return outcome_of(tail.error());
    const auto manifest = parse_manifest(tail->manifest);
    if (!manifest)
      return RangedOutcome{};
    auto covered = covered_entries(tail->records, *manifest, announcement_.version, folder_,
                                   tail->directory_start);
    if (!covered)
      return RangedOutcome{};
    // One run at a time per folder, as the unpacking: what killed runs left goes first.
    const auto lock =
        platform::FileLock::acquire(folder_ / platform::path_from_utf8(kUnpackLockFileName));
    if (lock)
      remove_left_temporaries(folder_);
    emit_status(events_, texts::kCheckingInstalled);
    const UpdatePlan plan = plan_update(std::move(*covered));
    // After the cleanup, which may free room; before the first file or folder is written.
    if (auto space = check_free_space(folder_, bytes_to_write(plan)); !space)
      return std::unexpected(std::move(space.error()));
    tail_ = &*tail;
    if (!plan.fetch.empty()) {
      if (auto halt = fetch_plan(plan))
        return outcome_of(*halt);
    }
    return RangedOutcome{RangedEnd::Installed, plan.launcher_found};
  }

 private:
  // The tail whose manifest matches the anchor; a damaged one is read once more past caches.
  std::expected<Tail, Halt> checked_tail(const ManifestTrust& trust) {
    auto tail = read_tail(false);
    if (!tail)
      return tail;
    auto checked = trust.check(tail->manifest);
    if (!checked && checked.error().kind == BundleCheckFailure::Damaged) {
      emit_status(events_, texts::kDownloadingAgain);
      tail = read_tail(true);
      if (!tail)
        return tail;
      checked = trust.check(tail->manifest);
    }
    if (!checked)
      return std::unexpected(Halt{checked.error().text});
    return tail;
  }

  std::expected<std::string, Halt> fetch_bytes(std::uint64_t first, std::uint64_t last,
                                               bool bypass_caches) {
    std::string bytes;
    const RangeResult result =
        fetch_range(client_, events_, remote_, first, last, {settings_.retry, bypass_caches, {}},
                    [&](std::uint64_t, std::span<const char> piece) {
                      bytes.append(piece.data(), piece.size());
                      return true;
                    });
    if (auto halt = halt_of(result))
      return std::unexpected(*halt);
    // The first answer's validator guards every later range, exactly as received.
    if (!validator_taken_) {
      remote_.validator = resume_validator(result.fields);
      validator_taken_ = true;
    }
    return bytes;
  }

  std::expected<Tail, Halt> read_tail(bool bypass_caches) {
    const std::uint64_t size = remote_.size;
    std::uint64_t base = size > settings_.tail_length ? size - settings_.tail_length : 0;
    auto held = fetch_bytes(base, size - 1, bypass_caches);
    if (!held)
      return std::unexpected(held.error());
    const auto start = zip_directory_start(*held, base);
    if (!start)
      return std::unexpected(Halt{});
    if (*start < base) {
      // The manifest normally lies right before the directory, at most about twice as long
      // (a name and its hash per entry): one further range takes both.
      const std::uint64_t reach = 2 * (size - *start);
      const std::uint64_t from = *start > reach ? *start - reach : 0;
      auto earlier = fetch_bytes(from, base - 1, bypass_caches);
      if (!earlier)
        return std::unexpected(earlier.error());
      held = *earlier + *held;
      base = from;
    }
    auto records = read_zip_directory(*held, base);
    if (!records)
      return std::unexpected(Halt{});
    const ZipEntryRecord* record = manifest_record(*records);
    if (record == nullptr)
      return std::unexpected(Halt{});
    auto manifest = manifest_data(*held, base, *record);
    if (!manifest) {
      // Not the last entry: its own range.
      const std::uint64_t end = std::min(
          *start, record->local_header_offset + kZipLocalHeaderFixedLength +
                      record->stored_name.size() + kMostLocalExtra + record->compressed_size);
      if (end <= record->local_header_offset)
        return std::unexpected(Halt{});
      auto bytes = fetch_bytes(record->local_header_offset, end - 1, bypass_caches);
      if (!bytes)
        return std::unexpected(bytes.error());
      manifest = manifest_data(*bytes, record->local_header_offset, *record);
      if (!manifest)
        return std::unexpected(Halt{});
    }
    return Tail{std::move(*records), std::move(*manifest), *start, std::move(*held), base};
  }

  std::optional<Halt> fetch_plan(const UpdatePlan& plan) {
    emit_status(events_, texts::kFetchingChanges);
    const auto windows = windows_of(plan.fetch);
    std::uint64_t total = 0;
    for (const ByteWindow& window : windows)
      total += window.last - window.first + 1;
    Progress progress(events_, total);
    auto fetched = fetch_entries(plan.fetch, false, progress);
    if (fetched.halt)
      return fetched.halt;
    if (fetched.damaged.empty())
      return std::nullopt;
    // Once more past caches; damaged again, the download is what is wrong.
    emit_status(events_, texts::kDownloadingAgain);
    std::vector<CoveredEntry> again;
    for (const std::size_t index : fetched.damaged)
      again.push_back(plan.fetch[index]);
    std::ranges::sort(again, {},
                      [](const CoveredEntry& entry) { return entry.record->local_header_offset; });
    fetched = fetch_entries(again, true, progress);
    if (fetched.halt)
      return fetched.halt;
    if (!fetched.damaged.empty())
      return Halt{std::string(texts::kBundleDamaged)};
    return std::nullopt;
  }

  std::vector<ByteWindow> windows_of(std::span<const CoveredEntry> entries) const {
    std::vector<ByteExtent> extents;
    extents.reserve(entries.size());
    for (const CoveredEntry& entry : entries)
      extents.push_back({entry.record->local_header_offset, entry.extent_end});
    return fetch_windows(extents, settings_.max_gap, settings_.max_request);
  }

  struct Fetched {
    std::optional<Halt> halt;
    std::vector<std::size_t> damaged;
  };

  Fetched fetch_entries(std::span<const CoveredEntry> entries, bool bypass_caches,
                        Progress& progress) {
    EntryStream stream(entries, new_run_token(), settings_.waits);
    const auto feed = [&](std::uint64_t offset, std::span<const char> bytes) {
      progress.add(bytes.size());
      return stream.feed(offset, bytes);
    };
    // What the tail holds is not asked for again, but past caches.
    const std::uint64_t held_from = bypass_caches ? remote_.size : tail_->base;
    RangeResult last;
    for (const ByteWindow& window : windows_of(entries)) {
      if (window.first < held_from) {
        last = fetch_range(client_, events_, remote_, window.first,
                           std::min(window.last, held_from - 1),
                           {settings_.retry, bypass_caches, texts::kFetchingChanges}, feed);
        if (last.end != RangeEnd::Done)
          break;
      }
      if (window.last >= held_from) {
        const std::uint64_t first = std::max(window.first, held_from);
        const std::string_view held =
            std::string_view(tail_->bytes).substr(first - held_from, window.last - first + 1);
        if (!feed(first, held))
          break;
      }
    }
    EntryStream::Outcome outcome = stream.finish();
    if (outcome.failure)
      return {Halt{outcome.failure}, {}};
    if (auto halt = halt_of(last))
      return {halt, {}};
    if (outcome.unexpected_layout)
      return {Halt{}, {}};
    return {std::nullopt, std::move(outcome.damaged)};
  }

  HttpClient& client_;
  EventSink& events_;
  const BundleAnnouncement& announcement_;
  const platform::Path& folder_;
  const RangedSettings& settings_;
  RemoteBundle remote_;
  bool validator_taken_ = false;
  const Tail* tail_ = nullptr;  // the plan's, while its entries are fetched
};

}  // namespace

bool takes_ranges(const BundleAnnouncement& announcement) {
  return announcement.manifest.has_value() && announcement.size.has_value();
}

std::expected<RangedOutcome, std::string> install_changed_entries(
    HttpClient& client, EventSink& events, const std::string& address,
    const BundleAnnouncement& announcement, const BundleTrust& trust,
    const platform::Path& install_folder, const RangedSettings& settings) {
  auto manifest_trust = ManifestTrust::of(announcement, trust);
  if (!manifest_trust)
    return std::unexpected(manifest_trust.error().text);
  if (!*manifest_trust)
    return RangedOutcome{};
  RangedRun run(client, events, address, announcement, install_folder, settings);
  return run.run(**manifest_trust);
}

}  // namespace korvalis::install
