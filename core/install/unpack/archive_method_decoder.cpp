// A streaming one-entry ZIP view for libarchive: its local header is made here, its data is the
// entry's compressed bytes where they lie, so nothing of the bundle is copied.
#include "core/install/unpack/archive_method_decoder.hpp"

#include "core/install/unpack/little_endian.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace korvalis::install {
namespace {

// The sizes are known from the directory, so the header states them and drops the data
// descriptor flag; the other flags (LZMA's end marker among them) stay.
std::string local_header(const ZipEntryRecord& entry) {
  constexpr std::uint64_t kMarker32 = 0xFFFFFFFF;
  const bool zip64 = entry.compressed_size >= kMarker32 || entry.uncompressed_size >= kMarker32;
  std::string header;
  put32(header, 0x04034b50);
  put16(header, zip64 ? 45 : 63);
  put16(header, entry.flags & ~zip_flag::kDataDescriptor);
  put16(header, entry.method);
  put32(header, 0);  // time and date
  put32(header, entry.crc32);
  put32(header, zip64 ? kMarker32 : entry.compressed_size);
  put32(header, zip64 ? kMarker32 : entry.uncompressed_size);
  put16(header, 1);  // name length
  put16(header, zip64 ? 20 : 0);
  header += 'x';  // a plain name: nothing to convert
  if (zip64) {
    put16(header, 0x0001);
    put16(header, 16);
    put64(header, entry.uncompressed_size);
    put64(header, entry.compressed_size);
  }
  return header;
}

// An LZMA entry begins with a 4-byte header and 5 property bytes, the last four of them the
// dictionary size, which the decoder allocates whole before reading a byte. No match can reach
// further back than the entry is long, so a larger dictionary is cut to the entry's size:
// the data decode the same, and a damaged entry cannot make the reader reserve gigabytes.
// Nor can the entry be longer than its data allow: at the likeliest a bit costs LZMA 0.022
// bits and a match of 273 bytes 14 bits, so a byte of data gives at most about 7,100 bytes
// (a stream of zeros measures 7,073); a stated size beyond 65,536 per byte is no real one.
constexpr std::size_t kLzmaPrefixLength = 9;
constexpr std::uint32_t kLzmaMinimumDictionary = 4096;
constexpr std::uint64_t kLzmaMostBytesPerDataByte = 65536;

std::string lzma_prefix(const ZipEntryRecord& entry, std::string prefix) {
  std::uint32_t dictionary = 0;
  for (int i = 3; i >= 0; --i)
    dictionary = (dictionary << 8) | static_cast<unsigned char>(prefix[5 + i]);
  const std::uint64_t longest = std::min<std::uint64_t>(
      entry.uncompressed_size, entry.compressed_size * kLzmaMostBytesPerDataByte);
  const std::uint64_t needed = std::max<std::uint64_t>(longest, kLzmaMinimumDictionary);
  if (dictionary > needed) {
    prefix.resize(5);
    put32(prefix, needed);
  }
  return prefix;
}

// The parts the reader asks for in turn: the header, the entry's first bytes when they are
// rewritten, the rest of the data as the source gives it, then the end.
struct View {
  std::string header;
  std::string prefix;
  std::span<const char> pending;  // what is left of the piece the prefix came from
  EntryData& data;
  int next = 0;
  std::optional<std::string> failure;  // the source's, which libarchive would word otherwise
};

// The LZMA prefix may come in more than one piece; what follows it in the last stays pending.
std::expected<void, std::string> take_lzma_prefix(const ZipEntryRecord& entry, View& view) {
  std::string prefix;
  while (prefix.size() < kLzmaPrefixLength) {
    auto piece = view.data.next();
    if (!piece)
      return std::unexpected(piece.error());
    if (piece->empty())
      break;
    const std::size_t taken = std::min(piece->size(), kLzmaPrefixLength - prefix.size());
    prefix.append(piece->data(), taken);
    view.pending = piece->subspan(taken);
  }
  view.prefix = prefix.size() == kLzmaPrefixLength ? lzma_prefix(entry, prefix) : prefix;
  return {};
}

la_ssize_t read_view(archive*, void* client, const void** block) {
  auto& view = *static_cast<View*>(client);
  std::span<const char> part;
  switch (view.next) {
    case 0:
      part = view.header;
      ++view.next;
      break;
    case 1:
      part = view.prefix;
      ++view.next;
      break;
    case 2:
      part = std::exchange(view.pending, {});
      ++view.next;
      break;
    default: {
      auto piece = view.data.next();
      if (!piece) {
        view.failure = piece.error();
        return -1;
      }
      if (piece->empty())
        return 0;
      part = *piece;
    }
  }
  if (part.empty())
    return read_view(nullptr, client, block);
  *block = part.data();
  return static_cast<la_ssize_t>(part.size());
}

std::string error_text(archive* reader, const char* fallback) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : fallback;
}

struct ReaderCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

}  // namespace

std::expected<void, DecodeError> decode_through_libarchive(const ZipEntryRecord& entry,
                                                           EntryData& data,
                                                           std::vector<char>& buffer,
                                                           DecodedOutput& out) {
  View view{local_header(entry), {}, {}, data, 0, std::nullopt};
  if (entry.method == zip_method::kLzma) {
    if (auto taken = take_lzma_prefix(entry, view); !taken)
      return data_error(taken.error());
  }
  const std::unique_ptr<archive, ReaderCloser> reader(archive_read_new());
  if (!reader)
    return data_error("out of memory");
  const auto failed = [&](const char* fallback) {
    return data_error(view.failure.value_or(error_text(reader.get(), fallback)));
  };
  archive_read_support_format_zip_streamable(reader.get());
  if (archive_read_open(reader.get(), &view, nullptr, read_view, nullptr) != ARCHIVE_OK)
    return failed("unreadable entry");
  archive_entry* header = nullptr;
  const int opened = archive_read_next_header(reader.get(), &header);
  if (opened != ARCHIVE_OK && opened != ARCHIVE_WARN)
    return failed("unreadable entry");
  while (true) {
    const la_ssize_t read = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (read == 0)
      return {};
    if (read < 0)
      return failed("damaged entry data");
    if (auto put = out.put(std::span<const char>(buffer.data(), static_cast<std::size_t>(read)));
        !put)
      return put;
  }
}

}  // namespace korvalis::install
