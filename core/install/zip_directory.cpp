// Walks the end-of-central-directory record, the central directory and the local headers.
#include "core/install/zip_directory.hpp"

#include <algorithm>
#include <cstdint>

namespace korvalis::install {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kCentralLength = 46;
constexpr std::size_t kLocalLength = 30;
constexpr std::size_t kMaxCommentLength = 0xFFFF;

// Little-endian reads that refuse to run past the end.
class Bytes {
 public:
  explicit Bytes(std::span<const char> data) : data_(data) {}

  std::optional<std::uint64_t> read(std::size_t offset, std::size_t width) const {
    if (offset > data_.size() || width > data_.size() - offset)
      return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i)
      value = (value << 8) | static_cast<unsigned char>(data_[offset + i - 1]);
    return value;
  }

  std::optional<std::string> text(std::size_t offset, std::size_t length) const {
    if (offset > data_.size() || length > data_.size() - offset)
      return std::nullopt;
    return std::string(data_.data() + offset, length);
  }

  std::size_t size() const { return data_.size(); }

 private:
  std::span<const char> data_;
};

struct EndRecord {
  std::size_t position = 0;
  std::size_t entry_count = 0;
  std::size_t directory_size = 0;
  std::size_t directory_offset = 0;
};

// The last end record whose comment fits inside the archive.
std::optional<EndRecord> find_end_record(const Bytes& bytes) {
  if (bytes.size() < kEndLength)
    return std::nullopt;
  const std::size_t last = bytes.size() - kEndLength;
  const std::size_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
  for (std::size_t position = last + 1; position-- > first;) {
    if (bytes.read(position, 4) != kEndSignature)
      continue;
    const auto comment = bytes.read(position + 20, 2);
    if (!comment || position + kEndLength + *comment > bytes.size())
      continue;
    return EndRecord{position, static_cast<std::size_t>(*bytes.read(position + 10, 2)),
                     static_cast<std::size_t>(*bytes.read(position + 12, 4)),
                     static_cast<std::size_t>(*bytes.read(position + 16, 4))};
  }
  return std::nullopt;
}

bool uses_zip64(const EndRecord& end) {
  return end.entry_count == 0xFFFF || end.directory_size == 0xFFFFFFFF ||
         end.directory_offset == 0xFFFFFFFF;
}

std::optional<std::string> local_name(const Bytes& bytes, std::size_t offset) {
  if (bytes.read(offset, 4) != kLocalSignature)
    return std::nullopt;
  const auto length = bytes.read(offset + 26, 2);
  if (!length)
    return std::nullopt;
  return bytes.text(offset + kLocalLength, *length);
}

}  // namespace

std::optional<ZipDirectory> scan_zip_directory(std::span<const char> archive) {
  const Bytes bytes(archive);
  const auto end = find_end_record(bytes);
  if (!end || uses_zip64(*end) || end->directory_size > end->position)
    return std::nullopt;
  // Data in front of the archive (a self-extractor stub) shifts every stored offset alike.
  const std::size_t directory_start = end->position - end->directory_size;
  if (directory_start < end->directory_offset)
    return std::nullopt;
  const std::size_t shift = directory_start - end->directory_offset;
  std::vector<std::size_t> local_offsets;
  std::size_t position = directory_start;
  for (std::size_t i = 0; i < end->entry_count; ++i) {
    if (bytes.read(position, 4) != kCentralSignature)
      return std::nullopt;
    const auto name_length = bytes.read(position + 28, 2);
    const auto extra_length = bytes.read(position + 30, 2);
    const auto comment_length = bytes.read(position + 32, 2);
    const auto local_offset = bytes.read(position + 42, 4);
    if (!name_length || !extra_length || !comment_length || !local_offset ||
        *local_offset == 0xFFFFFFFF)
      return std::nullopt;
    local_offsets.push_back(*local_offset + shift);
    position += kCentralLength + *name_length + *extra_length + *comment_length;
  }
  // The reader visits entries by the position of their local headers, each position once.
  std::ranges::sort(local_offsets);
  const auto duplicates = std::ranges::unique(local_offsets);
  local_offsets.erase(duplicates.begin(), duplicates.end());
  ZipDirectory directory{end->entry_count, {}};
  for (const std::size_t offset : local_offsets) {
    auto name = local_name(bytes, offset);
    if (!name)
      return std::nullopt;
    directory.local_names.push_back(std::move(*name));
  }
  return directory;
}

}  // namespace korvalis::install
