// What the checked download's hashing costs: each hash alone over 256 MiB, the stream of digests
// the download feeds, in the chunk size a download delivers, with one digest and with both; and
// the whole download path from a network that is never the bottleneck (a client that hands over
// bytes from memory), unchecked and checked. Prints a table of medians; the download over
// loopback HTTPS is in the pipeline benchmark.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cpu_time.hpp"
#include "core/install/download/launcher_download.hpp"
#include "core/install/download/stream_digests.hpp"
#include "core/platform/sha256.hpp"

namespace {

namespace install = korvalis::install;
using install::StreamDigests;

// Measures hashing over 256 MiB, made by repeating one 1 MiB block, and prints the medians of
// seven rounds as rows of a Markdown table. main times the two hashes alone and then StreamDigests
// in 16 KiB chunks. download_rows then builds the whole body in memory, signs it outside the
// timing and sends it through download_bundle with and without checks. Failures in the
// StreamDigests and download rounds throw, so these cannot pass as fast rows.
constexpr std::size_t kTotal = std::size_t{256} << 20;
// kTotal must be a multiple of kBlock, and kBlock one of kChunk, as the loops handle no remainder:
// 256 blocks of 64 chunks.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kChunk = 16 * 1024;  // what libcurl hands over per call
// Odd, so the median is one measured value: index 7 / 2 = 3 of the sorted seven.
constexpr int kRounds = 7;

// Both in seconds. CPU time covers the whole process, so it can exceed the wall time when several
// threads work.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// The wall clock is read inside the two CPU readings, so their cost does not count as wall time.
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
  // Takes a pointer to member and sorts that field by itself, so the wall and CPU medians may come
  // from different rounds.
  const auto middle = [&](auto field) {
    std::vector<double> values;
    for (const Timing& timing : timings)
      values.push_back(timing.*field);
    std::ranges::sort(values);
    return values[values.size() / 2];
  };
  return {middle(&Timing::wall), middle(&Timing::cpu)};
}

// Assumes that the timed work handled kTotal bytes: 256 MiB in 0.5 s gives 512 MiB/s.
void row(const char* what, const Timing& timing) {
  const double mib_per_second = static_cast<double>(kTotal >> 20) / timing.wall;
  std::printf("| %s | %.3f s | %.3f s | %.0f MiB/s |\n", what, timing.wall, timing.cpu,
              mib_per_second);
}

// Creating the digests and asking for their result are part of the timed work, as they are in a
// real download.
void stream(const std::vector<unsigned char>& block, bool sha256, bool blake2b512) {
  auto digests = StreamDigests::start(sha256, blake2b512);
  if (!digests)
    throw std::runtime_error("no digests: " + digests.error().message());
  const std::span<const char> bytes(reinterpret_cast<const char*>(block.data()), block.size());
  for (std::size_t done = 0; done < kTotal; done += kBlock) {
    for (std::size_t at = 0; at < kBlock; at += kChunk)
      digests->append(bytes.subspan(at, kChunk));
  }
  // Asks for the finished digests, so the final step is timed too and a failure surfaces here.
  if (!digests->current())
    throw std::runtime_error("the digests failed");
}

// Answers every request with the whole body at once, in the download's chunk size.
class MemoryClient final : public install::HttpClient {
 public:
  // Borrows the body, which must outlive the client.
  explicit MemoryClient(std::span<const char> body) : body_(body) {}
  std::expected<void, install::TransferError> get(const install::HttpRequest&,
                                                  install::ResponseReceiver& receiver) override {
    // Announces status 200 and the full length. A receiver that refuses the head or a chunk ends
    // the transfer early, but get still reports no transfer error.
    if (!receiver.accept_head({200, body_.size(), {}}))
      return {};
    for (std::size_t at = 0; at < body_.size(); at += kChunk) {
      // The minimum shortens the last chunk: 40,000 bytes go out as 16,384, 16,384 and 7,232.
      if (!receiver.receive_chunk(body_.subspan(at, std::min(kChunk, body_.size() - at))))
        return {};
    }
    return {};
  }

 private:
  std::span<const char> body_;
};

class NoEvents final : public korvalis::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

// The encoded length includes a terminating NUL, which pop_back removes: 42 bytes need 57
// characters of buffer and give 56 of text.
std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// A key and the body's minisign signature for version 1.0.0, made as minisign makes them.
struct Signed {
  std::string public_key;
  std::string signature;
};

// Makes a new key pair on each call, so the key and the signature returned together belong
// together.
Signed sign(std::span<const char> body) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  // Goes into both the key and the signature, so that their ids match.
  const unsigned char key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // The signature covers this 64-byte BLAKE2b hash, not the body itself; the letters E and D below
  // mark that prehashed form.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size(), nullptr, 0);
  std::vector<unsigned char> signature = {'E', 'D'};
  signature.insert(signature.end(), key_id, key_id + 8);
  // Leaves room for the signature after 2 letters and 8 id bytes: 74 bytes in all, with the
  // signature from offset 10.
  signature.resize(signature.size() + crypto_sign_BYTES);
  crypto_sign_detached(signature.data() + 10, nullptr, digest, sizeof digest, secret_key);
  const std::string comment = "version:1.0.0";
  // The second signature covers the first one followed by the trusted comment, here 64 + 13 = 77
  // bytes. This ties the version in the comment to this body.
  std::vector<unsigned char> global_input(signature.begin() + 10, signature.end());
  global_input.insert(global_input.end(), comment.begin(), comment.end());
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), secret_key);
  std::vector<unsigned char> key = {'E', 'd'};
  key.insert(key.end(), key_id, key_id + 8);
  key.insert(key.end(), public_key, public_key + sizeof public_key);
  return {base64(key.data(), key.size()),
          "untrusted comment: bench\n" + base64(signature.data(), signature.size()) +
              "\ntrusted comment: " + comment + "\n" + base64(global, sizeof global) + "\n"};
}

std::string sha256_hex(std::span<const char> body) {
  auto hash = korvalis::platform::Sha256::start();
  static_cast<void>(
      hash->update({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));
  const auto digest = hash->digest();
  std::string hex;
  for (const std::uint8_t byte : *digest) {
    // High half of the byte first, so 0xAF becomes "af".
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 0xF];
  }
  return hex;
}

// Builds a new client and a new check on each call, so no round starts with the state of an
// earlier one.
void download(std::span<const char> body, const install::BundleAnnouncement& announced,
              const install::BundleTrust& trust) {
  MemoryClient client(body);
  NoEvents events;
  install::BundleCheck check(announced, trust);
  if (!install::download_bundle(client, "https://bench.invalid/b.zip", events, check))
    throw std::runtime_error("the download failed");
}

void download_rows(const std::vector<unsigned char>& block) {
  std::string body;
  body.reserve(kTotal);
  for (std::size_t done = 0; done < kTotal; done += kBlock)
    body.append(reinterpret_cast<const char*>(block.data()), block.size());
  // Gives the body the first two bytes of a ZIP archive. This has to happen before signing and
  // hashing, which cover these bytes too.
  body[0] = 'P';
  body[1] = 'K';
  const Signed made = sign(body);
  install::BundleAnnouncement checked;
  // Must equal the version in the signed comment that sign makes.
  checked.version = "1.0.0";
  checked.size = body.size();
  checked.sha256_hex = sha256_hex(body);
  checked.signature = made.signature;
  row("download from memory, nothing checked", median_of([&] { download(body, {}, {}); }));
  row("download from memory, size, SHA-256 and signature checked", median_of([&] {
        download(body, checked, {{made.public_key}, true});
      }));
}

}  // namespace

int main() {
  // A negative result means failure; 1 means that the library was already initialized, which is
  // fine.
  if (sodium_init() < 0)
    return 1;
  std::vector<unsigned char> block(kBlock);
  // A fixed pattern that repeats after 251 bytes, so each run hashes the same data.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 7 % 251);

  std::printf("| 256 MiB | wall | CPU | throughput |\n|---|---:|---:|---:|\n");
  row("SHA-256 alone (`platform::Sha256`), 1 MiB blocks", median_of([&] {
        auto hash = korvalis::platform::Sha256::start();
        for (std::size_t done = 0; done < kTotal; done += kBlock)
          static_cast<void>(hash->update(block));
        // Finishing the hash belongs to the timed work; the value itself is not needed.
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
  download_rows(block);
  return 0;
}
