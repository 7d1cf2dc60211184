// Waiting for held files: the policy's waits, and the retries and the copy in place of a refused
// move, with operations that fail as the test says.
#include "core/platform/held_files.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "core/platform/paths.hpp"

namespace korvalis::platform {
namespace {

using namespace std::chrono_literals;
using Wait = std::optional<std::chrono::milliseconds>;

TEST(HeldFilePolicy, WaitsGrowToAboutThirteenSecondsForRefusalsThatWaitingMayMend) {
  // Retries count from one, so 0 gets no wait. The wait doubles from `first` up to 64 times its
  // value: with 50ms, retry 6 waits 50 * 32 = 1600ms, and retries 7 to 9 wait 3200ms each. Retry
  // 10 gets none, which ends the waiting.
  const struct {
    FileRefusal refusal;
    std::size_t retry;
    std::chrono::milliseconds first;
    Wait wait;
  } cases[] = {
      {FileRefusal::Sharing, 1, kFirstHeldFileWait, 50ms},
      {FileRefusal::Sharing, 2, kFirstHeldFileWait, 100ms},
      {FileRefusal::Sharing, 6, kFirstHeldFileWait, 1600ms},
      {FileRefusal::Sharing, 7, kFirstHeldFileWait, 3200ms},
      {FileRefusal::Sharing, 9, kFirstHeldFileWait, 3200ms},
      {FileRefusal::Sharing, 10, kFirstHeldFileWait, std::nullopt},
      {FileRefusal::Lock, 1, kFirstHeldFileWait, 50ms},
      {FileRefusal::AccessDenied, 9, kFirstHeldFileWait, 3200ms},
      {FileRefusal::AccessDenied, 10, kFirstHeldFileWait, std::nullopt},
      {FileRefusal::Other, 1, kFirstHeldFileWait, std::nullopt},
      {FileRefusal::Sharing, 0, kFirstHeldFileWait, std::nullopt},
      // Injected for tests: the same shape, scaled.
      {FileRefusal::Sharing, 1, 1ms, 1ms},
      {FileRefusal::Sharing, 8, 1ms, 64ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(held_file_wait(c.refusal, c.retry, c.first), c.wait)
        << static_cast<int>(c.refusal) << " retry " << c.retry;
  }
  std::chrono::milliseconds total{0};
  // The loop ends at the first empty wait. The first six waits add up to 3150ms and the three at
  // the cap to 9600ms, 12750ms in all.
  for (std::size_t retry = 1; const auto wait = held_file_wait(FileRefusal::Sharing, retry);
       ++retry)
    total += *wait;
  EXPECT_EQ(total, 12750ms);
}

// A file in use would refuse the copy's writing as well, while a denied move may still leave the
// target writable.
TEST(HeldFilePolicy, OnlyADeniedMoveIsCopiedInstead) {
  EXPECT_TRUE(copies_after_refused_move(FileRefusal::AccessDenied));
  for (const FileRefusal refusal : {FileRefusal::Sharing, FileRefusal::Lock, FileRefusal::Other})
    EXPECT_FALSE(copies_after_refused_move(refusal)) << static_cast<int>(refusal);
}

// Errors as each system gives them for a held, a denied and a missing file.
#ifdef _WIN32
const std::error_code kHeld{32, std::system_category()};    // ERROR_SHARING_VIOLATION
const std::error_code kDenied{5, std::system_category()};   // ERROR_ACCESS_DENIED
const std::error_code kMissing{2, std::system_category()};  // ERROR_FILE_NOT_FOUND
#else
// Error numbers differ between the systems, so the tests below use these three names and run
// unchanged on both: one error for each way the retries can go.
const std::error_code kHeld = std::make_error_code(std::errc::device_or_resource_busy);
const std::error_code kDenied = std::make_error_code(std::errc::permission_denied);
const std::error_code kMissing = std::make_error_code(std::errc::no_such_file_or_directory);
#endif

const Path kFrom = path_from_utf8("from.tmp");
const Path kTo = path_from_utf8("to.exe");

// Names the move's target unless told otherwise, as that is the file the retry tests expect in
// their notices.
FileOutcome failure(const std::error_code& error, const Path& file = kTo) {
  return std::unexpected(FileFailure{file, error});
}

// An operation that answers from a script, one outcome per call, the last one repeated; an
// empty error is a success, and so is an empty script.
struct ScriptedOperation {
  // The last entry is never popped, so {kHeld} means held for ever, while {kHeld, {}} means held
  // once and then free.
  std::deque<std::error_code> script;
  int calls = 0;
  std::expected<void, std::error_code> operator()() {
    ++calls;
    if (script.empty())
      return {};
    // Copied out first, since pop_front destroys the element.
    const std::error_code error = script.front();
    if (script.size() > 1)
      script.pop_front();
    if (!error)
      return {};
    return std::unexpected(error);
  }
};

// Holds the path as UTF-8 text so that expected notices can be written as plain literals, and
// compares by value so that whole lists can be checked at once.
struct RecordedNotice {
  HeldFileNotice::Kind kind;
  std::string file;
  std::size_t retry;
  bool operator==(const RecordedNotice&) const = default;
};

// The callback keeps a reference to `notices`, which must outlive the returned waits. The 1ms
// start keeps even a case that uses up all its retries near 255ms.
HeldFileWaits recording_waits(std::vector<RecordedNotice>& notices) {
  return {1ms, [&notices](const HeldFileNotice& notice) {
            notices.push_back({notice.kind, path_to_utf8(notice.file), notice.retry});
          }};
}

// The notices of a file that stays held: one Waiting per retry, numbered from 1, and none for zero
// retries.
std::vector<RecordedNotice> waits_for(const std::string& file, std::size_t retries) {
  std::vector<RecordedNotice> notices;
  for (std::size_t retry = 1; retry <= retries; ++retry)
    notices.push_back({HeldFileNotice::Kind::Waiting, file, retry});
  return notices;
}

TEST(RetryWhileHeld, RetriesHeldFilesUntilFreeAndNothingElse) {
  std::vector<RecordedNotice> freed_after_two = waits_for("to.exe", 2);
  freed_after_two.push_back({HeldFileNotice::Kind::Freed, "to.exe", 2});
  // Freed repeats the number of the last retry. It is also expected when that retry fails for
  // another reason: with held, then missing, the file is no longer held although the operation did
  // not succeed.
  std::vector<RecordedNotice> freed_after_one = waits_for("to.exe", 1);
  freed_after_one.push_back({HeldFileNotice::Kind::Freed, "to.exe", 1});
  // An empty error inside a script is a success. Ten calls are the first try and nine retries,
  // hence nine Waiting notices and no Freed when the file stays held.
  const struct {
    const char* label;
    std::deque<std::error_code> script;
    int calls;
    bool succeeds;
    std::vector<RecordedNotice> notices;
  } cases[] = {
      {"free at once", {}, 1, true, {}},
      {"held twice, then free", {kHeld, kHeld, {}}, 3, true, freed_after_two},
      {"missing: no wait", {kMissing}, 1, false, {}},
      {"held, then missing", {kHeld, kMissing}, 2, false, freed_after_one},
      {"held to the end: ten tries", {kHeld}, 10, false, waits_for("to.exe", 9)},
  };
  for (const auto& c : cases) {
    // Works on a copy of the script, because the calls use it up and the table is const.
    ScriptedOperation operation{c.script};
    std::vector<RecordedNotice> notices;
    const FileOutcome outcome = retry_while_held(
        [&]() -> FileOutcome {
          // The script gives only an error code; the file that the notices name is added here.
          if (auto done = operation(); !done)
            return failure(done.error());
          return {};
        },
        recording_waits(notices));
    EXPECT_EQ(outcome.has_value(), c.succeeds) << c.label;
    EXPECT_EQ(operation.calls, c.calls) << c.label;
    EXPECT_EQ(notices, c.notices) << c.label;
  }
}

TEST(ReplaceFilePatiently, ADeniedMoveCopiesTheDataAndAnyOtherRefusalStays) {
  // `copies` and `source_removed` tell the two ways to succeed apart: a move takes the source with
  // it, so nothing is left to remove, while a copy leaves the source behind and it has to be
  // removed afterwards. When the copy fails, the source must stay, as it is still the only good
  // data.
  const struct {
    const char* label;
    std::deque<std::error_code> move;
    std::deque<std::error_code> copy;
    bool succeeds;
    int copies;
    bool source_removed;
  } cases[] = {
      {"moved after a wait", {kDenied, {}}, {}, true, 0, false},
      {"denied to the end: copied", {kDenied}, {}, true, 1, true},
      {"held to the end: not copied", {kHeld}, {}, false, 0, false},
      {"denied, and the copy fails", {kDenied}, {kHeld}, false, 1, false},
  };
  for (const auto& c : cases) {
    ScriptedOperation move{c.move};
    ScriptedOperation copy{c.copy};
    bool source_removed = false;
    const FileMoveOperations operations{[&](const Path&, const Path&) { return move(); },
                                        [&](const Path&, const Path&) { return copy(); },
                                        [&](const Path& path) { source_removed = path == kFrom; }};
    const FileOutcome outcome = replace_file_patiently(kFrom, kTo, {1ms, {}}, operations);
    EXPECT_EQ(outcome.has_value(), c.succeeds) << c.label;
    // back() is the error of the last try, as scripts repeat their end; each failing case has a
    // move script that is not empty. In the last case kDenied is expected, not the copy's kHeld.
    if (!outcome) {
      // The move's own refusal, even where the copy failed otherwise.
      EXPECT_EQ(outcome.error().error, c.move.back()) << c.label;
      EXPECT_EQ(path_to_utf8(outcome.error().file), "to.exe") << c.label;
    }
    // The copy runs once even when its own error is one worth waiting for.
    EXPECT_EQ(copy.calls, c.copies) << c.label;
    EXPECT_EQ(source_removed, c.source_removed) << c.label;
  }
}

TEST(FirstFailure, KeepsTheFirstFailureThatWaitingMayMend) {
  const Path first = path_from_utf8("first");
  const Path second = path_from_utf8("second");
  const Path third = path_from_utf8("third");
  // Adding only successes leaves the result a success.
  FirstFailure none;
  none.add({});
  EXPECT_TRUE(none.result());

  // The missing file is kept at first, then gives way to the held one, which waiting may mend. The
  // denied file may mend too but comes later, and the last missing one cannot displace it, so
  // "second" stays.
  FirstFailure failures;
  failures.add({});
  failures.add(failure(kMissing, first));
  failures.add(failure(kHeld, second));
  failures.add(failure(kDenied, third));
  failures.add(failure(kMissing, third));
  ASSERT_FALSE(failures.result());
  EXPECT_EQ(path_to_utf8(failures.result().error().file), "second");

  // With no failure that waiting may mend, the earliest one is reported.
  FirstFailure lasting;
  lasting.add(failure(kMissing, first));
  lasting.add(failure(kMissing, second));
  EXPECT_EQ(path_to_utf8(lasting.result().error().file), "first");
}

}  // namespace
}  // namespace korvalis::platform
