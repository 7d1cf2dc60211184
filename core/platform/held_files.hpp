// Operations on files that another program may hold for a moment, retried while it does: the
// system's refusal read as a held file or not, the retries with the policy's waits, and the
// programs that hold a file, for the text when the waits run out.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/held_file_policy.hpp"
#include "core/platform/path.hpp"

namespace korvalis::platform {

// A file operation's failure: the entry that refused, and the system's error.
struct FileFailure {
  Path file;
  std::error_code error;
};

using FileOutcome = std::expected<void, FileFailure>;

// What the system's error says of the file. Windows: ERROR_SHARING_VIOLATION,
// ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED; POSIX, where an open file never stops a rename or a
// deletion: EBUSY and ETXTBSY (a mount point, a running program's image), EACCES.
FileRefusal refusal_of(const std::error_code& error);

// Whether waiting may let `outcome` succeed.
bool refused_for_held_file(const FileOutcome& outcome);

// Of several operations' outcomes, the one to act on: the first failure that waiting may mend,
// else the first failure, else success.
class FirstFailure {
 public:
  void add(FileOutcome outcome);
  FileOutcome result() const { return kept_; }

 private:
  FileOutcome kept_;
};

// Told of each wait for a held file before it begins, and once no file holds the operation up
// any more after waits (it succeeded, or failed otherwise).
struct HeldFileNotice {
  enum class Kind { Waiting, Freed };
  Kind kind;
  const Path& file;
  std::error_code refusal;         // Waiting: what the last try was refused with
  std::chrono::milliseconds wait;  // Waiting: how long it waits now
  std::size_t retry;               // Waiting: the retry that follows, 1 for the first
};
using HeldFileReporter = std::function<void(const HeldFileNotice&)>;

// How patient an operation is, and who hears of its waits (may be empty).
struct HeldFileWaits {
  std::chrono::milliseconds first_wait = kFirstHeldFileWait;
  HeldFileReporter report;
};

// Runs `attempt` until it succeeds, fails for a reason waiting cannot change, or the policy's
// waits run out; gives its last outcome.
FileOutcome retry_while_held(const std::function<FileOutcome()>& attempt,
                             const HeldFileWaits& waits);

// The single-file operations that a patient move is made of; tests put failing ones in.
struct FileMoveOperations {
  std::function<std::expected<void, std::error_code>(const Path&, const Path&)> replace;
  std::function<std::expected<void, std::error_code>(const Path&, const Path&)> copy;
  std::function<void(const Path&)> remove;
};
FileMoveOperations system_file_moves();

// Puts the file `from` in the place of `to` as replace_file does, retried while either is held.
// A move still denied after the waits copies the data over `to` and deletes `from` instead; its
// failure is then the move's. `from` stays where the move fails.
FileOutcome replace_file_patiently(const Path& from, const Path& to, const HeldFileWaits& waits,
                                   const FileMoveOperations& operations = system_file_moves());

// Copies `from` over `to` as copy_file_over does, retried while either is held.
FileOutcome copy_file_patiently(const Path& from, const Path& to, const HeldFileWaits& waits);

// The programs that hold any of `files` open, by the names the system gives them (the Restart
// Manager on Windows); empty where the system cannot tell, and always on POSIX.
std::vector<std::string> programs_holding(std::span<const Path> files);

}  // namespace korvalis::platform
