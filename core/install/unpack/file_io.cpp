// C stdio under the file helpers: one leaf knows how each system opens a path.
#include "core/install/unpack/file_io.hpp"

#include <cerrno>
#include <vector>

#include "core/platform/long_path.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvalis::install {
namespace {

std::error_code last_error() {
  // Not every stdio failure sets errno.
  return errno != 0 ? std::error_code(errno, std::generic_category())
                    : std::make_error_code(std::errc::io_error);
}

std::FILE* open_file(const platform::Path& path, bool for_writing) {
#ifdef _WIN32
  return _wfopen(platform::file_system_path(path).c_str(), for_writing ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), for_writing ? "wbe" : "rbe");
#endif
}

// The file's length, from its end; the file's position is at its start again afterwards.
std::optional<std::uint64_t> file_length(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0)
    return std::nullopt;
  const auto length = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0)
    return std::nullopt;
  const auto length = ftello(file);
#endif
  if (length < 0)
    return std::nullopt;
  std::rewind(file);
  return static_cast<std::uint64_t>(length);
}

int sync_to_disk(std::FILE* file) {
#ifdef _WIN32
  return _commit(_fileno(file));
#else
  return fsync(fileno(file));
#endif
}

}  // namespace

std::expected<OutputFile, std::error_code> OutputFile::create(const platform::Path& path) {
  errno = 0;
  std::FILE* file = open_file(path, true);
  if (file == nullptr)
    return std::unexpected(last_error());
  return OutputFile(file);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : file_(other.file_) {
  other.file_ = nullptr;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr)
    std::fclose(file_);
}

std::expected<void, std::error_code> OutputFile::write(std::span<const char> bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> OutputFile::flush_to_disk() {
  errno = 0;
  if (std::fflush(file_) != 0 || sync_to_disk(file_) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> OutputFile::close() {
  errno = 0;
  const int result = std::fclose(file_);
  file_ = nullptr;
  if (result != 0)
    return std::unexpected(last_error());
  return {};
}

std::optional<platform::Sha256Digest> file_sha256_if_size(const platform::Path& path,
                                                          std::uint64_t size) {
  constexpr std::size_t kBlock = 1 << 20;
  std::FILE* file = open_file(path, false);
  if (file == nullptr)
    return std::nullopt;
  std::optional<platform::Sha256Digest> digest;
  auto hash = platform::Sha256::start();
  if (hash && file_length(file) == size) {
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t read_in_all = 0;
    bool hashed = true;
    while (hashed) {
      const std::size_t read = std::fread(block.data(), 1, block.size(), file);
      read_in_all += read;
      hashed = hash->update({block.data(), read}).has_value();
      if (read < block.size())
        break;
    }
    const auto done = hash->digest();
    if (hashed && std::ferror(file) == 0 && read_in_all == size && done)
      digest = *done;
  }
  std::fclose(file);
  return digest;
}

std::expected<std::string, std::error_code> read_file_start(const platform::Path& path,
                                                            std::size_t length) {
  errno = 0;
  std::FILE* file = open_file(path, false);
  if (file == nullptr)
    return std::unexpected(last_error());
  std::string start(length, '\0');
  const std::size_t read = std::fread(start.data(), 1, length, file);
  const bool failed = std::ferror(file) != 0;
  const std::error_code error = last_error();
  std::fclose(file);
  if (failed)
    return std::unexpected(error);
  start.resize(read);
  return start;
}

}  // namespace korvalis::install
