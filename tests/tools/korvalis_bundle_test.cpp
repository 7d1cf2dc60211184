// The publishing step as a maker runs it: signatures that minisign itself verifies, archives
// refused before anything is written, and the command line's answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmake/build_paths.hpp"
#include "tests/install/minisign_tool.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/tools/program_run.hpp"
#include "tools/bundle_maker/make_bundle.hpp"

namespace korvalis::bundle_maker {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::TempFolder;
using testing::ZipItem;
using testing::ZipMethod;
using json = nlohmann::json;

const std::string kLauncher = "MZ\x90 the launcher";

std::string small_zip() {
  return make_zip(
      {{.name = "korvalis_launcher.exe", .data = kLauncher, .method = ZipMethod::Deflate},
       {.name = "resources/a.txt", .data = "a"}});
}

// The manifest entry's data, read back with unzip, a reader of another make.
std::string manifest_by_unzip(const fs::path& bundle, const fs::path& folder) {
  const auto run =
      testing::run_program("unzip", {"-p", bundle.string(), "korvalis-manifest.json"}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

// minisign -V with the public key, the signature text and the trusted comment it must show.
void expect_verified(const std::string& public_key, const fs::path& file,
                     const std::string& signature, const fs::path& folder) {
  const fs::path signature_file = folder / "checked.minisig";
  testing::write_file(signature_file, signature);
  const auto run = testing::run_program(
      "minisign", {"-V", "-P", public_key, "-m", file.string(), "-x", signature_file.string()},
      folder);
  EXPECT_EQ(run.exit_code, 0) << file << ": " << run.out << run.err;
  EXPECT_NE(run.out.find("Trusted comment: version:2.4.1\n"), std::string::npos) << run.out;
}

// A key pair whose secret key is protected by `password`; returns the public key's line.
std::string make_protected_key(const fs::path& folder, const std::string& password) {
  const auto run = testing::run_program("minisign",
                                        {"-G", "-f", "-p", (folder / "protected.pub").string(),
                                         "-s", (folder / "protected.key").string()},
                                        folder, password + "\n" + password + "\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string text = testing::read_file(folder / "protected.pub");
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(KorvalisBundle, SignsTheBundleAndTheManifestSoThatMinisignVerifiesBoth) {
  TempFolder temp;
  testing::MinisignTool minisign(temp / "keys");
  const std::string plain_key = minisign.make_key("maker");
  const std::string protected_key = make_protected_key(temp.path(), "s3cret pass");
  testing::write_file(temp / "password", "s3cret pass\n");
  testing::write_file(temp / "in.zip", small_zip());
  const struct {
    const char* name;
    std::string public_key;
    SigningKey key;
  } cases[] = {
      {"no password", plain_key, {temp / "keys/maker.key", std::nullopt}},
      {"password from a file", protected_key, {temp / "protected.key", temp / "password"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BundleJob job{"2.4.1", temp / "in.zip", temp / "bundle.zip", temp / "answer.json", c.key};
    const auto made = make_bundle(job);
    ASSERT_TRUE(made) << made.error();
    const json answer = json::parse(testing::read_file(temp / "answer.json"));
    ASSERT_TRUE(answer.contains("signature"));
    ASSERT_TRUE(answer["manifest"].contains("signature"));
    EXPECT_TRUE(answer["manifest"].contains("sha256"));
    expect_verified(c.public_key, temp / "bundle.zip", answer["signature"], temp.path());
    testing::write_file(temp / "manifest.json",
                        manifest_by_unzip(temp / "bundle.zip", temp.path()));
    expect_verified(c.public_key, temp / "manifest.json", answer["manifest"]["signature"],
                    temp.path());
    // minisign's own files stayed out of the maker's folder.
    EXPECT_FALSE(fs::exists(temp / "bundle.zip.minisig"));
  }

  // A wrong password: minisign's reason, and neither file.
  testing::write_file(temp / "wrong", "not the password\n");
  const BundleJob job{"2.4.1", temp / "in.zip", temp / "other.zip", temp / "other.json",
                      SigningKey{temp / "protected.key", temp / "wrong"}};
  const auto refused = make_bundle(job);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Wrong password"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(temp / "other.zip"));
  EXPECT_FALSE(fs::exists(temp / "other.json"));
}

TEST(KorvalisBundle, RefusesWhatTheInstallerCouldNotUseAndWritesNothing) {
  TempFolder temp;
  testing::MinisignTool minisign(temp / "keys");
  minisign.make_key("maker");
  const auto zip = [](std::vector<ZipItem> items) { return make_zip(items); };
  const ZipItem launcher{.name = "korvalis_launcher.exe", .data = kLauncher};
  const struct {
    const char* name;
    std::string input;
    std::string version;
    std::optional<SigningKey> key;
    std::string error;  // a part of the text
  } cases[] = {
      {"no ZIP", "not an archive at all", "1.0", {}, "cannot read the archive"},
      {"damaged entry",
       zip({launcher, {.name = "resources/a", .data = "a", .wrong_crc = true}}),
       "1.0",
       {},
       "\"resources/a\" is damaged: CRC-32 mismatch"},
      {"damaged entry the installation passes over",
       zip({launcher, {.name = "notes.txt", .data = "n", .wrong_crc = true}}),
       "1.0",
       {},
       "CRC-32"},
      {"encrypted entry",
       zip({launcher, {.name = "resources/a", .data = "a", .encrypted = true}}),
       "1.0",
       {},
       "encrypted"},
      {"no launcher",
       zip({{.name = "bin/korvalis_launcher.exe", .data = kLauncher}}),
       "1.0",
       {},
       "no korvalis_launcher.exe"},
      {"launcher without MZ",
       zip({{.name = "korvalis_launcher.exe", .data = "ELF"}}),
       "1.0",
       {},
       "\"MZ\""},
      {"two entries of one name",
       zip({launcher, {.name = "resources/a", .data = "1"}, {.name = "resources/a", .data = "2"}}),
       "1.0",
       {},
       "two entries are named \"resources/a\""},
      {"empty version", small_zip(), "", {}, "the version is empty"},
      {"version with a line break", small_zip(), "1.0\nx", {}, "control character"},
      {"signed version with a space", small_zip(), "1.0 beta",
       SigningKey{temp / "keys/maker.key", std::nullopt}, "space"},
      {"missing key", small_zip(), "1.0", SigningKey{temp / "none.key", std::nullopt},
       "cannot read the secret key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(temp / "in.zip", c.input);
    const BundleJob job{c.version, temp / "in.zip", temp / "out/bundle.zip",
                        temp / "out/answer.json", c.key};
    fs::create_directories(temp / "out");
    const auto made = make_bundle(job);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find(c.error), std::string::npos) << made.error();
    EXPECT_TRUE(fs::is_empty(temp / "out"));
  }
}

TEST(KorvalisBundle, CommandLineAnswersWithUsageErrorsAndOneLineFailures) {
  TempFolder temp;
  testing::write_file(temp / "in.zip", small_zip());
  const std::string in = (temp / "in.zip").string();
  const std::string out = (temp / "bundle.zip").string();
  const std::string answer = (temp / "answer.json").string();
  using Words = std::vector<std::string>;
  const struct {
    Words arguments;
    int exit_code;
  } cases[] = {
      {{}, 2},
      {{"--version", "1.0", "--in", in, "--out", out}, 2},  // no --answer
      {{"--version", "1.0", "--in", in, "--out", out, "--answer", answer, "--bogus", "x"}, 2},
      {{"--version", "1.0", "--in", in, "--out", out, "--answer", answer, "--version", "2"}, 2},
      {{"--version", "1.0", "--in", in, "--out", out, "--answer", answer, "--password-file", in},
       2},
      {{"--version", "1.0", "--in", in, "--out", out, "--answer"}, 2},
      {{"--version", "1.0", "--in", (temp / "none.zip").string(), "--out", out, "--answer", answer},
       1},
      {{"--version", "1.0", "--in", in, "--out", out, "--answer", out}, 1},
      {{"--help"}, 0},
      {{"--version", "1.0", "--in", in, "--out", out, "--answer", answer}, 0},
  };
  for (const auto& c : cases) {
    const auto run = testing::run_program(build_paths::kBundleTool, c.arguments, temp.path());
    std::string words;
    for (const auto& word : c.arguments)
      words += word + " ";
    SCOPED_TRACE(words);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 2) {
      EXPECT_NE(run.err.find("\nusage: korvalis-bundle"), std::string::npos) << run.err;
    }
    if (c.exit_code == 1) {
      EXPECT_TRUE(run.err.starts_with("korvalis-bundle: ") &&
                  std::ranges::count(run.err, '\n') == 1)
          << run.err;
    }
  }
  EXPECT_TRUE(json::parse(testing::read_file(temp / "answer.json")).contains("manifest"));
}

}  // namespace
}  // namespace korvalis::bundle_maker
