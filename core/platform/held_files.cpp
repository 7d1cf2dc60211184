// The retries for held files, the same on every system; only what an error means and who holds
// a file are the system's.
#include "core/platform/held_files.hpp"

#include <thread>

#include "core/platform/file_deletion.hpp"
#include "core/platform/file_system.hpp"

namespace korvalis::platform {
namespace {

FileOutcome as_outcome(std::expected<void, std::error_code> result, const Path& file) {
  if (!result)
    return std::unexpected(FileFailure{file, result.error()});
  return {};
}

}  // namespace

bool refused_for_held_file(const FileOutcome& outcome) {
  return !outcome && refusal_of(outcome.error().error) != FileRefusal::Other;
}

void FirstFailure::add(FileOutcome outcome) {
  if (outcome)
    return;
  // Nothing kept yet, or a held file's failure after one that waiting cannot mend.
  if (kept_ || (!refused_for_held_file(kept_) && refused_for_held_file(outcome)))
    kept_ = std::move(outcome);
}

FileOutcome retry_while_held(const std::function<FileOutcome()>& attempt,
                             const HeldFileWaits& waits) {
  FileOutcome outcome = attempt();
  std::size_t retry = 1;
  for (; !outcome; ++retry) {
    const auto wait = held_file_wait(refusal_of(outcome.error().error), retry, waits.first_wait);
    if (!wait)
      return outcome;
    if (waits.report) {
      waits.report({HeldFileNotice::Kind::Waiting, outcome.error().file, outcome.error().error,
                    *wait, retry});
    }
    std::this_thread::sleep_for(*wait);
    const Path waited_for = outcome.error().file;
    outcome = attempt();
    if (waits.report && !refused_for_held_file(outcome))
      waits.report({HeldFileNotice::Kind::Freed, waited_for, {}, {}, retry});
  }
  return outcome;
}

FileMoveOperations system_file_moves() {
  return {replace_file, copy_file_over, [](const Path& path) { (void)delete_file(path); }};
}

FileOutcome replace_file_patiently(const Path& from, const Path& to, const HeldFileWaits& waits,
                                   const FileMoveOperations& operations) {
  const FileOutcome moved =
      retry_while_held([&] { return as_outcome(operations.replace(from, to), to); }, waits);
  if (moved || !copies_after_refused_move(refusal_of(moved.error().error)))
    return moved;
  if (!operations.copy(from, to))
    return moved;
  operations.remove(from);
  return {};
}

FileOutcome copy_file_patiently(const Path& from, const Path& to, const HeldFileWaits& waits) {
  return retry_while_held([&] { return as_outcome(copy_file_over(from, to), to); }, waits);
}

}  // namespace korvalis::platform
