// Writes the new directory around the kept local records; only offsets change in its records.
#include "tools/bundle_maker/zip_rewrite.hpp"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/install/unpack/little_endian.hpp"
#include "core/platform/unicode.hpp"
#include "tools/bundle_maker/manifest.hpp"

namespace korvalis::bundle_maker {
namespace {

using Failure = std::unexpected<std::string>;
using install::put16;
using install::put32;
using install::put64;
using install::ZipEntryRecord;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint64_t kMarker16 = 0xFFFF;
constexpr std::size_t kCentralLength = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kZip64Version = 45;
constexpr std::uint16_t kStoredVersion = 20;
constexpr std::uint16_t kMadeByUnix = 0x0300;
constexpr std::uint32_t kRegularFileMode = 0100644;

std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

void write_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string_view view(std::span<const char> bytes) {
  return {bytes.data(), bytes.size()};
}

std::string quoted(const ZipEntryRecord& entry) {
  return "\"" + platform::sanitize_utf8(entry.name) + "\"";
}

std::string zip64_field(std::string_view payload) {
  std::string field;
  put16(field, kZip64ExtraId);
  put16(field, payload.size());
  field += payload;
  return field;
}

// A central record's extra fields with its Zip64 field given the offset as its third value
// (after the marked sizes, before a marked disk number).
std::string extra_with_zip64_offset(std::string_view extra, std::size_t marked_sizes,
                                    std::uint64_t offset) {
  std::string others;
  std::optional<std::string> payload;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t length =
        std::min<std::size_t>(read_le(extra, at + 2, 2), extra.size() - at - 4);
    if (read_le(extra, at, 2) == kZip64ExtraId && !payload)
      payload = std::string(extra.substr(at + 4, length));
    else
      others += extra.substr(at, 4 + length);
    at += 4 + length;
  }
  // Without a Zip64 field a size of 0xFFFFFFFF was that size; it stays so, now stated there.
  std::string values = payload.value_or(std::string());
  if (!payload) {
    for (std::size_t i = 0; i < marked_sizes; ++i)
      put64(values, kMarker32);
  }
  std::string offset_bytes;
  put64(offset_bytes, offset);
  values.insert(std::min(values.size(), 8 * marked_sizes), offset_bytes);
  return zip64_field(values) + others;
}

// Where the Zip64 field states the offset, when it does.
std::optional<std::size_t> zip64_offset_position(std::string_view extra, std::size_t marked_sizes) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t length = read_le(extra, at + 2, 2);
    if (read_le(extra, at, 2) == kZip64ExtraId)
      return at + 4 + 8 * marked_sizes + 8 <= std::min(extra.size(), at + 4 + length)
                 ? std::optional(at + 4 + 8 * marked_sizes)
                 : std::nullopt;
    at += 4 + length;
  }
  return std::nullopt;
}

// The newest time stamp among the entries, so that the same input gives the same bundle.
std::uint32_t newest_dos_time(std::span<const char> archive,
                              const std::vector<ZipEntryRecord>& records) {
  std::uint32_t newest = 0x00210000;  // 1980-01-01 00:00
  for (const ZipEntryRecord& entry : records) {
    const std::string_view record = view(archive.subspan(entry.central_offset, kCentralLength));
    newest = std::max<std::uint32_t>(
        newest, static_cast<std::uint32_t>(read_le(record, 14, 2) << 16 | read_le(record, 12, 2)));
  }
  return newest;
}

struct ManifestRecord {
  std::string_view data;
  std::uint32_t crc;
  std::uint32_t dos_time;
};

// The fields from "version needed" to the name length, alike in both headers.
std::string manifest_fields(const ManifestRecord& manifest, std::uint16_t version_needed) {
  std::string out;
  put16(out, version_needed);
  put16(out, 0);  // flags: an ASCII name, sizes in the header
  put16(out, install::zip_method::kStored);
  put32(out, manifest.dos_time);
  put32(out, manifest.crc);
  put32(out, manifest.data.size());
  put32(out, manifest.data.size());
  put16(out, kManifestEntryName.size());
  return out;
}

std::string manifest_local_record(const ManifestRecord& manifest) {
  std::string out;
  put32(out, kLocalSignature);
  out += manifest_fields(manifest, kStoredVersion);
  put16(out, 0);  // extra length
  out += kManifestEntryName;
  out += manifest.data;
  return out;
}

std::string manifest_central_record(const ManifestRecord& manifest, std::uint64_t offset) {
  const bool zip64 = offset >= kMarker32;
  std::string extra;
  if (zip64) {
    std::string value;
    put64(value, offset);
    extra = zip64_field(value);
  }
  std::string out;
  put32(out, kCentralSignature);
  put16(out, kMadeByUnix | kZip64Version);
  out += manifest_fields(manifest, zip64 ? kZip64Version : kStoredVersion);
  put16(out, extra.size());
  put16(out, 0);  // comment length
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, kRegularFileMode << 16);
  put32(out, zip64 ? kMarker32 : offset);
  out += kManifestEntryName;
  out += extra;
  return out;
}

struct DirectoryPlace {
  std::uint64_t count;
  std::uint64_t size;
  std::uint64_t offset;
};

std::string end_records(const DirectoryPlace& directory, bool zip64) {
  std::string out;
  if (zip64) {
    put32(out, kZip64EndSignature);
    put64(out, 44);  // the record's length after this field
    put16(out, kMadeByUnix | kZip64Version);
    put16(out, kZip64Version);
    put32(out, 0);  // this disk
    put32(out, 0);  // the directory's disk
    put64(out, directory.count);
    put64(out, directory.count);
    put64(out, directory.size);
    put64(out, directory.offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, directory.offset + directory.size);
    put32(out, 1);  // disks in all
  }
  const auto fit = [](std::uint64_t value, std::uint64_t marker) {
    return value >= marker ? marker : value;
  };
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, fit(directory.count, kMarker16));
  put16(out, fit(directory.count, kMarker16));
  put32(out, fit(directory.size, kMarker32));
  put32(out, fit(directory.offset, kMarker32));
  put16(out, 0);  // the comment is left out
  return out;
}

// Whether the input's directory was closed by Zip64 end records.
bool ends_with_zip64(std::span<const char> archive, const std::vector<ZipEntryRecord>& records) {
  const ZipEntryRecord& last = records.back();
  const std::uint64_t after = last.central_offset + last.central_size;
  return after + 4 <= archive.size() && read_le(view(archive), after, 4) == kZip64EndSignature;
}

// Each entry's local record runs up to the next one in the file, the last up to the directory;
// so data descriptors and any gap stay with the entry they follow.
struct LocalRecordPlan {
  std::vector<std::size_t> file_order;  // indices into the records
  std::vector<std::uint64_t> ends;      // by record index
};

std::expected<LocalRecordPlan, std::string> local_records(
    std::span<const char> archive, const std::vector<ZipEntryRecord>& records) {
  LocalRecordPlan plan{std::vector<std::size_t>(records.size()),
                       std::vector<std::uint64_t>(records.size())};
  std::iota(plan.file_order.begin(), plan.file_order.end(), 0);
  std::ranges::sort(plan.file_order, {},
                    [&](std::size_t i) { return records[i].local_header_offset; });
  const std::uint64_t directory_start = records.front().central_offset;
  for (std::size_t n = 0; n < plan.file_order.size(); ++n) {
    const ZipEntryRecord& entry = records[plan.file_order[n]];
    const std::uint64_t end = n + 1 < plan.file_order.size()
                                  ? records[plan.file_order[n + 1]].local_header_offset
                                  : directory_start;
    if (entry.local_header_offset >= end)
      return Failure("entry " + quoted(entry) +
                     " shares its place with another or lies past the directory");
    if (!is_manifest_record(entry)) {
      const auto data = install::open_zip_entry(archive, entry);
      if (!data)
        return Failure("cannot read the archive: " + data.error());
      if (static_cast<std::uint64_t>(data->data() + data->size() - archive.data()) > end)
        return Failure("entry " + quoted(entry) + " overlaps the next one");
    }
    plan.ends[plan.file_order[n]] = end;
  }
  return plan;
}

}  // namespace

std::expected<std::string, std::string> moved_central_record(std::string_view record,
                                                             std::uint64_t offset) {
  if (record.size() < kCentralLength ||
      record.size() < kCentralLength + read_le(record, 28, 2) + read_le(record, 30, 2))
    return Failure("damaged central directory record");
  std::string moved(record);
  const std::size_t name_length = read_le(record, 28, 2);
  const std::size_t extra_length = read_le(record, 30, 2);
  const std::size_t extra_at = kCentralLength + name_length;
  const std::string_view extra = record.substr(extra_at, extra_length);
  const std::size_t marked_sizes =
      (read_le(record, 20, 4) == kMarker32 ? 1 : 0) + (read_le(record, 24, 4) == kMarker32 ? 1 : 0);
  if (read_le(record, 42, 4) == kMarker32) {
    if (const auto at = zip64_offset_position(extra, marked_sizes)) {
      write_le(moved, extra_at + *at, offset, 8);
      return moved;
    }
  }
  if (offset < kMarker32) {
    write_le(moved, 42, offset, 4);
    return moved;
  }
  const std::string new_extra = extra_with_zip64_offset(extra, marked_sizes, offset);
  if (new_extra.size() > kMarker16)
    return Failure("an entry's extra fields leave no room for its Zip64 offset");
  write_le(moved, 6, std::max<std::uint64_t>(read_le(record, 6, 2), kZip64Version), 2);
  write_le(moved, 30, new_extra.size(), 2);
  write_le(moved, 42, kMarker32, 4);
  moved.replace(extra_at, extra_length, new_extra);
  return moved;
}

std::uint64_t BundleImage::size() const {
  std::uint64_t total = appended.size();
  for (const auto& piece : kept)
    total += piece.size();
  return total;
}

std::expected<BundleImage, std::string> bundle_with_manifest(
    std::span<const char> archive, const std::vector<ZipEntryRecord>& records,
    std::string_view manifest) {
  if (records.empty())
    return Failure("the archive holds no entries");
  if (manifest.size() >= kMarker32)
    return Failure("the manifest is too large for a stored entry without Zip64");
  const auto plan = local_records(archive, records);
  if (!plan)
    return Failure(plan.error());
  BundleImage image;
  image.dropped_prefix = records[plan->file_order.front()].local_header_offset;
  std::vector<std::uint64_t> new_offsets(records.size());
  std::uint64_t position = 0;
  for (const std::size_t index : plan->file_order) {
    if (is_manifest_record(records[index]))
      continue;
    const std::uint64_t start = records[index].local_header_offset;
    new_offsets[index] = position;
    image.kept.push_back(archive.subspan(start, plan->ends[index] - start));
    position += plan->ends[index] - start;
  }
  const ManifestRecord record{
      manifest,
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(manifest.data()),
                                       static_cast<uInt>(manifest.size()))),
      newest_dos_time(archive, records)};
  image.appended = manifest_local_record(record);
  const std::uint64_t manifest_offset = position;
  const std::uint64_t directory_offset = position + image.appended.size();
  std::uint64_t count = 1;
  for (std::size_t index = 0; index < records.size(); ++index) {
    const ZipEntryRecord& entry = records[index];
    if (is_manifest_record(entry))
      continue;
    auto moved = moved_central_record(
        view(archive.subspan(entry.central_offset, entry.central_size)), new_offsets[index]);
    if (!moved)
      return Failure(moved.error());
    image.appended += *moved;
    ++count;
  }
  image.appended += manifest_central_record(record, manifest_offset);
  const DirectoryPlace directory{count, position + image.appended.size() - directory_offset,
                                 directory_offset};
  const bool zip64 = ends_with_zip64(archive, records) || count >= kMarker16 ||
                     directory.size >= kMarker32 || directory.offset >= kMarker32;
  image.appended += end_records(directory, zip64);
  return image;
}

}  // namespace korvalis::bundle_maker
