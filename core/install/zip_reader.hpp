// The ZIP archive reader over the downloaded bundle: entries one by one, data straight to files.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/install/file_io.hpp"
#include "core/install/zip_directory.hpp"

struct archive;

namespace korvalis::install {

struct ZipEntry {
  std::optional<std::string> name;  // as stored, NUL bytes included; none if it cannot be read
};

class NameLocale;

// Reads an archive held in memory; the bytes must outlive the reader. Errors are the reader's
// own descriptions.
class ZipReader {
 public:
  ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  std::expected<void, std::string> open(std::span<const char> bytes);
  // The next entry, or nothing after the last one. An entry that cannot be opened for reading
  // (an encrypted one: no password is ever given) is an error.
  std::expected<std::optional<ZipEntry>, std::string> next();
  // Decompresses the current entry into `file`, checking its CRC-32 on the way.
  std::expected<void, std::string> copy_data(OutputFile& file);

 private:
  archive* archive_ = nullptr;
  std::optional<ZipDirectory> directory_;
  std::size_t index_ = 0;
  std::vector<char> buffer_;
  std::unique_ptr<NameLocale> name_locale_;  // loaded once: loading it per entry is costly
};

}  // namespace korvalis::install
