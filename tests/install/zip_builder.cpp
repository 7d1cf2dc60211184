// Writes ZIP records by hand; zlib and zstd compress the data of the non-stored items.
#include "tests/install/zip_builder.hpp"

#include "core/install/unpack/little_endian.hpp"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/platform/sha256.hpp"

namespace korvalis::testing {
namespace {

// Stands in a classic 32-bit size or offset field to say that the real value is in the Zip64 extra
// field or the Zip64 end record.
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

using install::put16;
using install::put32;
using install::put64;

std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  // Negative window bits give raw deflate data without zlib's header and checksum, the form ZIP
  // wants for method 8.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound depends on the stream's settings, so it is asked for after deflateInit2. It leaves
  // room to finish in one call, which is why anything but Z_STREAM_END below is an error.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The length is taken, and the stream freed, before the result is checked, so the throw leaks no
  // zlib state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("deflate");
  return out;
}

std::string zstd_compress(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 1);
  if (ZSTD_isError(size))
    throw std::runtime_error("ZSTD_compress");
  out.resize(size);
  return out;
}

// Made once per item and passed to both header writers, so that the local and the central record
// agree on method, checksum and compressed size.
struct Encoded {
  std::uint16_t method;
  std::string data;
  std::uint32_t crc;
};

Encoded encode(const ZipItem& item) {
  Encoded encoded{0, item.data, 0};
  switch (item.method) {
    case ZipMethod::Deflate:
      encoded = {8, deflate_raw(item.data), 0};
      break;
    case ZipMethod::Zstandard:
      encoded = {93, zstd_compress(item.data), 0};
      break;
    case ZipMethod::Stored:
      break;
  }
  // Changes only the number in the headers: a stored item with method_number 93 keeps its plain
  // bytes but is declared as Zstandard, version needed included.
  encoded.method = item.method_number.value_or(encoded.method);
  // ZIP checksums cover the uncompressed data, whatever the method.
  encoded.crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                      static_cast<uInt>(item.data.size()));
  // Flipping one bit is sure to differ from the real checksum. Every record of the item carries
  // the same wrong value, so the headers still agree and only the data contradicts them.
  if (item.wrong_crc)
    encoded.crc ^= 1;
  return encoded;
}

// Bits 0, 3 and 11 of the general purpose flags: an encrypted item with a data descriptor gives
// 0x0009.
std::uint16_t flags(const ZipItem& item) {
  return (item.encrypted ? 0x0001 : 0) | (item.data_descriptor ? 0x0008 : 0) |
         (item.utf8_name ? 0x0800 : 0);
}

// The fields from "version needed" to the name length; `sizes_known` is false for the local
// header of an entry with a data descriptor.
std::string common_fields(const ZipItem& item, const Encoded& encoded, bool sizes_known,
                          std::uint16_t extra_length, std::size_t name_length) {
  std::string out;
  put16(out, item.zip64 ? 45 : encoded.method == 93 ? 63 : 20);  // version needed
  put16(out, flags(item));
  put16(out, encoded.method);
  put16(out, 0);       // time
  put16(out, 0x0021);  // date: 1980-01-01
  put32(out, sizes_known ? encoded.crc : 0);
  // The marker wins over unknown sizes: a Zip64 item with a data descriptor has markers here and
  // its zeros in the extra field. A stated_size shows only without Zip64, and with a descriptor
  // only in the central header.
  const bool marked = item.zip64;
  put32(out, marked ? kMarker32 : sizes_known ? encoded.data.size() : 0);
  put32(out, marked ? kMarker32 : sizes_known ? item.stated_size.value_or(item.data.size()) : 0);
  put16(out, name_length);
  put16(out, extra_length);
  return out;
}

// Field id, payload length, then the values: three of them state 24 and take 28 bytes. Callers
// pass the uncompressed size before the compressed one, the reverse of the classic fields.
std::string zip64_extra(std::initializer_list<std::uint64_t> values) {
  std::string extra;
  put16(extra, 0x0001);
  put16(extra, values.size() * 8);
  for (const std::uint64_t value : values)
    put64(extra, value);
  return extra;
}

std::string local_record(const ZipItem& item, const Encoded& encoded) {
  const bool sizes_known = !item.data_descriptor;
  const std::string extra = (item.zip64 ? zip64_extra({sizes_known ? item.data.size() : 0,
                                                       sizes_known ? encoded.data.size() : 0})
                                        : "") +
                            item.extra;
  // value_or returns a temporary; binding it to a const reference keeps it alive until the
  // function ends.
  const std::string& name = item.local_name.value_or(item.name);
  std::string out;
  put32(out, 0x04034b50);
  out += common_fields(item, encoded, sizes_known, extra.size(), name.size());
  out += name + extra + encoded.data;
  // The descriptor holds the real sizes, compressed first, never stated_size. Zip64 widens both to
  // 8 bytes, so it takes 24 bytes instead of 16.
  if (item.data_descriptor) {
    put32(out, 0x08074b50);
    put32(out, encoded.crc);
    if (item.zip64) {
      put64(out, encoded.data.size());
      put64(out, item.data.size());
    } else {
      put32(out, encoded.data.size());
      put32(out, item.data.size());
    }
  }
  return out;
}

// `offset` is where the item's local record starts. The sizes are known here even for an item with
// a data descriptor.
std::string central_record(const ZipItem& item, const Encoded& encoded, std::uint64_t offset) {
  const std::string extra =
      (item.zip64 ? zip64_extra({item.data.size(), encoded.data.size(), offset}) : "") + item.extra;
  std::string out;
  put32(out, 0x02014b50);
  put16(out, 0x0314);  // made by Unix, so backslashes in names stay as they are
  out += common_fields(item, encoded, true, extra.size(), item.name.size());
  put16(out, 0);  // comment length
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  // The upper half of the external attributes is the Unix mode: a regular file, rw-r--r--.
  put32(out, 0100644u << 16);
  put32(out, item.zip64 ? kMarker32 : item.stated_offset.value_or(offset));
  out += item.name + extra;
  return out;
}

std::string end_records(std::uint64_t count, std::uint64_t directory_size,
                        std::uint64_t directory_offset, const ZipOptions& options) {
  std::string out;
  if (options.zip64_end) {
    // The Zip64 record directly follows the directory: a directory of 60 bytes at 100 puts it at
    // 160, which the locator below repeats.
    const std::uint64_t record_offset = directory_offset + directory_size;
    put32(out, 0x06064b50);
    // Two 2-byte versions, two 4-byte disk numbers and four 8-byte values: 4 + 8 + 32.
    put64(out, 44);  // the record's size after this field
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  // Markers in all four fields send the reader to the Zip64 record.
  const bool marked = options.zip64_end;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Without Zip64 the count wraps, as writers that know no Zip64 let it.
  put16(out, marked ? 0xFFFF : count & 0xFFFF);
  // The total over all disks, equal to the count above as there is one disk; 65,537 items wrap to
  // 1.
  put16(out, marked ? 0xFFFF : count & 0xFFFF);
  put32(out, marked ? kMarker32 : directory_size);
  put32(out, marked ? kMarker32 : directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  auto hash = platform::Sha256::start();
  if (!hash || !hash->update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
    throw std::runtime_error("SHA-256");
  const auto digest = hash->digest();
  if (!digest)
    throw std::runtime_error("SHA-256");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : *digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string manifest_text(const std::vector<ZipItem>& items, const std::string& version,
                          const std::vector<std::string>& left_out) {
  nlohmann::json entries = nlohmann::json::array();
  for (const ZipItem& item : items) {
    // Folder entries have no data to vouch for, so they are skipped as the names in `left_out`
    // are.
    if (std::ranges::find(left_out, item.name) != left_out.end() || item.name.ends_with('/'))
      continue;
    entries.push_back(
        {{"name", item.name}, {"size", item.data.size()}, {"sha256", sha256_hex(item.data)}});
  }
  // dump() throws on a name that is not valid UTF-8, so archives with such names have to come from
  // make_zip.
  return nlohmann::json{{"version", version}, {"entries", entries}}.dump();
}

std::string make_manifest_zip(std::vector<ZipItem> items, const std::string& version,
                              const ZipOptions& options) {
  // Built before the manifest joins the items, so that it does not list itself.
  const std::string manifest = manifest_text(items, version);
  items.push_back({"korvalis-manifest.json", manifest});
  return make_zip(items, options);
}

std::string make_zip(const std::vector<ZipItem>& items, const ZipOptions& options) {
  std::string archive;
  std::string directory;
  for (const ZipItem& item : items) {
    const Encoded encoded = encode(item);
    // Must come before the local record is appended: the archive's size at this moment is that
    // record's offset, 0 for the first item.
    directory += central_record(item, encoded, archive.size());
    archive += local_record(item, encoded);
  }
  const std::uint64_t directory_offset = archive.size();
  archive += directory;
  archive += end_records(items.size(), directory.size(), directory_offset, options);
  return archive;
}

}  // namespace korvalis::testing
