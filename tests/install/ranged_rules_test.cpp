// The pure rules under installing from ranges: which answers anchor the manifest on which
// build, how the manifest is read, and how the entries' bytes become requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/install/download/manifest_anchor.hpp"
#include "core/install/download/range_fetch.hpp"
#include "core/install/unpack/manifest.hpp"
#include "tests/install/zip_builder.hpp"

namespace korvalis::install {
namespace {

// The anchor cases hash exactly these bytes, so the hashes below follow any edit here.
const std::string kManifest = R"({"version":"2.0.0","entries":[]})";
// A key of the right form; no signature here is ever good for it.
const std::string kSomeKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";

// One version answer, the trust of the build that reads it, and which of three outcomes must
// follow.
struct AnchorCase {
  std::string name;
  std::string answer;  // the version answer
  BundleTrust trust;
  enum { NoAnchor, Anchors, NotSigned } expected;
};

void PrintTo(const AnchorCase& c, std::ostream* out) {
  *out << c.name;
}

// `manifest_member` goes in as raw JSON and an empty string leaves the member out: "{}" gives
// {"version":"2.0.0","size":1000,"manifest":{}}.
std::string answer(const std::string& manifest_member, bool with_size = true) {
  return std::string(R"({"version":"2.0.0")") + (with_size ? R"(,"size":1000)" : "") +
         (manifest_member.empty() ? "" : R"(,"manifest":)" + manifest_member) + "}";
}

// Built from kManifest at start-up, so it has to stay below it: constants of one source file are
// initialised from top to bottom.
const std::string kHash = R"({"sha256":")" + testing::sha256_hex(kManifest) + R"("})";
// In a raw string the \n stays two characters, which JSON then reads as an escaped line break.
const std::string kSignature = R"({"signature":"untrusted comment: x\nnot a signature\n"})";
const std::string kBoth = R"({"sha256":")" + testing::sha256_hex(kManifest) +
                          R"(","signature":"untrusted comment: x\nnot a signature\n"})";

// clang-format off
const AnchorCase kAnchorCases[] = {
    {"NoManifestMember", answer(""), {}, AnchorCase::NoAnchor},
    {"ManifestWithoutSize", answer(kHash, false), {}, AnchorCase::NoAnchor},
    {"EmptyManifestMember", answer("{}"), {}, AnchorCase::NoAnchor},
    {"HashOfAnotherForm", answer(R"({"sha256":"abc"})"), {}, AnchorCase::NoAnchor},
    {"HashOnly", answer(kHash), {}, AnchorCase::Anchors},
    {"HashOnlyWhereSignaturesAreRequired", answer(kHash), {{kSomeKey}, true},
     AnchorCase::NoAnchor},
    {"SignatureOnlyOnABuildWithoutKeys", answer(kSignature), {}, AnchorCase::NoAnchor},
    {"BothOnABuildWithoutKeysTakeTheHash", answer(kBoth), {}, AnchorCase::Anchors},
    {"SignatureNotTheMakersFailsBeforeAnyRequest", answer(kBoth), {{kSomeKey}, false},
     AnchorCase::NotSigned},
};
// clang-format on

class ManifestAnchors : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(ManifestAnchors, DecideWhetherRangesServeBeforeAnyRequest) {
  const AnchorCase& c = GetParam();
  // The result has two layers: an error refuses the bundle, while success holds an optional that
  // is empty when nothing anchors the manifest.
  const auto trust = ManifestTrust::of(bundle_announcement(c.answer), c.trust);
  switch (c.expected) {
    case AnchorCase::NoAnchor:
      ASSERT_TRUE(trust);
      EXPECT_FALSE(trust->has_value());
      break;
    // The answer of this case also carries the right hash, but with a key in the build a bad
    // signature is an error and the hash does not make up for it.
    case AnchorCase::NotSigned:
      ASSERT_FALSE(trust);
      EXPECT_EQ(trust.error().kind, BundleCheckFailure::NotSigned);
      break;
    case AnchorCase::Anchors:
      ASSERT_TRUE(trust && trust->has_value());
      EXPECT_TRUE((*trust)->check(kManifest));
      // One space added at the end changes the hash, so the check covers the exact bytes and not
      // the parsed JSON.
      ASSERT_FALSE((*trust)->check(kManifest + " "));
      EXPECT_EQ((*trust)->check(kManifest + " ").error().kind, BundleCheckFailure::Damaged);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ManifestAnchors, ::testing::ValuesIn(kAnchorCases),
                         [](const ::testing::TestParamInfo<AnchorCase>& info) {
                           // The names become parts of test names, so GoogleTest needs them unique
                           // and made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST(Manifest, IsReadWholeOrNotAtAll) {
  const std::string hash = testing::sha256_hex("x");
  // A well-formed entry; the list below uses it twice to show that a repeated name alone spoils a
  // manifest.
  const std::string entry = R"({"name":"a","size":1,"sha256":")" + hash + R"("})";
  const auto read = parse_manifest(R"({"version":"1","entries":[)" + entry + "]}");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "1");
  ASSERT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(read->entries.at("a").size, 1u);
  // In order: no JSON, no version, a repeated name, a negative size, an entry without its hash,
  // and a version that is a number.
  for (const std::string& bad : {
           std::string("not json"),
           std::string(R"({"entries":[]})"),
           R"({"version":"1","entries":[)" + entry + "," + entry + "]}",  // a name twice
           std::string(R"({"version":"1","entries":[{"name":"a","size":-1,"sha256":"00"}]})"),
           std::string(R"({"version":"1","entries":[{"name":"a","size":1}]})"),
           std::string(R"({"version":1,"entries":[]})"),
       }) {
    EXPECT_FALSE(parse_manifest(bad)) << bad;
  }
}

// Extents end before their second number, while windows include it as HTTP ranges do: {8, 9} is
// the single byte 8 and becomes {8, 8}.
TEST(FetchWindows, MergeCloseNeighboursAndCapEachRequest) {
  struct Case {
    std::vector<ByteExtent> extents;
    std::vector<ByteWindow> windows;
  };
  // With a merge gap of 50 and a cap of 100 bytes, the fourth case has a gap of only 10, but one
  // request for 0 to 129 would take 130 bytes, so it stays two.
  const Case cases[] = {
      {{{0, 10}, {15, 20}}, {{0, 19}}},                 // a gap of 5: one request
      {{{0, 10}, {200, 210}}, {{0, 9}, {200, 209}}},    // a gap of 190: two
      {{{0, 250}}, {{0, 99}, {100, 199}, {200, 249}}},  // one entry past the cap: in parts
      {{{0, 60}, {70, 130}}, {{0, 59}, {70, 129}}},     // merged it would pass the cap
      {{{5, 5}, {8, 9}}, {{8, 8}}},                     // an empty extent asks for nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(fetch_windows(c.extents, 50, 100), c.windows);
}

}  // namespace
}  // namespace korvalis::install
