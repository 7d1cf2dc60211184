// Walks the end records (classic and Zip64), the central directory and the local headers.
#include "core/install/unpack/zip_directory.hpp"

#include <algorithm>
#include <optional>

#include "core/install/unpack/zip_name.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::install {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kCentralLength = 46;
constexpr std::size_t kLocalLength = 30;
constexpr std::size_t kMaxCommentLength = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;

using Failure = std::unexpected<std::string>;

// Not damage: the records lie before the bytes held, which are only the archive's end.
constexpr const char* kNeedsEarlierBytes = "the directory begins before the bytes held";

// Little-endian reads that refuse to run outside the bytes held. Offsets count from the start
// of the whole archive, of which the bytes held may be only the end: they start at `base`.
class Bytes {
 public:
  explicit Bytes(std::span<const char> data, std::uint64_t base = 0) : data_(data), base_(base) {}

  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset >= base_ && offset - base_ <= data_.size() &&
           length <= data_.size() - (offset - base_);
  }

  // Callers check `has` first; reading outside gives 0.
  std::uint64_t read(std::uint64_t offset, std::size_t width) const {
    if (!has(offset, width))
      return 0;
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i)
      value = (value << 8) | static_cast<unsigned char>(data_[offset - base_ + i - 1]);
    return value;
  }

  std::span<const char> slice(std::uint64_t offset, std::uint64_t length) const {
    return data_.subspan(offset - base_, length);
  }

  std::uint64_t base() const { return base_; }
  // Where the archive ends.
  std::uint64_t size() const { return base_ + data_.size(); }

 private:
  std::span<const char> data_;
  std::uint64_t base_;
};

struct EndRecord {
  std::uint64_t position = 0;  // where the directory's end (or its Zip64 end) record begins
  std::uint64_t entry_count = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  bool zip64 = false;
};

// The last end record whose comment fits inside the archive.
std::optional<std::uint64_t> find_end_record(const Bytes& bytes) {
  if (bytes.size() < bytes.base() + kEndLength)
    return std::nullopt;
  const std::uint64_t last = bytes.size() - kEndLength;
  const std::uint64_t first =
      std::max(bytes.base(), last > kMaxCommentLength ? last - kMaxCommentLength : 0);
  for (std::uint64_t position = last + 1; position-- > first;) {
    if (bytes.read(position, 4) == kEndSignature &&
        position + kEndLength + bytes.read(position + 20, 2) <= bytes.size())
      return position;
  }
  return std::nullopt;
}

// The Zip64 end record named by the locator in front of the classic one. Its stored offset is
// tried first, then the place right before the locator, which is where it stands when data in
// front of the archive shifts every offset.
std::expected<EndRecord, std::string> read_zip64_end(const Bytes& bytes, std::uint64_t locator) {
  const std::uint64_t stored = bytes.read(locator + 8, 8);
  std::optional<std::uint64_t> position;
  for (const std::uint64_t candidate : {stored, locator - kZip64EndLength}) {
    if (candidate <= locator && bytes.has(candidate, kZip64EndLength) &&
        bytes.read(candidate, 4) == kZip64EndSignature) {
      position = candidate;
      break;
    }
  }
  if (!position && stored < bytes.base() && stored + kZip64EndLength <= locator)
    return Failure(kNeedsEarlierBytes);  // held bytes begin after it
  if (!position)
    return Failure("Zip64 end of central directory record not found");
  return EndRecord{*position, bytes.read(*position + 32, 8), bytes.read(*position + 40, 8),
                   bytes.read(*position + 48, 8), true};
}

std::expected<EndRecord, std::string> read_end(const Bytes& bytes) {
  const auto end = find_end_record(bytes);
  if (!end)
    return Failure("end of central directory record not found (not a ZIP archive, or cut short)");
  if (*end >= kZip64LocatorLength && *end - kZip64LocatorLength < bytes.base())
    return Failure(kNeedsEarlierBytes);  // a locator may stand there
  if (*end >= kZip64LocatorLength &&
      bytes.read(*end - kZip64LocatorLength, 4) == kZip64LocatorSignature)
    return read_zip64_end(bytes, *end - kZip64LocatorLength);
  const EndRecord record{*end, bytes.read(*end + 10, 2), bytes.read(*end + 12, 4),
                         bytes.read(*end + 16, 4), false};
  if (record.directory_size == kMarker32 || record.directory_offset == kMarker32)
    return Failure("Zip64 end of central directory locator missing");
  return record;
}

// Replaces the markers of `entry` with the values of its Zip64 extra field, in the order the
// format gives them: uncompressed size, compressed size, local header offset. False when the
// field lacks a value it should hold.
bool apply_zip64_extra(std::span<const char> extra, ZipEntryRecord& entry) {
  const Bytes bytes(extra);
  for (std::uint64_t at = 0; bytes.has(at, 4);) {
    const auto id = bytes.read(at, 2);
    const auto length = bytes.read(at + 2, 2);
    if (!bytes.has(at + 4, length))
      break;
    if (id == kZip64ExtraId) {
      std::uint64_t field = at + 4;
      const std::uint64_t end = field + length;
      for (std::uint64_t* value :
           {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
        if (*value != kMarker32)
          continue;
        if (field + 8 > end)
          return false;
        *value = bytes.read(field, 8);
        field += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  return true;  // without a Zip64 field a value of 0xFFFFFFFF is that value
}

std::string numbered(std::string_view what, std::size_t index) {
  return std::string(what) + " (entry " + std::to_string(index) + ")";
}

// One central record at `position`; moves `position` past it.
std::expected<ZipEntryRecord, std::string> read_central_record(const Bytes& bytes,
                                                               std::uint64_t& position,
                                                               std::uint64_t directory_end,
                                                               std::size_t index) {
  if (position + kCentralLength > directory_end || bytes.read(position, 4) != kCentralSignature)
    return Failure(numbered("damaged central directory", index));
  const std::uint64_t name_length = bytes.read(position + 28, 2);
  const std::uint64_t extra_length = bytes.read(position + 30, 2);
  const std::uint64_t comment_length = bytes.read(position + 32, 2);
  const std::uint64_t record_end =
      position + kCentralLength + name_length + extra_length + comment_length;
  if (record_end > directory_end)
    return Failure(numbered("damaged central directory", index));
  ZipEntryRecord entry;
  entry.flags = static_cast<std::uint16_t>(bytes.read(position + 8, 2));
  entry.method = static_cast<std::uint16_t>(bytes.read(position + 10, 2));
  entry.crc32 = static_cast<std::uint32_t>(bytes.read(position + 16, 4));
  entry.compressed_size = bytes.read(position + 20, 4);
  entry.uncompressed_size = bytes.read(position + 24, 4);
  entry.local_header_offset = bytes.read(position + 42, 4);
  const auto name = bytes.slice(position + kCentralLength, name_length);
  entry.stored_name.assign(name.begin(), name.end());
  const auto extra = bytes.slice(position + kCentralLength + name_length, extra_length);
  entry.name = decoded_zip_name(entry.stored_name, entry.flags, extra);
  if (!apply_zip64_extra(extra, entry))
    return Failure(numbered("damaged Zip64 extra field", index));
  entry.central_offset = position;
  entry.central_size = record_end - position;
  position = record_end;
  return entry;
}

// Where the directory begins in the whole archive, and how far data in front of the archive
// shifted every stored offset.
struct DirectoryPlace {
  EndRecord end;
  std::uint64_t start = 0;
  std::uint64_t shift = 0;
};

std::expected<DirectoryPlace, std::string> directory_place(const Bytes& bytes) {
  const auto end = read_end(bytes);
  if (!end)
    return Failure(end.error());
  if (end->directory_size > end->position)
    return Failure("central directory runs past the start of the archive");
  // Data in front of the archive shifts every stored offset alike.
  const std::uint64_t directory_start = end->position - end->directory_size;
  if (directory_start < end->directory_offset)
    return Failure("central directory offset points past the directory");
  return DirectoryPlace{*end, directory_start, directory_start - end->directory_offset};
}

}  // namespace

std::expected<std::vector<ZipEntryRecord>, std::string> read_zip_directory(
    std::span<const char> archive, std::uint64_t archive_offset) {
  const Bytes bytes(archive, archive_offset);
  const auto place = directory_place(bytes);
  if (!place)
    return Failure(place.error());
  if (place->start < bytes.base())
    return Failure(kNeedsEarlierBytes);
  const EndRecord& end = place->end;
  std::vector<ZipEntryRecord> entries;
  // The directory's size bounds the walk: writers that know no Zip64 let the 16-bit count wrap.
  for (std::uint64_t position = place->start; position < end.position;) {
    auto entry = read_central_record(bytes, position, end.position, entries.size());
    if (!entry)
      return Failure(entry.error());
    entry->local_header_offset += place->shift;
    entries.push_back(std::move(*entry));
  }
  const bool count_matches = end.zip64 ? entries.size() == end.entry_count
                                       : (entries.size() & kMarker16) == end.entry_count;
  if (!count_matches)
    return Failure("central directory holds " + std::to_string(entries.size()) +
                   " entries, its end record says " + std::to_string(end.entry_count));
  return entries;
}

std::expected<std::uint64_t, std::string> zip_directory_start(std::span<const char> tail,
                                                              std::uint64_t tail_offset) {
  const Bytes bytes(tail, tail_offset);
  const auto place = directory_place(bytes);
  if (place)
    return std::min(place->start, place->end.position);
  if (place.error() != kNeedsEarlierBytes)
    return Failure(place.error());
  // The Zip64 records lie before the bytes held: they and everything between are needed.
  const auto end = find_end_record(bytes);
  if (!end || *end < kZip64LocatorLength)
    return Failure(place.error());
  const std::uint64_t locator = *end - kZip64LocatorLength;
  if (!bytes.has(locator, kZip64LocatorLength))
    return std::uint64_t{locator};
  return std::min<std::uint64_t>(locator, bytes.read(locator + 8, 8));
}

namespace {

bool is_supported(std::uint16_t method) {
  using namespace zip_method;
  for (const std::uint16_t known :
       {kStored, kDeflate, kDeflate64, kBzip2, kLzma, kZstandard, kPpmd}) {
    if (method == known)
      return true;
  }
  return false;
}

// The sizes a local header states, Zip64 extra field included.
struct LocalSizes {
  std::uint64_t compressed;
  std::uint64_t uncompressed;
};

std::optional<LocalSizes> local_sizes(const Bytes& bytes, std::uint64_t header,
                                      std::span<const char> extra) {
  ZipEntryRecord sizes;
  sizes.compressed_size = bytes.read(header + 18, 4);
  sizes.uncompressed_size = bytes.read(header + 22, 4);
  if (!apply_zip64_extra(extra, sizes))
    return std::nullopt;
  return LocalSizes{sizes.compressed_size, sizes.uncompressed_size};
}

// The name goes into a text for the user, so it must be valid UTF-8 whatever the archive holds.
std::string about(const ZipEntryRecord& entry, std::string_view what) {
  return std::string(what) + " (\"" + platform::sanitize_utf8(entry.name) + "\")";
}

}  // namespace

namespace {

// Checks the local header at the entry's offset against its record; gives where its data begin.
std::expected<std::uint64_t, std::string> checked_local_header(const Bytes& bytes,
                                                               const ZipEntryRecord& entry) {
  const std::uint64_t header = entry.local_header_offset;
  if (!bytes.has(header, kLocalLength) || bytes.read(header, 4) != kLocalSignature)
    return Failure(about(entry, "local header missing"));
  const std::uint64_t name_length = bytes.read(header + 26, 2);
  const std::uint64_t extra_length = bytes.read(header + 28, 2);
  if (!bytes.has(header + kLocalLength, name_length + extra_length))
    return Failure(about(entry, "local header cut short"));
  const auto name = bytes.slice(header + kLocalLength, name_length);
  const auto local_flags = bytes.read(header + 6, 2);
  if (bytes.read(header + 8, 2) != entry.method ||
      std::string_view(name.data(), name.size()) != entry.stored_name ||
      (local_flags & zip_flag::kEncrypted) != 0)
    return Failure(about(entry, "local header does not match the central directory"));
  // Without a data descriptor the local header states the CRC and sizes too.
  if ((local_flags & zip_flag::kDataDescriptor) == 0) {
    const auto sizes =
        local_sizes(bytes, header, bytes.slice(header + kLocalLength + name_length, extra_length));
    if (!sizes || bytes.read(header + 14, 4) != entry.crc32 ||
        sizes->compressed != entry.compressed_size ||
        sizes->uncompressed != entry.uncompressed_size)
      return Failure(about(entry, "local header does not match the central directory"));
  }
  return header + kLocalLength + name_length + extra_length;
}

}  // namespace

std::expected<void, std::string> check_zip_entry_method(const ZipEntryRecord& entry) {
  if ((entry.flags & (zip_flag::kEncrypted | zip_flag::kStrongEncryption)) != 0 ||
      entry.method == zip_method::kAes)
    return Failure(about(entry, "encrypted entry, no password is given"));
  if (!is_supported(entry.method))
    return Failure(about(entry, "unsupported compression method " + std::to_string(entry.method)));
  return {};
}

std::expected<std::span<const char>, std::string> open_zip_entry(std::span<const char> archive,
                                                                 const ZipEntryRecord& entry) {
  if (auto readable = check_zip_entry_method(entry); !readable)
    return Failure(readable.error());
  const Bytes bytes(archive);
  const auto data = checked_local_header(bytes, entry);
  if (!data)
    return Failure(data.error());
  if (!bytes.has(*data, entry.compressed_size))
    return Failure(about(entry, "entry data runs past the end of the archive"));
  return bytes.slice(*data, entry.compressed_size);
}

std::optional<std::uint64_t> zip_local_header_length(std::span<const char> start) {
  const Bytes bytes(start);
  if (!bytes.has(0, kLocalLength) || bytes.read(0, 4) != kLocalSignature)
    return std::nullopt;
  return kLocalLength + bytes.read(26, 2) + bytes.read(28, 2);
}

std::expected<std::uint64_t, std::string> zip_entry_data_offset(std::span<const char> header,
                                                                const ZipEntryRecord& entry) {
  if (auto readable = check_zip_entry_method(entry); !readable)
    return Failure(readable.error());
  return checked_local_header(Bytes(header, entry.local_header_offset), entry);
}

}  // namespace korvalis::install
