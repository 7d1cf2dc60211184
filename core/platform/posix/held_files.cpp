// Held files on POSIX: an open file never refuses a rename or a deletion here, so only a mount
// point or a running program's image is "busy", and nothing can be named as its holder.
#include <cerrno>

#include "core/platform/held_files.hpp"

namespace korvalis::platform {

FileRefusal refusal_of(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category())
    return FileRefusal::Other;
  switch (error.value()) {
    case EBUSY:
    case ETXTBSY:
      return FileRefusal::Sharing;
    case EACCES:
      return FileRefusal::AccessDenied;
    default:
      return FileRefusal::Other;
  }
}

std::vector<std::string> programs_holding(std::span<const Path>) {
  return {};
}

}  // namespace korvalis::platform
