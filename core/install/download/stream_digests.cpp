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

static_assert(sizeof(Sha256Digest) == crypto_hash_sha256_BYTES);
static_assert(sizeof(Blake2b512Digest) == crypto_generichash_BYTES_MAX);

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Enough to ride out a slow moment of the hashing thread without holding much memory.
constexpr std::size_t kMaxBlocks = 4;

struct Hashes {
  std::optional<crypto_hash_sha256_state> sha256;
  std::optional<crypto_generichash_state> blake2b512;

  void start() {
    if (sha256)
      crypto_hash_sha256_init(&*sha256);
    if (blake2b512)
      crypto_generichash_init(&*blake2b512, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
  void update(const unsigned char* bytes, std::size_t length) {
    if (sha256)
      crypto_hash_sha256_update(&*sha256, bytes, length);
    if (blake2b512)
      crypto_generichash_update(&*blake2b512, bytes, length);
  }
  // Finalises copies, so that hashing can go on afterwards.
  void read(StreamDigests::Digests& digests) const {
    if (sha256) {
      auto state = *sha256;
      crypto_hash_sha256_final(&state, digests.sha256.data());
    }
    if (blake2b512) {
      auto state = *blake2b512;
      crypto_generichash_final(&state, digests.blake2b512.data(), digests.blake2b512.size());
    }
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

  Worker(bool sha256, bool blake2b512) {
    if (sha256)
      hashes.sha256.emplace();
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

  void read(Digests& digests) {
    std::unique_lock lock(mutex);
    hand_over();
    changed.wait(lock, [this] { return queue.empty() && !busy; });
    hashes.read(digests);
  }
};

StreamDigests::StreamDigests(bool sha256, bool blake2b512) {
  if (sha256 || blake2b512)
    worker_ = std::make_unique<Worker>(sha256, blake2b512);
}

StreamDigests::~StreamDigests() = default;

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

StreamDigests::Digests StreamDigests::current() {
  Digests digests;
  digests.length = length_;
  if (worker_)
    worker_->read(digests);
  return digests;
}

}  // namespace korvalis::install
