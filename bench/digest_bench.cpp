// What the checked download's hashing costs: each hash alone over 256 MiB, and the stream of
// digests the download feeds, in the chunk size a download delivers, with one digest and with
// both. Prints a table of medians; the download of the same bytes is in the pipeline benchmark.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/cpu_time.hpp"
#include "core/install/download/stream_digests.hpp"
#include "core/platform/sha256.hpp"

namespace {

using korvalis::install::StreamDigests;

constexpr std::size_t kTotal = std::size_t{256} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kChunk = 16 * 1024;  // what libcurl hands over per call
constexpr int kRounds = 7;

struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing timed(const std::function<void()>& work) {
  const double cpu = korvalis::bench::cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return {wall.count(), korvalis::bench::cpu_seconds() - cpu};
}

Timing median_of(const std::function<void()>& work) {
  std::vector<Timing> timings;
  for (int round = 0; round < kRounds; ++round)
    timings.push_back(timed(work));
  const auto middle = [&](auto field) {
    std::vector<double> values;
    for (const Timing& timing : timings)
      values.push_back(timing.*field);
    std::ranges::sort(values);
    return values[values.size() / 2];
  };
  return {middle(&Timing::wall), middle(&Timing::cpu)};
}

void row(const char* what, const Timing& timing) {
  const double mib_per_second = static_cast<double>(kTotal >> 20) / timing.wall;
  std::printf("| %s | %.3f s | %.3f s | %.0f MiB/s |\n", what, timing.wall, timing.cpu,
              mib_per_second);
}

void stream(const std::vector<unsigned char>& block, bool sha256, bool blake2b512) {
  auto digests = StreamDigests::start(sha256, blake2b512);
  if (!digests)
    throw std::runtime_error("no digests: " + digests.error().message());
  const std::span<const char> bytes(reinterpret_cast<const char*>(block.data()), block.size());
  for (std::size_t done = 0; done < kTotal; done += kBlock) {
    for (std::size_t at = 0; at < kBlock; at += kChunk)
      digests->append(bytes.subspan(at, kChunk));
  }
  if (!digests->current())
    throw std::runtime_error("the digests failed");
}

}  // namespace

int main() {
  if (sodium_init() < 0)
    return 1;
  std::vector<unsigned char> block(kBlock);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 7 % 251);

  std::printf("| 256 MiB | wall | CPU | throughput |\n|---|---:|---:|---:|\n");
  row("SHA-256 alone (`platform::Sha256`), 1 MiB blocks", median_of([&] {
        auto hash = korvalis::platform::Sha256::start();
        for (std::size_t done = 0; done < kTotal; done += kBlock)
          static_cast<void>(hash->update(block));
        static_cast<void>(hash->digest());
      }));
  row("BLAKE2b-512 alone (libsodium), 1 MiB blocks", median_of([&] {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        for (std::size_t done = 0; done < kTotal; done += kBlock)
          crypto_generichash_update(&state, block.data(), block.size());
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, digest, sizeof digest);
      }));
  row("`StreamDigests`, SHA-256, 16 KiB chunks", median_of([&] { stream(block, true, false); }));
  row("`StreamDigests`, BLAKE2b-512, 16 KiB chunks",
      median_of([&] { stream(block, false, true); }));
  row("`StreamDigests`, both, 16 KiB chunks", median_of([&] { stream(block, true, true); }));
  return 0;
}
