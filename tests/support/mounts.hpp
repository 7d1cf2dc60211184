// Mounts that give a test what the machine rarely does on its own: a file held so that a rename
// over it or its deletion is refused (EBUSY, as a held file is refused on Windows), and a small
// volume. Both need root; where mounting is refused the reason is the error, to skip with.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace korvalis::testing {

// The existing file `target` held by a file bind-mounted over it, until released.
class HeldFile {
 public:
  static std::expected<std::unique_ptr<HeldFile>, std::string> hold(
      const std::filesystem::path& target);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  void release();

 private:
  HeldFile(std::filesystem::path target, std::filesystem::path source)
      : target_(std::move(target)), source_(std::move(source)) {}
  std::filesystem::path target_;
  std::filesystem::path source_;
  bool held_ = true;
};

// A tmpfs of `bytes` mounted on the existing, empty `folder` for the object's lifetime.
class SmallVolume {
 public:
  static std::expected<std::unique_ptr<SmallVolume>, std::string> mount(
      const std::filesystem::path& folder, std::uint64_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

 private:
  explicit SmallVolume(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace korvalis::testing
