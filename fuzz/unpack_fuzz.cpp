// Unpacking arbitrary bytes into a scratch folder: no crash, no leak, a Russian error text the
// page can show, and nothing written anywhere but the launcher and "resources" of the folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/install/install_texts.hpp"
#include "core/install/unpack/unpack.hpp"
#include "core/platform/unicode.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace install = korvalis::install;
namespace texts = korvalis::install::texts;
using korvalis::fuzz::check;

// root/cwd is the working folder, so that a relative write would show; root/outer holds the
// install folder, so that a write beside it would show.
struct Scratch {
  fs::path root;
  fs::path working;
  fs::path install;
};

Scratch make_scratch() {
  std::string pattern = (fs::temp_directory_path() / "korvalis-unpack-fuzz-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "the scratch folder can be made");
  const fs::path root(pattern);
  Scratch scratch{root, root / "cwd", root / "outer" / "install"};
  fs::create_directories(scratch.working);
  fs::create_directories(scratch.install);
  fs::current_path(scratch.working);
  return scratch;
}

const Scratch& scratch() {
  static const Scratch folders = make_scratch();
  return folders;
}

void remove_scratch() {
  std::error_code ignored;
  fs::current_path(scratch().root.parent_path(), ignored);
  fs::remove_all(scratch().root, ignored);
}

bool is_written_by_unpacking(const fs::path& relative) {
  const fs::path top = *relative.begin();
  return top == "korvalis_launcher.exe" || top == "resources";
}

void check_only_inside(const Scratch& folders) {
  for (auto it = fs::recursive_directory_iterator(folders.root); it != fs::end(it); ++it) {
    const fs::path& path = it->path();
    check(!it->is_symlink(), "no link is made");
    if (path == folders.working || path == folders.install || path == folders.install.parent_path())
      continue;
    const fs::path relative = path.lexically_relative(folders.install);
    check(!relative.empty() && *relative.begin() != "..", "nothing is written outside the folder");
    check(is_written_by_unpacking(relative), "only the launcher and resources are written");
    check(it->is_regular_file() || it->is_directory(), "only files and folders are made");
  }
}

bool has_unpacking_prefix(std::string_view error) {
  for (const std::string_view prefix :
       {texts::kArchiveError, texts::kFileCreateError, texts::kLauncherCopyError,
        texts::kFolderCreateError, texts::kResourceCopyError, texts::kNoLauncher,
        texts::kLauncherReadError, texts::kNotExecutable, texts::kSpaceShortagePrefix}) {
    if (error.starts_with(prefix))
      return true;
  }
  return false;
}

void check_error(const std::string& error) {
  check(has_unpacking_prefix(error), "every failure has its Russian text");
  check(korvalis::platform::sanitize_utf8(error) == error, "an error text is valid UTF-8");
}

void empty_install_folder(const fs::path& install) {
  for (const auto& entry : fs::directory_iterator(install))
    fs::remove_all(entry.path());
}

// The working folder changes to the scratch one: inputs and corpora named relative to the old
// one are named in full first.
void name_inputs_in_full(int argc, char** argv) {
  static std::vector<std::string> full_names(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-')
      continue;
    full_names[static_cast<std::size_t>(i)] = fs::absolute(argv[i]).string();
    argv[i] = full_names[static_cast<std::size_t>(i)].data();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  name_inputs_in_full(*argc, *argv);
  scratch();
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& folders = scratch();
  const fs::path& folder = folders.install;
  const auto unpacked = install::unpack_bundle({reinterpret_cast<const char*>(data), size}, folder);
  if (unpacked) {
    if (auto checked = install::check_unpacked_launcher(*unpacked, folder); !checked)
      check_error(checked.error());
  } else {
    check_error(unpacked.error());
  }
  check_only_inside(folders);
  empty_install_folder(folders.install);
  return 0;
}
