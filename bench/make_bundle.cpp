// Writes the benchmark bundles: a launcher bundle of mixed entries (Stored, Deflate, Zstandard;
// a few large files and many small resources) and the same entries with Deflate in place of
// Zstandard, for unpackers that cannot read Zstandard.
#include "core/install/unpack/little_endian.hpp"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Generates synthetic files from one seeded random stream and writes each of them to two ZIP
// archives at once. main fixes the large entries, then adds small ones until the mixed archive
// reaches the target size, and prints the totals as a JSON line. For each entry Bundles makes the
// content, takes its CRC, compresses it and hands the result to both ZipWriters, which append it
// to their files and keep the central directory in memory until finish(). Content, kinds and sizes
// share the one stream, so adding, removing or reordering a draw changes everything generated
// after it.
constexpr std::uint16_t kStored = 0;
// The method values are written unchanged into both ZIP headers, so they have to stay the codes
// the ZIP format assigns.
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kZstandard = 93;
constexpr int kDeflateLevel = 6;  // zlib's and zip's default
constexpr int kZstandardLevel = 3;
// 2024-01-01 00:00 as MS-DOS date and time.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint64_t kMiB = 1024 * 1024;

// splitmix64: fast, and the same bundle on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each result depends only on the seed and on how many draws came before it.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
  // strictly below 1. Callers that scale it to an index rely on it never reaching 1.
  double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 53); }
  // The limit must not be zero, as the remainder would then be undefined.
  std::size_t below(std::size_t limit) { return static_cast<std::size_t>(next() % limit); }

 private:
  std::uint64_t state_;
};

enum class Content { Noise, Binary, Text };

// Already-compressed media: nothing for a compressor to find.
std::string noise(Random& random, std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t value = random.next();
    // The last draw may be used only in part: for 20 bytes the copies are 8, 8 and 4.
    std::memcpy(data.data() + i, &value, std::min<std::size_t>(8, size - i));
  }
  return data;
}

// Machine-code-like data: repeats with small changes, zero runs and noise; about 2:1.
std::string binary(Random& random, std::size_t size) {
  constexpr std::size_t kBlock = 64;
  std::string data;
  // Blocks are added whole, so the data can pass the requested size by up to 63 bytes before the
  // final resize cuts it.
  data.reserve(size + kBlock);
  while (data.size() < size) {
    const double pick = random.unit();
    // The first 4096 bytes are always noise. This gives the copying branch something to repeat and
    // keeps data.size() - kBlock above zero for below().
    if (pick < 0.3 || data.size() < 4096) {
      data += noise(random, kBlock);
    } else if (pick < 0.75) {
      // The source block may start at any byte offset, so repeats are not aligned to the 64-byte
      // blocks.
      const std::size_t from = random.below(data.size() - kBlock);
      std::string block = data.substr(from, kBlock);
      // Up to four bytes change, fewer if a position is drawn twice or the new byte equals the old
      // one.
      for (int k = 0; k < 4; ++k)
        block[random.below(kBlock)] = static_cast<char>(random.next());
      data += block;
    } else {
      std::array<char, kBlock> block{};
      // Only every eighth byte gets a value, from 0 to 15; the rest of the block stays zero.
      for (std::size_t k = 0; k < kBlock; k += 8)
        block[k] = static_cast<char>(random.below(16));
      data.append(block.data(), block.size());
    }
  }
  data.resize(size);
  return data;
}

// Script, JSON and text resources: words from a small vocabulary; about 4:1.
class TextMaker {
 public:
  // Draws the vocabulary from the shared stream, so the place where this object is built is part
  // of what determines the bundle. Words have 2 to 10 letters, and duplicates are kept.
  explicit TextMaker(Random& random) {
    for (int i = 0; i < 2048; ++i) {
      std::string word;
      const std::size_t length = 2 + random.below(9);
      for (std::size_t k = 0; k < length; ++k)
        word += static_cast<char>('a' + random.below(26));
      words_.push_back(word);
    }
  }
  std::string make(Random& random, std::size_t size) const {
    static constexpr std::array kPunctuation{" ",    " ",   " ",   ", ",      ": ",
                                             "(",    ")",   ".",   "_",       "\": \"",
                                             "\n  ", ";\n", " = ", "{\n    ", "}\n"};
    std::string data;
    data.reserve(size + 32);
    while (data.size() < size) {
      // Skewed towards the first words, as real text is.
      const double u = random.unit();
      // Cubing u favours low indexes: half of the draws have u below 0.5 and so fall in the first
      // 0.125 * 2048 = 256 words. As u is below 1, the index stays inside the vocabulary.
      data += words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
      data += kPunctuation[random.below(kPunctuation.size())];
      if (random.below(12) == 0)
        data += std::to_string(random.below(100000));
    }
    // Cuts the text at the exact size, possibly in the middle of a word.
    data.resize(size);
    return data;
  }

 private:
  std::vector<std::string> words_;
};

std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib write a raw stream without its own header and checksum, which
  // is the form a ZIP entry holds.
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // With room for the worst case, a single deflate() call with Z_FINISH can complete the stream,
  // so no output loop is needed.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Freed before the result is checked, so that the throw below does not leak the stream's state.
  // total_out remains readable in the structure afterwards.
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

std::string zstandard(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size =
      ZSTD_compress(out.data(), out.size(), data.data(), data.size(), kZstandardLevel);
  // ZSTD_compress returns either a length or an error code in the same value, so it must be tested
  // before it is used as a size.
  if (ZSTD_isError(size))
    throw std::runtime_error(ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

std::string compressed(const std::string& data, std::uint16_t method) {
  switch (method) {
    case kDeflate:
      return deflate_raw(data);
    case kZstandard:
      return zstandard(data);
    // Stored entries go in as they are.
    default:
      return data;
  }
}

using korvalis::install::put16;
using korvalis::install::put32;

// A ZIP writer for archives below 4 GiB: local headers, data, central directory, end record.
class ZipWriter {
 public:
  explicit ZipWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr)
      throw std::runtime_error("cannot write " + path);
  }
  ~ZipWriter() {
    // Still open here only if finish() did not complete, for example after an exception; the file
    // then has no usable end record.
    if (file_ != nullptr)
      std::fclose(file_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Takes data already compressed with the given method, while crc and size describe the unpacked
  // content. The local header and the directory record repeat the same values and must agree.
  void add(const std::string& name, std::uint16_t method, std::uint32_t crc, std::uint64_t size,
           const std::string& data) {
    // The lowest version able to extract the entry, as ten times its number: 6.3 for Zstandard,
    // 2.0 otherwise.
    const std::uint16_t needed = method == kZstandard ? 63 : 20;
    std::string header;
    put32(header, 0x04034b50);
    put16(header, needed);
    // No flags: the CRC and sizes are known before the header is written, so no data descriptor
    // follows the data.
    put16(header, 0);
    put16(header, method);
    put16(header, kDosTime);
    put16(header, kDosDate);
    put32(header, crc);
    put32(header, static_cast<std::uint32_t>(data.size()));
    put32(header, static_cast<std::uint32_t>(size));
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header += name;

    put32(directory_, 0x02014b50);
    put16(directory_, (3 << 8) | 63);  // made on Unix, by a 6.3 writer
    put16(directory_, needed);
    put16(directory_, 0);
    put16(directory_, method);
    put16(directory_, kDosTime);
    put16(directory_, kDosDate);
    put32(directory_, crc);
    put32(directory_, static_cast<std::uint32_t>(data.size()));
    put32(directory_, static_cast<std::uint32_t>(size));
    put16(directory_, static_cast<std::uint16_t>(name.size()));
    // Extra field length, comment length, disk number and internal attributes, all zero.
    put16(directory_, 0);
    put16(directory_, 0);
    put16(directory_, 0);
    put16(directory_, 0);
    // The upper half holds the Unix mode, a regular file with permissions 0644; it is read that
    // way because the record names Unix as its maker.
    put32(directory_, 0100644u << 16);
    // The local header's position, so this must come before write(header), which moves offset_ on.
    put32(directory_, static_cast<std::uint32_t>(offset_));
    directory_ += name;

    write(header);
    write(data);
    ++entries_;
  }

  void finish() {
    // Taken before the directory is written, because write() advances offset_.
    const std::uint64_t directory_offset = offset_;
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(entries_));
    put16(end, static_cast<std::uint16_t>(entries_));
    put32(end, static_cast<std::uint32_t>(directory_.size()));
    put32(end, static_cast<std::uint32_t>(directory_offset));
    put16(end, 0);
    write(directory_);
    write(end);
    // Buffered bytes may reach the disk only now, so a failed close means an incomplete archive.
    if (std::fclose(file_) != 0)
      throw std::runtime_error("cannot finish the archive");
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
  }

  // The archive's size if it ended now; before finish() only.
  std::uint64_t size() const { return offset_ + directory_.size() + 22; }

 private:
  void write(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      throw std::runtime_error("write failed");
    offset_ += bytes.size();
  }

  std::FILE* file_;
  // Directory records gathered by add(), one for each entry, written out by finish().
  std::string directory_;
  std::uint64_t offset_ = 0;
  std::size_t entries_ = 0;
};

struct Totals {
  // Counted by the method used in the mixed archive, also for entries the other archive holds as
  // Deflate.
  std::array<std::size_t, 3> entries{};  // stored, deflate, zstandard
  std::uint64_t unpacked = 0;
  std::uint64_t mixed_bytes = 0;
  std::uint64_t deflate_only_bytes = 0;
};

std::size_t method_slot(std::uint16_t method) {
  return method == kStored ? 0 : method == kDeflate ? 1 : 2;
}

// Both archives get every entry; the second one never holds Zstandard.
class Bundles {
 public:
  Bundles(const std::string& mixed, const std::string& deflate_only)
      : mixed_(mixed), deflate_only_(deflate_only) {}

  void add(const std::string& name, Content content, std::size_t size, std::uint16_t method,
           Random& random, const TextMaker& text) {
    std::string data = content == Content::Noise    ? noise(random, size)
                       : content == Content::Binary ? binary(random, size)
                                                    : text.make(random, size);
    // Gives the launcher the signature of a Windows executable. It replaces two bytes, so the size
    // stays the same, and it must happen before the CRC is taken.
    if (name == "korvalis_launcher.exe")
      data.replace(0, 2, "MZ");
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const std::string packed = compressed(data, method);
    mixed_.add(name, method, crc, data.size(), packed);
    // Only Zstandard entries are compressed a second time; for the others both archives share the
    // same packed bytes.
    if (method == kZstandard)
      deflate_only_.add(name, kDeflate, crc, data.size(), deflate_raw(data));
    else
      deflate_only_.add(name, method, crc, data.size(), packed);
    ++totals_.entries[method_slot(method)];
    totals_.unpacked += data.size();
  }

  void finish() {
    // The sizes are read first, as ZipWriter::size() holds only until its finish() has written the
    // directory.
    totals_.mixed_bytes = mixed_.size();
    totals_.deflate_only_bytes = deflate_only_.size();
    mixed_.finish();
    deflate_only_.finish();
  }

  std::uint64_t mixed_size() const { return mixed_.size(); }
  const Totals& totals() const { return totals_; }

 private:
  ZipWriter mixed_;
  ZipWriter deflate_only_;
  Totals totals_;
};

struct SmallKind {
  const char* folder;
  const char* extension;
  Content content;
  std::uint16_t method;
  // The shares add up to 1; pick_kind() would give any remainder to the last kind.
  double share;
};

// Kinds of small resource files, by share of the count.
constexpr std::array kSmallKinds{
    SmallKind{"ui/scripts", ".js", Content::Text, kDeflate, 0.25},
    SmallKind{"ui/i18n", ".json", Content::Text, kDeflate, 0.15},
    SmallKind{"ui/styles", ".css", Content::Text, kDeflate, 0.10},
    SmallKind{"ui/images", ".png", Content::Noise, kStored, 0.20},
    SmallKind{"audio", ".ogg", Content::Noise, kStored, 0.05},
    SmallKind{"mods/lua", ".lua", Content::Text, kZstandard, 0.15},
    SmallKind{"data/tables", ".dat", Content::Binary, kZstandard, 0.10},
};

// Walks the shares, taking each one off u until u falls inside one. For u = 0.45, scripts leave
// 0.20 and i18n 0.05, which is below 0.10, so styles is chosen.
const SmallKind& pick_kind(Random& random) {
  double u = random.unit();
  for (const SmallKind& kind : kSmallKinds) {
    if (u < kind.share)
      return kind;
    u -= kind.share;
  }
  // Reached only if rounding in the subtractions leaves u at or just above the last share.
  return kSmallKinds.back();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: korvalis-bench-make-bundle MIXED.zip DEFLATE_ONLY.zip [MIB]\n";
    return 2;
  }
  const std::uint64_t target = (argc == 4 ? std::stoull(argv[3]) : 256) * kMiB;
  try {
    Random random(20240601);
    const TextMaker text(random);
    Bundles bundles(argv[1], argv[2]);
    // The few large ones, scaled with the target so that small files fill about a third.
    // Sizes stay off the 128 KiB grid, as real files do: libarchive 3.6's ZIP reader fails a
    // Zstandard entry whose size is a multiple of 128 KiB ("Truncated zstd file body").
    const auto scaled = [target](std::uint64_t bytes) {
      // Multiplies before dividing to keep precision. At the default target 40 MiB becomes
      // 41943040 - 1237 = 41941803 bytes. For a target in whole MiB the scaled product is a
      // multiple of 4096, so subtracting 1237 never lands on the grid.
      return static_cast<std::size_t>(bytes * target / (256 * kMiB)) - 1237;
    };
    bundles.add("korvalis_launcher.exe", Content::Binary, scaled(40 * kMiB), kDeflate, random,
                text);
    bundles.add("resources/app/app.pak", Content::Noise, scaled(40 * kMiB), kStored, random, text);
    bundles.add("resources/media/intro.webm", Content::Noise, scaled(24 * kMiB), kStored, random,
                text);
    bundles.add("resources/data/world.bin", Content::Binary, scaled(64 * kMiB), kZstandard, random,
                text);
    bundles.add("resources/data/shaders.cache", Content::Text, scaled(24 * kMiB), kZstandard,
                random, text);
    for (const char* locale : {"en", "ru", "de", "fr"}) {
      bundles.add(std::string("resources/locales/") + locale + ".pak", Content::Text,
                  scaled(6 * kMiB), kDeflate, random, text);
    }
    // Small resources, 512 B to 64 KiB spread evenly on a log scale, until the target size.
    std::size_t index = 0;
    // mixed_size() counts the pending directory and end record too, so the finished mixed archive
    // is at least the target and passes it by no more than the last entry.
    while (bundles.mixed_size() < target) {
      const SmallKind& kind = pick_kind(random);
      // A draw of 0.5 gives 512 * sqrt(128), about 5792 bytes. The result stays below 64 KiB, so
      // it cannot meet the 128 KiB grid either.
      const auto size = static_cast<std::size_t>(512.0 * std::pow(128.0, random.unit()));
      // The rising index makes names unique and spreads them over 16 folders: index 18 as a script
      // is resources/ui/scripts/c/r18.js.
      const std::string name = std::string("resources/") + kind.folder + "/" +
                               static_cast<char>('a' + index % 16) + "/" + "r" +
                               std::to_string(index) + kind.extension;
      bundles.add(name, kind.content, size, kind.method, random, text);
      ++index;
    }
    // Must precede the output below, as the two archive sizes in the totals are zero until then.
    bundles.finish();
    const Totals& totals = bundles.totals();
    std::cout << "{\"entries\":{\"stored\":" << totals.entries[0]
              << ",\"deflate\":" << totals.entries[1] << ",\"zstandard\":" << totals.entries[2]
              << "},\"unpackedBytes\":" << totals.unpacked
              << ",\"mixedBytes\":" << totals.mixed_bytes
              << ",\"deflateOnlyBytes\":" << totals.deflate_only_bytes << "}" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "korvalis-bench-make-bundle: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
