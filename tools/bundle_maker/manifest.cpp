// Lists the entries that the installation writes, by the unpacking's own rules and decoders.
#include "tools/bundle_maker/manifest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/install/unpack/entry_decoder.hpp"
#include "core/install/unpack/entry_path.hpp"
#include "core/install/unpack/unpack_temporaries.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/unicode.hpp"
#include "tools/bundle_maker/digests.hpp"

namespace korvalis::bundle_maker {
namespace {

using Failure = std::unexpected<std::string>;
using install::EntryKind;
using install::ZipEntryRecord;

// Hashes an entry's decoded bytes and keeps their first two, which make a launcher an executable.
class HashingSink : public install::ByteSink {
 public:
  explicit HashingSink(platform::Sha256& hash) : hash_(hash) {}

  std::expected<void, std::string> write(std::span<const char> bytes) override {
    if (start_.size() < 2)
      start_.append(bytes.data(), std::min<std::size_t>(bytes.size(), 2 - start_.size()));
    const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (auto updated = hash_.update(data); !updated)
      return std::unexpected("SHA-256 failed: " + platform::error_text(updated.error()));
    return {};
  }

  const std::string& start() const { return start_; }

 private:
  platform::Sha256& hash_;
  std::string start_;
};

// The kind of file the installation writes for `entry`, or nothing when it writes none.
std::optional<EntryKind> written_kind(const ZipEntryRecord& entry) {
  const auto components = install::entry_path(entry.name);
  if (!components || components->empty() || install::is_unpacker_name(components->back()))
    return std::nullopt;
  const EntryKind kind = install::entry_kind(*components);
  return kind == EntryKind::Other ? std::nullopt : std::optional(kind);
}

std::string quoted(const ZipEntryRecord& entry) {
  return "\"" + platform::sanitize_utf8(entry.name) + "\"";
}

struct Decoded {
  std::string sha256;
  std::string start;
};

std::expected<Decoded, std::string> decode(std::span<const char> archive,
                                           const ZipEntryRecord& entry,
                                           install::EntryDecoder& decoder, platform::Sha256& hash) {
  const auto data = install::open_zip_entry(archive, entry);
  if (!data)
    return Failure("cannot read the archive: " + data.error());
  if (auto restarted = hash.restart(); !restarted)
    return Failure("SHA-256 failed: " + platform::error_text(restarted.error()));
  HashingSink sink(hash);
  install::DataInMemory in_memory(*data);
  if (auto decoded = decoder.decode(entry, in_memory, sink); !decoded)
    return Failure("entry " + quoted(entry) + " is damaged: " + decoded.error().description);
  const auto digest = hash.digest();
  if (!digest)
    return Failure("SHA-256 failed: " + platform::error_text(digest.error()));
  return Decoded{hex_digest(*digest), sink.start()};
}

// Refusals for what makes a bundle the installer cannot use, found once every entry is read.
std::expected<void, std::string> check_launcher(const std::optional<Decoded>& last_launcher) {
  if (!last_launcher)
    return Failure("no korvalis_launcher.exe at the top of the archive: the installer needs one");
  if (last_launcher->start != "MZ")
    return Failure("korvalis_launcher.exe does not begin with \"MZ\": it is no Windows executable");
  return {};
}

}  // namespace

bool is_manifest_record(const ZipEntryRecord& entry) {
  return entry.name == kManifestEntryName;
}

std::expected<std::vector<ManifestEntry>, std::string> list_written_entries(
    std::span<const char> archive, const std::vector<ZipEntryRecord>& records) {
  auto hash = platform::Sha256::start();
  if (!hash)
    return Failure("SHA-256 unavailable: " + platform::error_text(hash.error()));
  install::EntryDecoder decoder;
  std::vector<ManifestEntry> listed;
  std::unordered_set<std::string> names;
  std::optional<Decoded> last_launcher;
  for (const ZipEntryRecord& entry : records) {
    if (is_manifest_record(entry))
      continue;
    // Entries passed over are decoded too: a damaged one means a damaged archive.
    auto decoded = decode(archive, entry, decoder, *hash);
    if (!decoded)
      return Failure(decoded.error());
    const auto kind = written_kind(entry);
    if (!kind)
      continue;
    // The manifest is JSON, and the installer finds its entries by name.
    if (platform::sanitize_utf8(entry.name) != entry.name)
      return Failure("entry " + quoted(entry) + " has a name that is not valid UTF-8");
    if (!names.insert(entry.name).second)
      return Failure("two entries are named " + quoted(entry));
    if (*kind == EntryKind::Launcher)
      last_launcher = *decoded;
    listed.push_back({entry.name, entry.uncompressed_size, std::move(decoded->sha256)});
  }
  if (auto launcher = check_launcher(last_launcher); !launcher)
    return Failure(launcher.error());
  return listed;
}

// Written directly, member by member in the documented order: a manifest lists tens of thousands
// of entries, which a document tree would hold twice.
std::string manifest_text(std::string_view version, const std::vector<ManifestEntry>& entries) {
  const auto string = [](std::string_view text) { return nlohmann::json(text).dump(); };
  std::string text = "{\"version\":" + string(version) + ",\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text += i == 0 ? "{\"name\":" : ",{\"name\":";
    text += string(entries[i].name);
    text += ",\"size\":" + std::to_string(entries[i].size);
    text += ",\"sha256\":\"" + entries[i].sha256 + "\"}";
  }
  return text + "]}";
}

std::optional<std::span<const char>> find_manifest(std::span<const char> bundle) {
  const auto records = install::read_zip_directory(bundle);
  if (!records)
    return std::nullopt;
  for (auto entry = records->rbegin(); entry != records->rend(); ++entry) {
    if (!is_manifest_record(*entry) || entry->method != install::zip_method::kStored)
      continue;
    if (const auto data = install::open_zip_entry(bundle, *entry))
      return *data;
  }
  return std::nullopt;
}

}  // namespace korvalis::bundle_maker
