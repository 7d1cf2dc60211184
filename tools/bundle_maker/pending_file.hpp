// Files the tool writes under a temporary name and puts in place only when all went well.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace korvalis::bundle_maker {

// A path removed, with all below it, when this goes; unless released.
class ScopedPath {
 public:
  explicit ScopedPath(std::filesystem::path path) : path_(std::move(path)) {}
  ScopedPath(ScopedPath&& other) noexcept;
  ScopedPath& operator=(ScopedPath&&) = delete;
  ~ScopedPath();

  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// A new file beside `target`, moved over it by commit().
class PendingFile {
 public:
  // Made with the usual permissions (the umask's), as the target would be: a server must read it.
  static std::expected<PendingFile, std::string> beside(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return file_.path(); }
  std::expected<void, std::string> commit();

 private:
  PendingFile(std::filesystem::path path, std::filesystem::path target)
      : file_(std::move(path)), target_(std::move(target)) {}
  ScopedPath file_;
  std::filesystem::path target_;
};

// A new folder in the system's temporary folder.
std::expected<ScopedPath, std::string> make_work_folder();

}  // namespace korvalis::bundle_maker
