// A producer that fills fixed blocks and a hashing thread per digest that reads them, in order;
// the blocks are reused, so memory stays at a few blocks and no new pages are touched.
#include "core/install/download/stream_digests.hpp"

#include <sodium.h>

#include <algorithm>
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
// Enough to ride out a slow moment of a hashing thread without holding much memory.
constexpr std::size_t kMaxBlocks = 4;

// The digest one lane computes: SHA-256 by the system's library (the processor's SHA
// instructions, several times libsodium's portable code), or BLAKE2b-512 by libsodium, as the
// signature check needs it.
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

// One hash on a thread of its own: BLAKE2b-512 is the slower of the two, and one thread doing
// both after each other would be slower than the download it follows.
struct Lane {
  Hashes hashes;           // touched by its thread, or by others only while it has nothing to do
  std::uint64_t next = 0;  // the number of the block it takes next
  std::thread thread;
};

}  // namespace

// The lanes read the same blocks; a block goes back to the spares once every lane has hashed it.
struct StreamDigests::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block> queue;  // blocks some lane has still to hash, in order
  std::uint64_t first = 0;  // the number of the queue's front block
  std::vector<std::vector<unsigned char>> spare;
  std::size_t blocks = 0;  // made so far, at most kMaxBlocks
  Block filling;
  bool stopping = false;
  std::vector<std::unique_ptr<Lane>> lanes;

  explicit Worker(std::vector<Hashes> hashes) {
    for (Hashes& hash : hashes) {
      lanes.push_back(std::make_unique<Lane>());
      lanes.back()->hashes = std::move(hash);
      lanes.back()->hashes.start();
    }
    for (const auto& lane : lanes)
      lane->thread = std::thread([this, owner = lane.get()] { run(*owner); });
  }
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (const auto& lane : lanes)
      lane->thread.join();
  }

  void run(Lane& lane) {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return stopping || lane.next < first + queue.size(); });
      if (stopping)
        return;
      // Stays put: the queue grows at its back and loses only blocks every lane is past.
      const Block& block = queue[lane.next - first];
      lock.unlock();
      if (block.restart)
        lane.hashes.start();
      else
        lane.hashes.update(block.bytes.data(), block.size);
      lock.lock();
      ++lane.next;
      release_hashed();
      changed.notify_all();
    }
  }

  // With the lock held: the front blocks every lane has hashed become spares.
  void release_hashed() {
    while (!queue.empty() &&
           std::ranges::all_of(lanes, [this](const auto& lane) { return lane->next > first; })) {
      if (!queue.front().restart)
        spare.push_back(std::move(queue.front().bytes));
      queue.pop_front();
      ++first;
    }
  }

  // With the lock held: the filled part of the block goes to the lanes.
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
    changed.wait(lock, [this] { return queue.empty(); });
    for (const auto& lane : lanes) {
      if (auto read = lane->hashes.read(digests); !read)
        return read;
    }
    return {};
  }
};

std::expected<StreamDigests, std::error_code> StreamDigests::start(bool sha256, bool blake2b512) {
  if (!sha256 && !blake2b512)
    return StreamDigests(nullptr);
  std::vector<Hashes> hashes;
  if (sha256) {
    auto started = platform::Sha256::start();
    if (!started)
      return std::unexpected(started.error());
    hashes.emplace_back().sha256 = std::move(*started);
  }
  if (blake2b512) {
    // Also picks BLAKE2b's fastest implementation for this processor (AVX2, SSE4.1, SSSE3).
    if (sodium_init() < 0)
      return std::unexpected(std::make_error_code(std::errc::function_not_supported));
    hashes.emplace_back().blake2b512.emplace();
  }
  return StreamDigests(std::make_unique<Worker>(std::move(hashes)));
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
