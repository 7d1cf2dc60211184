// C stdio under the file helpers: one leaf knows how each system opens a path.
#include "core/install/unpack/file_io.hpp"

#include <cerrno>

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
