// The system's SHA-256 against published digests, fed in pieces, read midway and restarted.
#include "core/platform/sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::platform {
namespace {

// Hashes a table of known messages, then drives one long-lived object through reads, restarts and
// a move. Text enters through feed, which hands its bytes to update, and comes back through
// digest_hex as lower-case hex. A failed start, update or restart ends the test at once; a wrong
// digest is reported and the test goes on.
constexpr std::string_view kEmpty =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
constexpr std::string_view kAbc =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view k448Bits =
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";

std::string hex(const Sha256Digest& digest) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    // High half first: 0xe3 gives index 14, 'e', then index 3, '3', the first two characters of
    // kEmpty.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

std::expected<void, std::error_code> feed(Sha256& hash, std::string_view bytes) {
  return hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string digest_hex(const Sha256& hash) {
  const auto digest = hash.digest();
  // A failure becomes text that matches no digest, so the comparison fails and prints the reason.
  if (!digest)
    return "error: " + digest.error().message();
  return hex(*digest);
}

// One million 'a' in pieces that straddle the 64-byte block in every way.
std::vector<std::string> million_a_in_uneven_pieces() {
  constexpr std::size_t kSizes[] = {1, 55, 64, 65, 127, 4099, 100003};
  std::vector<std::string> pieces;
  std::size_t left = 1000000;
  for (std::size_t i = 0; left > 0; ++i) {
    // One round of sizes adds up to 104414, so nine rounds take 939726 bytes and the tenth ends
    // with 55863 left, to which min cuts 100003. Without the cut the unsigned left would wrap
    // round and the loop would run on.
    const std::size_t size = std::min(left, kSizes[i % std::size(kSizes)]);
    pieces.emplace_back(size, 'a');
    left -= size;
  }
  return pieces;
}

TEST(Sha256, PublishedDigestsWhateverThePieces) {
  // The 448-bit message is 56 bytes; with the padding byte and the 8-byte length it needs 65, so
  // the padding spills into a second block.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string_view digest;
  } cases[] = {
      {"nothing", {}, kEmpty},
      {"an empty piece", {""}, kEmpty},
      {"abc", {"abc"}, kAbc},
      {"abc in three", {"a", "", "b", "c"}, kAbc},
      {"448 bits", {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}, k448Bits},
      {"896 bits",
       {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn",
        "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"},
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million 'a'", million_a_in_uneven_pieces(),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    auto hash = Sha256::start();
    ASSERT_TRUE(hash) << c.name << ": " << hash.error().message();
    for (const std::string& piece : c.pieces)
      ASSERT_TRUE(feed(*hash, piece)) << c.name;
    EXPECT_EQ(digest_hex(*hash), c.digest) << c.name;
  }
}

TEST(Sha256, ReadingMidwayLeavesTheHashGoingAndRestartForgetsEverything) {
  auto hash = Sha256::start();
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(digest_hex(*hash), kEmpty);
  ASSERT_TRUE(feed(*hash, "a"));
  EXPECT_EQ(digest_hex(*hash), kA);
  EXPECT_EQ(digest_hex(*hash), kA);  // reading twice changes nothing
  // Gives the digest of abc only if the reads above left the running state unfinished and
  // unaltered.
  ASSERT_TRUE(feed(*hash, "bc"));
  EXPECT_EQ(digest_hex(*hash), kAbc);

  ASSERT_TRUE(hash->restart());
  EXPECT_EQ(digest_hex(*hash), kEmpty);
  ASSERT_TRUE(feed(*hash, "abc"));
  EXPECT_EQ(digest_hex(*hash), kAbc);

  // A moved hash goes on where it was.
  ASSERT_TRUE(hash->restart());
  // These 40 bytes stop inside the first 64-byte block, so the move must carry a part-filled
  // block; the other 16 complete the 56-byte message.
  ASSERT_TRUE(feed(*hash, "abcdbcdecdefdefgefghfghighijhijkijkljklm"));
  Sha256 moved = std::move(*hash);
  ASSERT_TRUE(feed(moved, "klmnlmnomnopnopq"));
  EXPECT_EQ(digest_hex(moved), k448Bits);
}

}  // namespace
}  // namespace korvalis::platform
