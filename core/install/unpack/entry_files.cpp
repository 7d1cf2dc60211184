// The decoding threads: as many as there are cores, at least two, each with its own decoder.
#include "core/install/unpack/entry_files.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/install/install_texts.hpp"
#include "core/install/unpack/entry_decoder.hpp"
#include "core/install/unpack/file_io.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  std::expected<void, std::string> write(std::span<const char> bytes) override {
    if (auto written = file_.write(bytes); !written)
      return std::unexpected(platform::error_text(written.error()));
    return {};
  }

 private:
  OutputFile& file_;
};

// The file is closed when this returns, whatever happened.
std::optional<std::string> decode_into(const EntryFile& file, const platform::Path& path,
                                       EntryDecoder& decoder) {
  auto output = OutputFile::create(path);
  if (!output)
    return std::string(texts::kFileCreateError) + platform::error_text(output.error());
  FileSink sink(*output);
  if (auto decoded = decoder.decode(*file.entry, file.data, sink); !decoded)
    return std::string(file.copy_error) + decoded.error().description;
  // A power cut after the rename must not find the launcher empty.
  if (file.durable) {
    if (auto flushed = output->flush_to_disk(); !flushed)
      return std::string(file.copy_error) + platform::error_text(flushed.error());
  }
  if (auto closed = output->close(); !closed)
    return std::string(file.copy_error) + platform::error_text(closed.error());
  return std::nullopt;
}

std::optional<std::string> write_temporary(const EntryFile& file, EntryDecoder& decoder) {
  auto error = decode_into(file, file.temporary, decoder);
  if (error)
    platform::delete_file(file.temporary);
  return error;
}

void lower_to(std::atomic<std::size_t>& value, std::size_t candidate) {
  std::size_t current = value.load();
  while (candidate < current && !value.compare_exchange_weak(current, candidate)) {
  }
}

std::size_t thread_count(std::size_t file_count) {
  const std::size_t cores = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  return std::min(cores, file_count);
}

}  // namespace

std::vector<std::optional<std::string>> write_temporaries(std::span<const EntryFile> files) {
  std::vector<std::optional<std::string>> errors(files.size());
  std::atomic<std::size_t> next = 0;
  // Files after the first failure so far are not worth writing.
  std::atomic<std::size_t> first_failure = files.size();
  const auto work = [&] {
    EntryDecoder decoder;
    for (std::size_t index = next++; index < files.size(); index = next++) {
      if (index > first_failure.load())
        continue;
      try {
        errors[index] = write_temporary(files[index], decoder);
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
