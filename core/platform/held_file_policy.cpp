// The waits for a held file: growing, so that a short scan costs little and a long one is
// outlasted.
#include "core/platform/held_file_policy.hpp"

namespace korvalis::platform {
namespace {

constexpr std::size_t kRetries = 9;
constexpr int kLongestFactor = 64;

}  // namespace

std::optional<std::chrono::milliseconds> held_file_wait(FileRefusal refusal, std::size_t retry,
                                                        std::chrono::milliseconds first_wait) {
  if (refusal == FileRefusal::Other || retry == 0 || retry > kRetries)
    return std::nullopt;
  int factor = 1;
  for (std::size_t i = 1; i < retry && factor < kLongestFactor; ++i)
    factor *= 2;
  return first_wait * factor;
}

bool copies_after_refused_move(FileRefusal refusal) {
  return refusal == FileRefusal::AccessDenied;
}

}  // namespace korvalis::platform
