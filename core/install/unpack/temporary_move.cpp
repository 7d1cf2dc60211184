// Moving a temporary into place, for every path that writes files into the install folder.
#include "core/install/unpack/temporary_move.hpp"

#include <array>

#include "core/install/held_file_messages.hpp"
#include "core/install/install_texts.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {

std::expected<void, std::string> move_temporary_into_place(const platform::Path& temporary,
                                                           const platform::Path& target,
                                                           const platform::HeldFileWaits& waits) {
  const auto moved = platform::replace_file_patiently(temporary, target, waits);
  if (moved)
    return {};
  const std::string description = platform::error_text(moved.error().error);
  std::string text = std::string(texts::kFileCreateError);
  if (platform::refused_for_held_file(moved)) {
    // Asked while the temporary still exists: its reader may be the one that holds things up.
    const std::array files{temporary, target};
    text += with_holder_note(description, platform::path_to_utf8(target.filename()),
                             platform::programs_holding(files));
  } else {
    text += description;
  }
  (void)platform::delete_file(temporary);
  return std::unexpected(std::move(text));
}

}  // namespace korvalis::install
