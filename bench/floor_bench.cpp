// The floor for the unpacking: every file of the bundle is decoded into memory first, untimed,
// then only the writing is timed, to the same paths and on as many threads as the unpacker
// uses. No unpacker can beat this on this machine; prints one JSON line like the unpacker's.
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/cpu_time.hpp"
#include "core/install/layout.hpp"
#include "core/install/unpack/entry_path.hpp"

namespace {

using korvalis::install::EntryKind;

// Reads a ZIP bundle whole, decodes the files it would install into memory, and then times nothing
// but writing them out. decode_bundle walks the central directory, target_of picks each
// destination and decode unpacks the bytes. write_all shares the finished list among threads,
// which just read it. An error in any step becomes an exception that main turns into exit code 1.
struct DecodedFile {
  std::filesystem::path target;
  std::string bytes;
};

// Little-endian: the bytes 50 4B give 0x4B50. The casts keep bytes above 0x7F from turning
// negative, and a read past the end throws.
std::uint32_t read16(const std::string& data, std::size_t at) {
  if (at + 2 > data.size())
    throw std::runtime_error("truncated archive");
  return static_cast<std::uint8_t>(data[at]) | static_cast<std::uint8_t>(data[at + 1]) << 8;
}

// The low half comes first: 50 4B 05 06 gives 0x4B50 | 0x0605 << 16 = 0x06054B50.
std::uint32_t read32(const std::string& data, std::size_t at) {
  return read16(data, at) | read16(data, at + 2) << 16;
}

std::string inflate_raw(std::string_view packed, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate data without a zlib header, which is how ZIP stores
  // it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    throw std::runtime_error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call has to finish the stream, as the output buffer already has its full size. Any result
  // but Z_STREAM_END fails, including an entry that unpacks to more than the directory says.
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("inflate failed");
  return out;
}

// Takes the ZIP method numbers: 0 is stored, 8 deflate and 93 zstd. Others throw, which stops the
// whole run.
std::string decode(std::uint32_t method, std::string_view packed, std::size_t size) {
  switch (method) {
    case 0:
      return std::string(packed);
    case 8:
      return inflate_raw(packed, size);
    case 93: {
      std::string out(size, '\0');
      const std::size_t made =
          ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
      if (ZSTD_isError(made) || made != size)
        throw std::runtime_error("zstd failed");
      return out;
    }
    default:
      throw std::runtime_error("method " + std::to_string(method));
  }
}

// Where the unpacker puts an entry, or nothing for entries it passes over.
std::optional<std::filesystem::path> target_of(const std::string& name,
                                               const std::filesystem::path& folder) {
  const auto components = korvalis::install::entry_path(name);
  if (!components)
    return std::nullopt;
  switch (korvalis::install::entry_kind(*components)) {
    case EntryKind::Launcher:
      return folder / korvalis::install::kLauncherFileName;
    case EntryKind::Resource: {
      std::filesystem::path path = folder / korvalis::install::kResourcesFolderName;
      // Starts at 1 because the resources folder takes the place of the first component: a/b/c
      // lands in b/c below that folder.
      for (std::size_t i = 1; i < components->size(); ++i)
        path /= (*components)[i];
      return path;
    }
    case EntryKind::Other:
      break;
  }
  return std::nullopt;
}

// Every file the bundle gives, decoded, in the order of the central directory (no Zip64: the
// benchmark bundles need none).
std::vector<DecodedFile> decode_bundle(const std::string& zip,
                                       const std::filesystem::path& folder) {
  // The end record has at least 22 bytes, so the search starts there and moves back over a
  // possible archive comment. npos stands for not found; it also covers a file too short to hold
  // the record.
  std::size_t end = zip.size() < 22 ? std::string::npos : zip.size() - 22;
  while (end != std::string::npos && read32(zip, end) != 0x06054b50)
    end = end == 0 ? std::string::npos : end - 1;
  if (end == std::string::npos)
    throw std::runtime_error("no end record");
  const std::size_t count = read16(zip, end + 10);
  std::size_t at = read32(zip, end + 16);
  std::vector<DecodedFile> files;
  for (std::size_t i = 0; i < count; ++i) {
    if (read32(zip, at) != 0x02014b50)
      throw std::runtime_error("bad directory record");
    const std::uint32_t method = read16(zip, at + 10);
    const std::size_t packed_size = read32(zip, at + 20);
    const std::size_t size = read32(zip, at + 24);
    const std::size_t name_length = read16(zip, at + 28);
    const std::size_t extra_length = read16(zip, at + 30);
    const std::size_t comment_length = read16(zip, at + 32);
    const std::size_t local = read32(zip, at + 42);
    const std::string name = zip.substr(at + 46, name_length);
    // Moves to the next record before the entry can be passed over. With a 10-byte name and
    // nothing else, that is 46 + 10 = 56 bytes.
    at += 46 + name_length + extra_length + comment_length;
    if (auto target = target_of(name, folder)) {
      // The name and extra lengths are read again from the local header, since its extra field can
      // differ from the directory's. With the header at 0, a 10-byte name and 28 extra bytes, the
      // data starts at 68.
      const std::size_t data = local + 30 + read16(zip, local + 26) + read16(zip, local + 28);
      files.push_back(
          {*target, decode(method, std::string_view(zip).substr(data, packed_size), size)});
    }
  }
  return files;
}

// An existing folder is no error, so several threads can create the same parent. An existing file
// is emptied and written anew.
void write_file(const DecodedFile& file) {
  std::error_code error;
  std::filesystem::create_directories(file.target.parent_path(), error);
  const int fd = ::open(file.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (error || fd < 0)
    throw std::runtime_error("cannot create " + file.target.string());
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
  // file skips the loop and is just created.
  for (std::size_t done = 0; done < file.bytes.size();) {
    const ssize_t written = ::write(fd, file.bytes.data() + done, file.bytes.size() - done);
    if (written <= 0)
      throw std::runtime_error("cannot write " + file.target.string());
    done += static_cast<std::size_t>(written);
  }
  // Closing can report a write error that came late, so its result counts as well.
  if (::close(fd) != 0)
    throw std::runtime_error("cannot close " + file.target.string());
}

// Files are handed out in directory order, one at a time, to each writer thread.
void write_all(const std::vector<DecodedFile>& files, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::jthread> writers;
  for (unsigned t = 0; t < threads; ++t) {
    writers.emplace_back([&] {
      // An exception that left the thread would end the program. It is caught here and noted in
      // failed; this thread stops while the others go on.
      try {
        // The atomic increment gives each index to one thread. With 3 files and 4 threads, the
        // indexes from 3 on end the loops.
        for (std::size_t i = next++; i < files.size(); i = next++)
          write_file(files[i]);
      } catch (const std::exception& error) {
        std::cerr << "korvalis-bench-floor: " << error.what() << "\n";
        failed = true;
      }
    });
  }
  // Destroying the threads joins them, so failed is final below and the caller's clock includes
  // the last write.
  writers.clear();
  if (failed)
    throw std::runtime_error("writing failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvalis-bench-floor BUNDLE.zip TARGET_FOLDER\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<DecodedFile> files = decode_bundle(zip, argv[2]);
    // hardware_concurrency may return 0 when the number is unknown; the minimum of two covers that
    // too.
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    const double cpu_start = korvalis::bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    write_all(files, threads);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpu = korvalis::bench::cpu_seconds() - cpu_start;
    std::cout << "{\"seconds\":" << elapsed.count() << ",\"cpuSeconds\":" << cpu
              << ",\"files\":" << files.size() << ",\"threads\":" << threads << "}" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "korvalis-bench-floor: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
