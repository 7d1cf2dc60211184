// One worker decodes the entries in the order their bytes come, fed through a bounded queue,
// so the connection waits when the disk is slower and no entry is ever held whole.
#include "core/install/unpack/entry_stream.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/install/install_texts.hpp"
#include "core/install/unpack/entry_files.hpp"
#include "core/install/unpack/unpack_temporaries.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

// Cuts entries out of a stream of archive bytes and writes them to their targets while the bytes
// still arrive. The feeding side follows each entry through gap, header and data and queues a
// Begin, its Data pieces and an End. The worker decodes them into a temporary, hashes the output,
// and moves the file into place if the hash matches. Both sides share the queue and, under a
// mutex, the outcome and the stop flag. Entries must be in the order of their header offsets, and
// `finish` must come after the last `feed`.
constexpr std::size_t kBytesInFlight = 4 << 20;

struct Item {
  enum class Kind { Begin, Data, End, Close } kind;
  std::size_t index = 0;
  std::vector<char> bytes = {};
};

// Bounded by bytes: the producer waits while the worker is behind.
class Queue {
 public:
  void push(Item item) {
    std::unique_lock lock(mutex_);
    // A piece larger than the limit is let in once the queue is empty; without the `held_ == 0`
    // case a 6 MiB piece would wait for ever against the 4 MiB limit.
    changed_.wait(lock, [&] { return held_ == 0 || held_ + item.bytes.size() <= kBytesInFlight; });
    held_ += item.bytes.size();
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  Item pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    // The popped piece no longer counts, so the one being decoded comes on top of the limit.
    held_ -= item.bytes.size();
    changed_.notify_all();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  std::size_t held_ = 0;
};

// One entry's data as the queue brings them; a Close before its End means they never came.
class QueuedData final : public EntryData {
 public:
  explicit QueuedData(Queue& queue) : queue_(queue) {}

  std::expected<std::span<const char>, std::string> next() override {
    // Once the End or Close is taken, nothing more is popped, or a further call would swallow the
    // next entry's Begin.
    if (ended_)
      return std::span<const char>{};
    Item item = queue_.pop();
    switch (item.kind) {
      case Item::Kind::Data:
        // `piece_` owns the bytes behind the returned span, which is therefore valid only until
        // the next Data item is taken.
        piece_ = std::move(item.bytes);
        return std::span<const char>(piece_);
      case Item::Kind::End:
        ended_ = true;
        return std::span<const char>{};
      default:
        ended_ = true;
        closed_ = true;
        return std::unexpected(std::string("the download ended before the entry's data"));
    }
  }
  std::optional<std::span<const char>> whole() const override { return std::nullopt; }

  // Takes the rest of the entry's data, which a decoder that failed early left.
  void drain() {
    // Popping also keeps the feeding side from blocking on a full queue after a failure, and only
    // at the end is `closed()` final.
    while (!ended_)
      static_cast<void>(next());
  }
  bool closed() const { return closed_; }

 private:
  Queue& queue_;
  std::vector<char> piece_;
  bool ended_ = false;
  bool closed_ = false;
};

class HashingSink final : public ByteSink {
 public:
  explicit HashingSink(std::optional<platform::Sha256> hash) : hash_(std::move(hash)) {}
  std::expected<void, std::string> write(std::span<const char> bytes) override {
    if (!hash_ ||
        !hash_->update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
      return std::unexpected(std::string("SHA-256 unavailable"));
    return {};
  }
  std::optional<platform::Sha256Digest> digest() const {
    if (!hash_)
      return std::nullopt;
    const auto digest = hash_->digest();
    return digest ? std::optional(*digest) : std::nullopt;
  }

 private:
  std::optional<platform::Sha256> hash_;
};

std::optional<platform::Sha256> new_hash() {
  auto hash = platform::Sha256::start();
  return hash ? std::optional(std::move(*hash)) : std::nullopt;
}

}  // namespace

struct EntryStream::Shared {
  Queue queue;
  std::mutex mutex;
  Outcome outcome;       // under `mutex`
  bool stopped = false;  // under `mutex`: a failure ends the stream
  std::string run_token;
  platform::HeldFileWaits waits;
  FolderMaker folders;  // the feeding side only
  // Declared last, so it is destroyed first and its thread is joined before the queue and mutex it
  // uses go away.
  std::jthread worker;

  void fail(std::string text) {
    std::lock_guard lock(mutex);
    // The first failure's text is kept; later ones often only follow from it.
    if (!outcome.failure)
      outcome.failure = std::move(text);
    stopped = true;
  }
  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  void unexpected_layout();

  void work(std::span<const CoveredEntry> entries) {
    EntryDecoder decoder;
    while (true) {
      Item item = queue.pop();
      if (item.kind == Item::Kind::Close)
        return;
      if (item.kind == Item::Kind::Begin && !write_entry(entries[item.index], item.index, decoder))
        return;
    }
  }

  void record_damage(std::size_t index) {
    std::lock_guard lock(mutex);
    outcome.damaged.push_back(index);
  }

  // False once the stream was closed inside the entry: nothing more comes.
  bool write_entry(const CoveredEntry& entry, std::size_t index, EntryDecoder& decoder) {
    // The data span stays empty because the bytes come through `QueuedData`. The temporary's name
    // uses `entry.index`, whereas damage is recorded by `index`, the position in the span.
    const EntryFile file{
        entry.record,
        {},
        entry.target.target,
        entry.target.parent / platform::path_from_utf8(temporary_name(run_token, entry.index)),
        entry.target.copy_error,
        entry.target.launcher};
    QueuedData data(queue);
    HashingSink hash(new_hash());
    const auto failed = write_temporary(file, data, decoder, &hash);
    data.drain();
    // A complete temporary is also dropped here if the stream was stopped meanwhile. If the Close
    // was consumed inside this entry, the worker must return, as another `pop` would wait for
    // ever.
    if (data.closed() || is_stopped()) {
      platform::delete_file(file.temporary);
      return !data.closed();
    }
    // A disk or folder error ends the stream, but damaged data or a wrong hash costs only this
    // entry and the worker goes on with the next.
    if (failed && !failed->damaged_data) {
      fail(failed->text);
    } else if (failed || hash.digest() != entry.expected.sha256) {
      platform::delete_file(file.temporary);
      record_damage(index);
    } else if (auto placed = place_entry_file(file, waits); !placed) {
      fail(placed.error());
    } else {
      std::lock_guard lock(mutex);
      ++outcome.placed;
    }
    return true;
  }
};

EntryStream::EntryStream(std::span<const CoveredEntry> entries, std::string run_token,
                         platform::HeldFileWaits waits)
    : entries_(entries), shared_(std::make_unique<Shared>()) {
  shared_->run_token = std::move(run_token);
  shared_->waits = std::move(waits);
  // Started last, because the thread reads the token and the waits without a lock. It also holds
  // `this`, so the stream must not change its address.
  shared_->worker = std::jthread([this] { shared_->work(entries_); });
}

EntryStream::~EntryStream() {
  // Without a Close the worker would stay in `pop`, and the thread's own destructor would wait for
  // it endlessly.
  if (shared_->worker.joinable())
    static_cast<void>(finish());
}

void EntryStream::Shared::unexpected_layout() {
  std::lock_guard lock(mutex);
  outcome.unexpected_layout = true;
  stopped = true;
}

bool EntryStream::feed(std::uint64_t offset, std::span<const char> bytes) {
  if (shared_->is_stopped())
    return false;
  // Bytes missing inside an entry, or given twice: the fetch does not fit the directory.
  if (offset < position_ || (offset > position_ && phase_ != Phase::Before)) {
    shared_->unexpected_layout();
    return false;
  }
  // Between entries the offset may jump ahead, so a fetch can leave out bytes that belong to no
  // wanted entry.
  position_ = offset;
  while (!bytes.empty() && current_ < entries_.size() && !shared_->is_stopped()) {
    const std::uint64_t start = entries_[current_].record->local_header_offset;
    if (phase_ == Phase::Before) {
      if (position_ > start) {
        shared_->unexpected_layout();
        break;
      }
      // With an entry at 500 and 200 bytes given from 450, 50 are skipped and 150 go on to the
      // header.
      const auto skipped = std::min<std::uint64_t>(bytes.size(), start - position_);
      bytes = bytes.subspan(static_cast<std::size_t>(skipped));
      position_ += skipped;
      if (position_ == start)
        phase_ = Phase::Header;
    } else if (phase_ == Phase::Header) {
      take_header(bytes);
    } else {
      take_data(bytes);
    }
  }
  return !shared_->is_stopped();
}

void EntryStream::take_header(std::span<const char>& bytes) {
  const auto take = [&](std::size_t wanted) {
    // A header may be spread over several calls: if 30 bytes are wanted and 12 are held, up to 18
    // are taken. The inner minimum keeps the subtraction from wrapping when more than `wanted` is
    // already held.
    const std::size_t taken = std::min(bytes.size(), wanted - std::min(wanted, header_.size()));
    header_.append(bytes.data(), taken);
    bytes = bytes.subspan(taken);
    position_ += taken;
    return header_.size() >= wanted;
  };
  // The fixed part first: its two lengths say how long the rest is.
  if (!take(kZipLocalHeaderFixedLength))
    return;
  const auto length = zip_local_header_length(header_);
  if (!length)
    return shared_->unexpected_layout();
  if (!take(static_cast<std::size_t>(*length)))
    return;
  const CoveredEntry& entry = entries_[current_];
  const auto data = zip_entry_data_offset(header_, *entry.record);
  header_.clear();
  if (!data || *data != position_ || *data + entry.record->compressed_size > entry.extent_end)
    return shared_->unexpected_layout();
  // The folder is made before Begin is queued, so it is there when the worker creates the
  // temporary.
  if (!entry.target.launcher) {
    if (auto made = shared_->folders.make(entry.target.parent); !made)
      return shared_->fail(made.error());
  }
  shared_->queue.push({Item::Kind::Begin, current_});
  data_left_ = entry.record->compressed_size;
  phase_ = Phase::Data;
  // An empty entry gets its End at once; if the header used up the given bytes, the loop in `feed`
  // would stop before sending it.
  if (data_left_ == 0)
    take_data(bytes);
}

void EntryStream::take_data(std::span<const char>& bytes) {
  const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), data_left_));
  // An empty Data item would look like the end of the entry to a decoder, so none is sent. The
  // bytes are copied because the worker reads them after `feed` has returned.
  if (taken > 0)
    shared_->queue.push({Item::Kind::Data, current_, {bytes.begin(), bytes.begin() + taken}});
  bytes = bytes.subspan(taken);
  position_ += taken;
  data_left_ -= taken;
  if (data_left_ == 0) {
    shared_->queue.push({Item::Kind::End, current_});
    ++current_;
    phase_ = Phase::Before;
  }
}

EntryStream::Outcome EntryStream::finish() {
  // The queue keeps its order, so entries already fed completely are handled before the Close. An
  // entry cut off by it is counted neither as placed nor as damaged.
  shared_->queue.push({Item::Kind::Close});
  if (shared_->worker.joinable())
    shared_->worker.join();
  std::lock_guard lock(shared_->mutex);
  return shared_->outcome;
}

}  // namespace korvalis::install
