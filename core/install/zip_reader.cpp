// libarchive's seekable ZIP reader, with the stored names checked against the local headers.
#include "core/install/zip_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "core/platform/unicode.hpp"

#ifndef _WIN32
#include <locale.h>
#endif

namespace korvalis::install {

// libarchive converts names through the thread's locale; UTF-8 keeps every name intact whatever
// locale the process runs in. The reader's calls switch only their own thread, only meanwhile.
class NameLocale {
 public:
#ifdef _WIN32
  NameLocale() = default;
#else
  NameLocale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~NameLocale() {
    if (locale_ != static_cast<locale_t>(0))
      freelocale(locale_);
  }
  locale_t get() const {
    return locale_;
  }

 private:
  locale_t locale_;
#endif
  NameLocale(const NameLocale&) = delete;
  NameLocale& operator=(const NameLocale&) = delete;
};

namespace {

constexpr std::size_t kCopyBufferSize = 64 * 1024;

// Switches this thread to `locale` for as long as it lives.
class LocaleScope {
 public:
#ifdef _WIN32
  explicit LocaleScope(const NameLocale&) {}  // names are read as UTF-16 here
#else
  explicit LocaleScope(const NameLocale& locale)
      : previous_(locale.get() != static_cast<locale_t>(0) ? uselocale(locale.get())
                                                           : static_cast<locale_t>(0)) {}
  ~LocaleScope() {
    if (previous_ != static_cast<locale_t>(0))
      uselocale(previous_);
  }

 private:
  locale_t previous_;
#endif
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
};

std::optional<std::string> decoded_name(archive_entry* entry) {
#ifdef _WIN32
  const wchar_t* wide = archive_entry_pathname_w(entry);
  if (wide == nullptr)
    return std::nullopt;
  const std::wstring_view view(wide);
  return platform::utf16_to_utf8(std::u16string(view.begin(), view.end()));
#else
  if (const char* utf8 = archive_entry_pathname_utf8(entry))
    return std::string(utf8);
  if (const char* raw = archive_entry_pathname(entry))
    return platform::sanitize_utf8(raw);
  return std::nullopt;
#endif
}

std::string with_forward_slashes(std::string name) {
  std::ranges::replace(name, '\\', '/');
  return name;
}

// The reader cuts a stored name at its first NUL. When the local header at the same position
// holds the rest, the whole stored name is given back so that the entry is recognised.
std::string restore_cut_name(const std::string& name, const std::optional<ZipDirectory>& directory,
                             std::size_t index) {
  if (!directory || index >= directory->local_names.size())
    return name;
  const std::string& stored = directory->local_names[index];
  const std::size_t nul = stored.find('\0');
  if (nul == std::string::npos)
    return name;
  if (with_forward_slashes(stored.substr(0, nul)) != with_forward_slashes(name))
    return name;
  return stored;
}

std::string error_text(archive* reader, const char* fallback) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : fallback;
}

}  // namespace

ZipReader::ZipReader() : name_locale_(std::make_unique<NameLocale>()) {}

ZipReader::~ZipReader() {
  if (archive_ != nullptr)
    archive_read_free(archive_);
}

std::expected<void, std::string> ZipReader::open(std::span<const char> bytes) {
  directory_ = scan_zip_directory(bytes);
  archive_ = archive_read_new();
  if (archive_ == nullptr)
    return std::unexpected(std::string("out of memory"));
  archive_read_support_format_zip_seekable(archive_);
#ifdef _WIN32
  // Without a locale to lean on, names that do not declare UTF-8 would be read in the OEM code
  // page; they are read as UTF-8 here, as on POSIX.
  archive_read_set_format_option(archive_, "zip", "hdrcharset", "UTF-8");
#endif
  const LocaleScope names_in_utf8(*name_locale_);
  if (archive_read_open_memory(archive_, bytes.data(), bytes.size()) == ARCHIVE_OK)
    return {};
  // The reader refuses an archive without entries, which is still a well-formed archive.
  if (directory_ && directory_->entry_count == 0) {
    archive_read_free(archive_);
    archive_ = nullptr;
    return {};
  }
  return std::unexpected(error_text(archive_, "unreadable archive"));
}

std::expected<std::optional<ZipEntry>, std::string> ZipReader::next() {
  if (archive_ == nullptr)
    return std::nullopt;
  const LocaleScope names_in_utf8(*name_locale_);
  archive_entry* entry = nullptr;
  const int result = archive_read_next_header(archive_, &entry);
  if (result == ARCHIVE_EOF)
    return std::nullopt;
  // A warning only says that a name could not be converted; the entry is still there.
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
    return std::unexpected(error_text(archive_, "damaged archive"));
  const std::size_t index = index_++;
  if (archive_entry_is_encrypted(entry)) {
    char probe = 0;
    archive_read_data(archive_, &probe, 1);  // for the reader's own words
    return std::unexpected(error_text(archive_, "encrypted entry"));
  }
  ZipEntry zip_entry;
  if (auto name = decoded_name(entry))
    zip_entry.name = restore_cut_name(*name, directory_, index);
  return zip_entry;
}

std::expected<void, std::string> ZipReader::copy_data(OutputFile& file) {
  buffer_.resize(kCopyBufferSize);
  while (true) {
    const la_ssize_t read = archive_read_data(archive_, buffer_.data(), buffer_.size());
    if (read == 0)
      return {};
    if (read < 0)
      return std::unexpected(error_text(archive_, "damaged entry data"));
    auto written =
        file.write(std::span<const char>(buffer_.data(), static_cast<std::size_t>(read)));
    if (!written)
      return std::unexpected(written.error().message());
  }
}

}  // namespace korvalis::install
