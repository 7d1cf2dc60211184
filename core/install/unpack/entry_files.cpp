// The decoding threads: as many as there are cores, at least two, each with its own decoder.
#include "core/install/unpack/entry_files.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/install/install_texts.hpp"
#include "core/install/unpack/entry_decoder.hpp"
#include "core/install/unpack/file_io.hpp"
#include "core/install/unpack/temporary_move.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

// Decodes entries into temporary files and moves them over their targets. `write_temporaries`
// shares a list out among threads through one counter; each thread runs `write_temporary`, which
// decodes through a `FileSink` and deletes the temporary after a failure. The sink hands bytes to
// the optional observer only once the file has taken them, and an error from either comes back as
// a sink failure, not as damaged data. Moving is a separate step, `place_entry_file`, for a
// temporary that was written successfully.
class FileSink : public ByteSink {
 public:
  FileSink(OutputFile& file, ByteSink* observer) : file_(file), observer_(observer) {}
  std::expected<void, std::string> write(std::span<const char> bytes) override {
    if (auto written = file_.write(bytes); !written)
      return std::unexpected(platform::error_text(written.error()));
    if (observer_ != nullptr)
      return observer_->write(bytes);
    return {};
  }

 private:
  OutputFile& file_;
  ByteSink* observer_;
};

EntryFileFailure failure(std::string_view prefix, const std::string& description,
                         bool damaged_data = false) {
  return {damaged_data, std::string(prefix) + description};
}

// The file is closed when this returns, whatever happened.
std::optional<EntryFileFailure> decode_into(const EntryFile& file, EntryData& data,
                                            EntryDecoder& decoder, ByteSink* observer) {
  auto output = OutputFile::create(file.temporary);
  if (!output)
    return failure(texts::kFileCreateError, platform::error_text(output.error()));
  FileSink sink(*output, observer);
  if (auto decoded = decoder.decode(*file.entry, data, sink); !decoded)
    return failure(file.copy_error, decoded.error().description,
                   decoded.error().source == DecodeError::Source::Data);
  // A power cut after the rename must not find the launcher empty.
  if (file.durable) {
    if (auto flushed = output->flush_to_disk(); !flushed)
      return failure(file.copy_error, platform::error_text(flushed.error()));
  }
  if (auto closed = output->close(); !closed)
    return failure(file.copy_error, platform::error_text(closed.error()));
  return std::nullopt;
}

// A failed exchange reloads `current`, so the loop compares again with what another thread stored.
// If files 7 and 4 fail at the same time, the value ends at 4 in either order.
void lower_to(std::atomic<std::size_t>& value, std::size_t candidate) {
  std::size_t current = value.load();
  while (candidate < current && !value.compare_exchange_weak(current, candidate)) {
  }
}

std::size_t thread_count(std::size_t file_count) {
  // `hardware_concurrency` may answer 0 when the count is unknown, which the maximum turns into 2.
  // With 8 cores and 3 files, 3 threads start; with no files, none do.
  const std::size_t cores = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  return std::min(cores, file_count);
}

}  // namespace

std::optional<EntryFileFailure> write_temporary(const EntryFile& file, EntryData& data,
                                                EntryDecoder& decoder, ByteSink* observer) {
  auto failed = decode_into(file, data, decoder, observer);
  // `decode_into` has returned by now, so its `OutputFile` is gone before the deletion.
  if (failed)
    platform::delete_file(file.temporary);
  return failed;
}

std::expected<void, std::string> place_entry_file(const EntryFile& file,
                                                  const platform::HeldFileWaits& waits) {
  return move_temporary_into_place(file.temporary, file.target, waits);
}

std::vector<std::optional<std::string>> write_temporaries(std::span<const EntryFile> files) {
  std::vector<std::optional<std::string>> errors(files.size());
  std::atomic<std::size_t> next = 0;
  // Files after the first failure so far are not worth writing.
  std::atomic<std::size_t> first_failure = files.size();
  const auto work = [&] {
    EntryDecoder decoder;
    // `next++` gives each index to one thread, so no two threads write the same element of
    // `errors`. Files before the lowest failure are never skipped, so the first error in the list
    // does not depend on timing.
    for (std::size_t index = next++; index < files.size(); index = next++) {
      if (index > first_failure.load())
        continue;
      // An exception that left a thread's function would end the whole program; here it becomes
      // this file's error.
      try {
        DataInMemory data(files[index].data);
        if (auto failed = write_temporary(files[index], data, decoder))
          errors[index] = std::move(failed->text);
      } catch (const std::exception& failure) {
        errors[index] = std::string(files[index].copy_error) + failure.what();
      }
      if (errors[index])
        lower_to(first_failure, index);
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < thread_count(files.size()); ++i)
    threads.emplace_back(work);
  return errors;
}

}  // namespace korvalis::install
