// A producer that fills fixed blocks and one hashing thread that empties them, in order; the
// blocks are reused, so memory stays at a few blocks and no new pages are touched.
#include "core/install/download/stream_digests.hpp"

#include <sodium.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvalis::install {
namespace {

static_assert(sizeof(Blake2b512Digest) == crypto_generichash_BYTES_MAX);

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Enough to ride out a slow moment of the hashing thread without holding much memory.
constexpr std::size_t kMaxBlocks = 4;

// SHA-256 by the system's library (the processor's SHA instructions, several times libsodium's
// portable code); BLAKE2b-512 by libsodium, as the signature check needs it.
struct Hashes {
  std::optional<platform::Sha256> sha256;
  std::optional<crypto_generichash_state> blake2b512;
  std::error_code failure;  // the first failure of the system's SHA-256 since the last start

  void start() {
    failure.clear();
    if (sha256)
      note(sha256->restart());
    if (blake2b512)
      crypto_generichash_init(&*blake2b512, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
  void update(const unsigned char* bytes, std::size_t length) {
    if (sha256 && !failure)
      note(sha256->update({bytes, length}));
    if (blake2b512)
      crypto_generichash_update(&*blake2b512, bytes, length);
  }
  // Reads the digests of copies, so that hashing can go on afterwards.
  std::expected<void, std::error_code> read(StreamDigests::Digests& digests) const {
    if (failure)
      return std::unexpected(failure);
    if (sha256) {
      const auto digest = sha256->digest();
      if (!digest)
        return std::unexpected(digest.error());
      digests.sha256 = *digest;
    }
    if (blake2b512) {
      auto state = *blake2b512;
      crypto_generichash_final(&state, digests.blake2b512.data(), digests.blake2b512.size());
    }
    return {};
  }

 private:
  void note(const std::expected<void, std::error_code>& result) {
    if (!result && !failure)
      failure = result.error();
  }
};

// A filled block, or (without bytes) the mark of a restart.
struct Block {
  std::vector<unsigned char> bytes;
  std::size_t size = 0;
  bool restart = false;
};

}  // namespace

struct StreamDigests::Worker {
  Hashes hashes;  // touched by the thread, or by others only while it is idle
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block> queue;
  std::vector<std::vector<unsigned char>> spare;
  std::size_t blocks = 0;  // made so far, at most kMaxBlocks
  Block filling;
  bool busy = false;
  bool stopping = false;
  std::thread thread;

  Worker(std::optional<platform::Sha256> sha256, bool blake2b512) {
    hashes.sha256 = std::move(sha256);
    if (blake2b512)
      hashes.blake2b512.emplace();
    hashes.start();
    thread = std::thread([this] { run(); });
  }
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping)
        return;
      Block block = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      if (block.restart)
        hashes.start();
      else
        hashes.update(block.bytes.data(), block.size);
      lock.lock();
      busy = false;
      if (!block.restart)
        spare.push_back(std::move(block.bytes));
      changed.notify_all();
    }
  }

  // With the lock held: the filled part of the block goes to the thread.
  void hand_over() {
    if (filling.size == 0)
      return;
    queue.push_back(std::move(filling));
    filling = Block{};
    changed.notify_all();
  }

  void take_block(std::unique_lock<std::mutex>& lock) {
    if (spare.empty() && blocks < kMaxBlocks) {
      ++blocks;
      filling.bytes.resize(kBlockSize);
      return;
    }
    changed.wait(lock, [this] { return !spare.empty(); });
    filling.bytes = std::move(spare.back());
    spare.pop_back();
  }

  void append(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
      if (filling.bytes.empty()) {
        std::unique_lock lock(mutex);
        take_block(lock);
      }
      const std::size_t taken = std::min(length, kBlockSize - filling.size);
      std::memcpy(filling.bytes.data() + filling.size, bytes, taken);
      filling.size += taken;
      bytes += taken;
      length -= taken;
      if (filling.size == kBlockSize) {
        std::lock_guard lock(mutex);
        hand_over();
      }
    }
  }

  void restart() {
    std::lock_guard lock(mutex);
    filling.size = 0;
    queue.push_back(Block{{}, 0, true});
    changed.notify_all();
  }

  std::expected<void, std::error_code> read(Digests& digests) {
    std::unique_lock lock(mutex);
    hand_over();
    changed.wait(lock, [this] { return queue.empty() && !busy; });
    return hashes.read(digests);
  }
};

std::expected<StreamDigests, std::error_code> StreamDigests::start(bool sha256, bool blake2b512) {
  if (!sha256 && !blake2b512)
    return StreamDigests(nullptr);
  std::optional<platform::Sha256> sha256_hash;
  if (sha256) {
    auto started = platform::Sha256::start();
    if (!started)
      return std::unexpected(started.error());
    sha256_hash = std::move(*started);
  }
  return StreamDigests(std::make_unique<Worker>(std::move(sha256_hash), blake2b512));
}

StreamDigests::StreamDigests(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
StreamDigests::~StreamDigests() = default;
StreamDigests::StreamDigests(StreamDigests&&) noexcept = default;
StreamDigests& StreamDigests::operator=(StreamDigests&&) noexcept = default;

void StreamDigests::append(std::span<const char> bytes) {
  length_ += bytes.size();
  if (worker_)
    worker_->append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void StreamDigests::restart() {
  length_ = 0;
  if (worker_)
    worker_->restart();
}

std::expected<StreamDigests::Digests, std::error_code> StreamDigests::current() {
  Digests digests;
  digests.length = length_;
  if (worker_) {
    if (auto read = worker_->read(digests); !read)
      return std::unexpected(read.error());
  }
  return digests;
}

}  // namespace korvalis::install
