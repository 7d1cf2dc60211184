// The bundle's checks against real minisign keys and signatures made at test time.
#include "core/install/download/bundle_check.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <map>

#include "core/install/download/minisign.hpp"
#include "core/install/install_texts.hpp"
#include "tests/install/minisign_tool.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

using testing::MinisignTool;
using testing::TempFolder;
// Where a check ends: accepted, or refused before the download or after the body, and how.
// After the body, damaged bytes and bytes the signature does not cover are both worth a fresh
// copy; only their texts differ.
enum class Verdict {
  Accepted,
  AnswerDamagedBefore,
  NotSignedBefore,
  DamagedBefore,
  DamagedAfter,
  UncoveredAfter,
};

constexpr std::string_view kVersion = "2.0.0";

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string decode_base64(std::string_view line) {
  std::string bytes(line.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), line.data(),
                    line.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  bytes.resize(length);
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  std::string line(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(line.data(), line.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  line.pop_back();  // the terminating NUL
  return line;
}

std::string_view second_line(std::string_view text) {
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The signature with the key id (bytes 2 to 9 of its second line) of another signature.
std::string with_key_id_of(const std::string& signature, const std::string& other) {
  std::string bytes = decode_base64(second_line(signature));
  const std::string other_bytes = decode_base64(second_line(other));
  std::copy(other_bytes.begin() + 2, other_bytes.begin() + 10, bytes.begin() + 2);
  std::string patched = signature;
  const std::string_view line = second_line(signature);
  patched.replace(static_cast<std::size_t>(line.data() - signature.data()), line.size(),
                  encode_base64(bytes));
  return patched;
}

std::string with_crlf(const std::string& text) {
  std::string converted;
  for (const char c : text)
    converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// One bundle and the signatures of the table, made once: key A is the build's, key B another.
class BundleCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempFolder;
    const MinisignTool minisign(temp_->path());
    key_a_ = minisign.make_key("a");
    key_b_ = minisign.make_key("b");
    // Several of the hashing thread's 1 MiB blocks, and a part of one.
    bundle_ = "PK";
    for (int i = 0; i < (3 << 20) + 12345; ++i)
      bundle_ += static_cast<char>(i * 7 % 251);
    const std::string trusted = "version:" + std::string(kVersion);
    by_a_ = minisign.sign("a", bundle_, trusted);
    by_b_ = minisign.sign("b", bundle_, trusted);
    legacy_by_a_ = minisign.sign("a", bundle_, trusted, true);
    older_by_a_ = minisign.sign("a", bundle_, "version:1.9.0");
    for (const std::string comment :
         {"version:2.0.0 file:launcher-bundle.zip",
          "timestamp:1767225600\tfile:b.zip\thashed "
          "version:2.0.0",
          "version:1.9.0 version:2.0.0", "version:2.0.00", "version: 2.0.0", "Version:2.0.0"})
      by_a_with_[comment] = minisign.sign("a", bundle_, comment);
  }
  static void TearDownTestSuite() { delete temp_; }

  static BundleAnnouncement signed_by(const std::string& signature) {
    BundleAnnouncement announcement;
    announcement.version = kVersion;
    announcement.signature = signature;
    return announcement;
  }

  // Runs the check over `delivered` in uneven chunks.
  static Verdict verdict(const BundleAnnouncement& announcement, const BundleTrust& trust,
                         std::string_view delivered) {
    BundleCheck check(announcement, trust);
    if (auto ready = check.before_download(); !ready) {
      switch (ready.error().kind) {
        case BundleCheckFailure::AnswerDamaged:
          return Verdict::AnswerDamagedBefore;
        case BundleCheckFailure::Damaged:
          return Verdict::DamagedBefore;
        default:
          return Verdict::NotSignedBefore;
      }
    }
    for (std::size_t at = 0, chunk = 1; at < delivered.size(); at += chunk, chunk = chunk * 3 + 1)
      check.append(delivered.substr(at, chunk));
    if (auto finished = check.finish(); !finished)
      return finished.error().kind == BundleCheckFailure::Damaged ? Verdict::DamagedAfter
                                                                  : Verdict::UncoveredAfter;
    return Verdict::Accepted;
  }

  static inline TempFolder* temp_ = nullptr;
  static inline std::string key_a_, key_b_, bundle_;
  static inline std::string by_a_, by_b_, legacy_by_a_, older_by_a_;
  static inline std::map<std::string, std::string> by_a_with_;  // by trusted comment
};

TEST_F(BundleCheckTest, SignatureTable) {
  std::string flipped = bundle_;
  flipped[flipped.size() / 2] ^= 0x01;
  const BundleTrust trust_a{{key_a_}, false};
  const BundleTrust required{{key_a_}, true};
  BundleAnnouncement unversioned = signed_by(by_a_);
  unversioned.version.reset();

  const struct {
    const char* name;
    BundleAnnouncement announcement;
    BundleTrust trust;
    std::string delivered;
    Verdict verdict;
  } cases[] = {
      {"valid", signed_by(by_a_), trust_a, bundle_, Verdict::Accepted},
      {"valid, required", signed_by(by_a_), required, bundle_, Verdict::Accepted},
      {"valid with CRLF line ends", signed_by(with_crlf(by_a_)), trust_a, bundle_,
       Verdict::Accepted},
      {"the second built-in key, a garbage one ignored",
       signed_by(by_a_),
       {{"RWQgarbage", key_a_}, true},
       bundle_,
       Verdict::Accepted},
      // Worth a fresh copy: a proxy that changes bytes makes a good signature fail.
      {"one byte flipped", signed_by(by_a_), trust_a, flipped, Verdict::UncoveredAfter},
      {"one byte short", signed_by(by_a_), trust_a, bundle_.substr(1), Verdict::UncoveredAfter},
      {"another key", signed_by(by_b_), trust_a, bundle_, Verdict::NotSignedBefore},
      {"the right key id with the wrong key", signed_by(with_key_id_of(by_b_, by_a_)), trust_a,
       bundle_, Verdict::NotSignedBefore},
      {"legacy Ed", signed_by(legacy_by_a_), trust_a, bundle_, Verdict::NotSignedBefore},
      // An older bundle's signature made to name this version: only the global signature holds it.
      {"an edited trusted comment",
       signed_by(replaced(older_by_a_, "version:1.9.0", "version:2.0.0")), trust_a, bundle_,
       Verdict::NotSignedBefore},
      {"another version", signed_by(older_by_a_), trust_a, bundle_, Verdict::NotSignedBefore},
      {"no version answered", unversioned, trust_a, bundle_, Verdict::NotSignedBefore},
      // The trusted comment as tokens: minisign's own ones beside exactly one right version.
      {"version and minisign's file name",
       signed_by(by_a_with_["version:2.0.0 file:launcher-bundle.zip"]), trust_a, bundle_,
       Verdict::Accepted},
      {"minisign's tab-separated tokens",
       signed_by(by_a_with_["timestamp:1767225600\tfile:b.zip\thashed version:2.0.0"]), trust_a,
       bundle_, Verdict::Accepted},
      {"two versions", signed_by(by_a_with_["version:1.9.0 version:2.0.0"]), trust_a, bundle_,
       Verdict::NotSignedBefore},
      {"a version that only begins with it", signed_by(by_a_with_["version:2.0.00"]), trust_a,
       bundle_, Verdict::NotSignedBefore},
      {"a blank after the key", signed_by(by_a_with_["version: 2.0.0"]), trust_a, bundle_,
       Verdict::NotSignedBefore},
      {"another key's case", signed_by(by_a_with_["Version:2.0.0"]), trust_a, bundle_,
       Verdict::NotSignedBefore},
      {"blank lines after it", signed_by(by_a_ + "\n \n\n"), trust_a, bundle_, Verdict::Accepted},
      {"blank CRLF lines after it", signed_by(with_crlf(by_a_) + "\r\n\t\r\n"), trust_a, bundle_,
       Verdict::Accepted},
      {"a line too many", signed_by(by_a_ + "more\n"), trust_a, bundle_, Verdict::NotSignedBefore},
      {"a blank line inside", signed_by(replaced(by_a_, "\ntrusted", "\n\ntrusted")), trust_a,
       bundle_, Verdict::NotSignedBefore},
      {"garbage", signed_by("not a signature"), trust_a, bundle_, Verdict::NotSignedBefore},
      {"empty", signed_by(""), trust_a, bundle_, Verdict::NotSignedBefore},
      {"no untrusted comment line",
       signed_by(replaced(by_a_, "untrusted comment: ", "trusted comment: ")), trust_a, bundle_,
       Verdict::NotSignedBefore},
      // A build without keys has nothing to check a signature with: unless it requires one,
      // it takes the bundle as unsigned.
      {"no built-in key", signed_by(by_a_), {{}, false}, flipped, Verdict::Accepted},
      {"no built-in key, garbage",
       signed_by("not a signature"),
       {{}, false},
       bundle_,
       Verdict::Accepted},
      {"no built-in key, required",
       signed_by(by_a_),
       {{}, true},
       bundle_,
       Verdict::NotSignedBefore},
      {"absent, not required", {}, trust_a, bundle_, Verdict::Accepted},
      {"absent, required", {}, required, bundle_, Verdict::NotSignedBefore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verdict(c.announcement, c.trust, c.delivered), c.verdict) << c.name;
}

TEST_F(BundleCheckTest, ChecksumAndSizeTable) {
  std::string flipped = bundle_;
  flipped[flipped.size() - 1] ^= 0x80;
  const auto announced = [](std::optional<std::uint64_t> size, std::optional<std::string> sha256) {
    BundleAnnouncement announcement;
    announcement.size = size;
    announcement.sha256_hex = std::move(sha256);
    return announcement;
  };
  const std::string digest = sha256_hex(bundle_);
  const BundleTrust trust{{key_a_}, false};

  const struct {
    const char* name;
    BundleAnnouncement announcement;
    std::string delivered;
    Verdict verdict;
  } cases[] = {
      {"valid", announced(bundle_.size(), digest), bundle_, Verdict::Accepted},
      {"valid without size", announced(std::nullopt, digest), bundle_, Verdict::Accepted},
      {"one byte flipped", announced(bundle_.size(), digest), flipped, Verdict::DamagedAfter},
      {"truncated", announced(std::nullopt, digest), bundle_.substr(0, 100), Verdict::DamagedAfter},
      {"size only, shorter body", announced(bundle_.size(), std::nullopt), bundle_.substr(1),
       Verdict::DamagedAfter},
      {"another digest", announced(bundle_.size(), sha256_hex("other")), bundle_,
       Verdict::DamagedAfter},
      {"nothing announced", {}, flipped, Verdict::Accepted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verdict(c.announcement, trust, c.delivered), c.verdict) << c.name;

  // Both checks announced: a damaged body is Damaged (worth another download), not NotSigned.
  BundleAnnouncement both = signed_by(by_a_);
  both.sha256_hex = digest;
  EXPECT_EQ(verdict(both, trust, bundle_), Verdict::Accepted);
  EXPECT_EQ(verdict(both, trust, flipped), Verdict::DamagedAfter);
}

TEST_F(BundleCheckTest, RestartForgetsTheDroppedBytesAndTheTextsAreThePagesOwn) {
  BundleAnnouncement announcement = signed_by(by_a_);
  announcement.size = bundle_.size();
  announcement.sha256_hex = sha256_hex(bundle_);
  BundleCheck check(announcement, {{key_a_}, true});
  ASSERT_TRUE(check.before_download());
  EXPECT_EQ(check.size_limit(), bundle_.size());
  EXPECT_TRUE(check.verifies_content());

  check.append(std::string_view(bundle_).substr(0, (2 << 20) + 1000));
  check.append(std::string_view("dropped by a 200 that replaces them"));
  check.restart();
  check.append(bundle_);
  EXPECT_TRUE(check.finish());

  check.append(std::string_view("x"));  // one byte past the announced size
  const auto damaged = check.finish();
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text, texts::kBundleDamaged);
  EXPECT_TRUE(worth_fresh_copy(damaged.error().kind));

  // Bytes the signature does not cover: fetched once more, then the not-signed text.
  BundleCheck signature_only(signed_by(by_a_), {{key_a_}, true});
  signature_only.append(std::string_view(bundle_).substr(1));
  const auto uncovered = signature_only.finish();
  ASSERT_FALSE(uncovered);
  EXPECT_EQ(uncovered.error().text, texts::kBundleNotSigned);
  EXPECT_TRUE(worth_fresh_copy(uncovered.error().kind));

  const BundleCheck unsigned_check({}, {{key_a_}, true});
  const auto refused = unsigned_check.before_download();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, texts::kBundleNotSigned);
  EXPECT_FALSE(worth_fresh_copy(refused.error().kind));
  EXPECT_FALSE(BundleCheck({}, {}).verifies_content());
}

// The same rules for a file held whole, as for one that streams.
TEST_F(BundleCheckTest, AFileInMemoryVerifiesByTheSameRules) {
  std::string flipped = bundle_;
  flipped[7] ^= 0x01;
  const std::vector<std::string> keys{key_a_};
  EXPECT_TRUE(minisign_verifies(bundle_, by_a_, keys, kVersion));
  EXPECT_FALSE(minisign_verifies(flipped, by_a_, keys, kVersion));
  EXPECT_FALSE(minisign_verifies(bundle_, by_a_, keys, "2.0.1"));
  EXPECT_FALSE(minisign_verifies(bundle_, by_b_, keys, kVersion));
  EXPECT_FALSE(minisign_verifies(bundle_, legacy_by_a_, keys, kVersion));
  EXPECT_FALSE(minisign_verifies(bundle_, by_a_, {}, kVersion));
}

TEST(BundleAnnouncement, CheckMembersAreReadStrictlyAndNeverCostTheVersion) {
  const std::string digest(64, 'a');
  const struct {
    std::string body;
    std::optional<std::string> version;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    bool damaged;
    bool signature_malformed = false;
  } cases[] = {
      {R"({"version":"2.0.0"})", "2.0.0", {}, {}, false},
      {R"({"version":"2.0.0","size":123,"sha256":")" + std::string(32, 'A') + std::string(32, 'f') +
           R"(","signature":"s"})",
       "2.0.0", 123, std::string(32, 'a') + std::string(32, 'f'), false},
      {R"({"size":null,"sha256":null,"signature":null})", {}, {}, {}, false},
      {R"({"version":"2.0.0","size":18446744073709551615})",
       "2.0.0",
       18446744073709551615u,
       {},
       false},
      {R"({"version":"2.0.0","size":-1})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","size":0})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","size":1.5})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","size":"123"})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","size":18446744073709551616})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","sha256":")" + digest.substr(1) + R"("})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","sha256":")" + digest + R"(0"})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","sha256":")" + digest.substr(1) + R"(g"})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","sha256":42})", "2.0.0", {}, {}, true},
      {R"({"version":"2.0.0","signature":["a"]})", "2.0.0", {}, {}, false, true},
      // The version keeps its own rules: a number is no version, and costs nothing else.
      {R"({"version":2,"size":5})", {}, 5, {}, false},
      // Begins as an object but is not exactly one: nothing of it can be relied on.
      {R"({"version":"2.0.0"} x)", {}, {}, {}, true},
      {R"({"version":"2.0.0","size":5};)", {}, {}, {}, true},
      {R"({"version":"2.0.0"}{"version":"2.0.1"})", {}, {}, {}, true},
      {"{\"version\":\"2.0.0\",\"changelog\":\"\xcd\xee\xe2\xee\xe5\"}", {}, {}, {}, true},
      {R"({"version":"2.0.0","sha256":"ab)", {}, {}, {}, true},
      {"\xEF\xBB\xBF \r\n\t{\"version\":", {}, {}, {}, true},
      {"{", {}, {}, {}, true},
      // A byte order mark, blanks around: still exactly one object.
      {"\xEF\xBB\xBF\r\n {\"version\":\"2.0.0\"} \r\n", "2.0.0", {}, {}, false},
      // Plainly no JSON object: announces nothing, as before.
      {"not json", {}, {}, {}, false},
      {"<!DOCTYPE html><html>{\"version\":\"2.0.0\"}</html>", {}, {}, {}, false},
      {"", {}, {}, {}, false},
      {R"(["2.0.0"])", {}, {}, {}, false},
      {"\xEF\xBB\xBF", {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const BundleAnnouncement announcement = bundle_announcement(c.body);
    EXPECT_EQ(announcement.version, c.version) << c.body;
    EXPECT_EQ(announcement.size, c.size) << c.body;
    EXPECT_EQ(announcement.sha256_hex, c.sha256) << c.body;
    EXPECT_EQ(announcement.damaged, c.damaged) << c.body;
    EXPECT_EQ(announcement.signature_malformed, c.signature_malformed) << c.body;
  }

  // A damaged answer fails before the download with its own text, whatever the build trusts;
  // a malformed signature counts only where signatures are checked.
  for (const BundleTrust& trust : {BundleTrust{}, BundleTrust{{"RWQkey"}, true}}) {
    const auto refused =
        BundleCheck(bundle_announcement(R"({"sha256":"x"})"), trust).before_download();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, BundleCheckFailure::AnswerDamaged);
    EXPECT_EQ(refused.error().text, texts::kVersionAnswerDamaged);
  }
  EXPECT_EQ(BundleCheck(bundle_announcement(R"({"signature":1})"), {{"RWQkey"}, false})
                .before_download()
                .error()
                .kind,
            BundleCheckFailure::NotSigned);
  EXPECT_TRUE(BundleCheck(bundle_announcement(R"({"signature":1})"), {}).before_download());
}

}  // namespace
}  // namespace korvalis::install
