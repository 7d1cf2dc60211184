// Writes ZIP records by hand; zlib and zstd compress the data of the non-stored items.
#include "tests/install/zip_builder.hpp"

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace korvalis::testing {
namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("deflate");
  return out;
}

std::string zstd_compress(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size))
    throw std::runtime_error("ZSTD_compress");
  out.resize(size);
  return out;
}

struct Encoded {
  std::uint16_t method;
  std::string data;
};

Encoded encode(const ZipItem& item) {
  switch (item.method) {
    case ZipMethod::Deflate:
      return {8, deflate_raw(item.data)};
    case ZipMethod::Zstandard:
      return {93, zstd_compress(item.data)};
    case ZipMethod::Stored:
      break;
  }
  return {0, item.data};
}

// The fields that the local header and the central record share, from "version needed" on.
std::string common_fields(const ZipItem& item, const Encoded& encoded) {
  std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                            static_cast<uInt>(item.data.size()));
  if (item.wrong_crc)
    crc ^= 1;
  std::string out;
  put16(out, encoded.method == 93 ? 63 : 20);                                 // version needed
  put16(out, (item.encrypted ? 0x0001 : 0) | (item.utf8_name ? 0x0800 : 0));  // flags
  put16(out, encoded.method);
  put16(out, 0);       // time
  put16(out, 0x0021);  // date: 1980-01-01
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(encoded.data.size()));
  put32(out, static_cast<std::uint32_t>(item.data.size()));
  put16(out, static_cast<std::uint32_t>(item.name.size()));
  put16(out, 0);  // extra length
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipItem>& items) {
  std::string archive;
  std::string directory;
  for (const ZipItem& item : items) {
    const Encoded encoded = encode(item);
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const std::string fields = common_fields(item, encoded);
    put32(archive, 0x04034b50);
    archive += fields + item.name + encoded.data;
    put32(directory, 0x02014b50);
    put16(directory, 0x0314);  // made by Unix, so backslashes in names stay as they are
    directory += fields;
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0100644u << 16);
    put32(directory, offset);
    directory += item.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(items.size()));
  put16(archive, static_cast<std::uint32_t>(items.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace korvalis::testing
