// The ZIP archive's directory, read in place: every entry's record and where its data lies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvalis::install {

namespace zip_method {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstandard = 93;
inline constexpr std::uint16_t kPpmd = 98;
inline constexpr std::uint16_t kAes = 99;
}  // namespace zip_method

namespace zip_flag {
inline constexpr std::uint16_t kEncrypted = 0x0001;
inline constexpr std::uint16_t kDataDescriptor = 0x0008;
inline constexpr std::uint16_t kStrongEncryption = 0x0040;
}  // namespace zip_flag

// One central directory record, with the Zip64 values already in place of their markers. A
// size or offset of 0xFFFFFFFF is a marker only when the record has a Zip64 extra field.
struct ZipEntryRecord {
  std::string name;         // decoded as the format defines it (see zip_name.hpp)
  std::string stored_name;  // the stored bytes, NUL bytes included
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // from the start of the bytes given
  // Where the central record itself lies in the bytes given, for tools that rewrite the directory.
  std::uint64_t central_offset = 0;
  std::uint64_t central_size = 0;
};

// The records of the central directory in its order. Data in front of the archive (a
// self-extractor stub) is allowed. Errors describe what is damaged. The bytes may be only the
// archive's end, from `archive_offset` on; offsets still count from the archive's start.
std::expected<std::vector<ZipEntryRecord>, std::string> read_zip_directory(
    std::span<const char> archive, std::uint64_t archive_offset = 0);

// From the archive's last bytes (from `tail_offset` on): the offset from which the directory
// and its end records can be read, which may lie before the tail.
std::expected<std::uint64_t, std::string> zip_directory_start(std::span<const char> tail,
                                                              std::uint64_t tail_offset);

// The entry's compressed data, once its local header has been checked against the record and
// its method is one the reader decodes; an encrypted entry or an unknown method is an error.
std::expected<std::span<const char>, std::string> open_zip_entry(std::span<const char> archive,
                                                                 const ZipEntryRecord& entry);

// Whether the reader decodes the entry at all: not encrypted, of a method it knows.
std::expected<void, std::string> check_zip_entry_method(const ZipEntryRecord& entry);

// The length of a local header from its first bytes (at least the fixed 30), or nothing when
// they are no local header.
inline constexpr std::size_t kZipLocalHeaderFixedLength = 30;
std::optional<std::uint64_t> zip_local_header_length(std::span<const char> start);

// Where the entry's data begin in the archive, once its local header (all of it in `header`,
// which begins at the entry's offset) has been checked as `open_zip_entry` checks it.
std::expected<std::uint64_t, std::string> zip_entry_data_offset(std::span<const char> header,
                                                                const ZipEntryRecord& entry);

}  // namespace korvalis::install
