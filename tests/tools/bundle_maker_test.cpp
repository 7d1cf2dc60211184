// The bundle korvalis-bundle writes: every other entry's bytes where they were, its manifest
// last and right, Zip64 kept, and the installer's own reader and unpacking taking the result.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/install/unpack/little_endian.hpp"
#include "core/install/unpack/unpack.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_maker/make_bundle.hpp"
#include "tools/bundle_maker/manifest.hpp"
#include "tools/bundle_maker/zip_rewrite.hpp"

namespace korvalis::bundle_maker {
namespace {

namespace fs = std::filesystem;
using install::ZipEntryRecord;
using testing::make_zip;
using testing::TempFolder;
using testing::ZipItem;
using testing::ZipMethod;
using testing::ZipOptions;
using json = nlohmann::json;

const std::string kLauncher = "MZ\x90 the launcher";
constexpr std::string_view kManifestName = "korvalis-manifest.json";

// The test's own SHA-256, not the tool's.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

std::vector<ZipEntryRecord> directory(const std::string& archive) {
  auto records = install::read_zip_directory(archive);
  EXPECT_TRUE(records) << (records ? "" : records.error());
  return records ? *records : std::vector<ZipEntryRecord>{};
}

// Each entry's local record in the file: from its header up to the next entry's, the last one
// up to the directory; data descriptors included.
std::vector<std::string_view> local_records(const std::string& archive,
                                            const std::vector<ZipEntryRecord>& records) {
  std::vector<std::uint64_t> starts;
  for (const auto& entry : records)
    starts.push_back(entry.local_header_offset);
  std::ranges::sort(starts);
  std::vector<std::string_view> found;
  for (const auto& entry : records) {
    const auto next = std::ranges::upper_bound(starts, entry.local_header_offset);
    const std::uint64_t end = next != starts.end() ? *next : records.front().central_offset;
    found.push_back(std::string_view(archive).substr(entry.local_header_offset,
                                                     end - entry.local_header_offset));
  }
  return found;
}

std::string data_of(const std::string& archive, const ZipEntryRecord& entry) {
  const auto data = install::open_zip_entry(archive, entry);
  EXPECT_TRUE(data);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

bool ends_with_zip64_records(const std::string& archive) {
  // Our end record has no comment; the Zip64 locator stands right before it.
  const std::size_t locator = archive.size() - 22 - 20;
  return archive.compare(locator, 4, "PK\x06\x07") == 0;
}

struct Made {
  std::string bundle;
  json answer;
  BundleMade made;
};

Made run_tool(const TempFolder& temp, const std::string& input, const std::string& version) {
  testing::write_file(temp / "in.zip", input);
  const BundleJob job{version, temp / "in.zip", temp / "bundle.zip", temp / "answer.json", {}};
  const auto made = make_bundle(job);
  EXPECT_TRUE(made) << (made ? "" : made.error());
  if (!made)
    return {};
  return {testing::read_file(temp / "bundle.zip"),
          json::parse(testing::read_file(temp / "answer.json")), *made};
}

std::vector<ZipItem> usual_items() {
  return {
      {.name = "korvalis_launcher.exe", .data = kLauncher, .method = ZipMethod::Deflate},
      {.name = "resources/", .data = ""},
      {.name = "resources/a.png", .data = std::string(3000, 'a')},
      {.name = "resources/img/b.bin",
       .data = std::string(70000, 'b') + "tail",
       .method = ZipMethod::Zstandard,
       .data_descriptor = true},
      {.name = "resources/Привет.txt", .data = "hello", .utf8_name = true},
      {.name = "bin/tool.dll", .data = "passed over"},
  };
}

std::string old_manifest() {
  return R"({"version":"0.9","entries":[]})";
}

TEST(BundleMaker, KeepsEveryOtherEntryAndAppendsTheManifestLast) {
  std::vector<ZipItem> zip64_items = usual_items();
  for (ZipItem& item : zip64_items)
    item.zip64 = true;
  std::vector<ZipItem> manifest_last = usual_items();
  manifest_last.push_back({.name = std::string(kManifestName), .data = old_manifest()});
  std::vector<ZipItem> manifest_between = usual_items();
  manifest_between.insert(manifest_between.begin() + 2,
                          {.name = std::string(kManifestName), .data = old_manifest()});
  const struct {
    std::string name;
    std::string input;
    bool zip64_end;
    std::uint64_t prefix;
  } cases[] = {
      {"methods, descriptors, folders, passed-over entries", make_zip(usual_items()), false, 0},
      {"an earlier manifest last", make_zip(manifest_last), false, 0},
      {"an earlier manifest between entries", make_zip(manifest_between), false, 0},
      {"Zip64 entries and end records", make_zip(zip64_items, {.zip64_end = true}), true, 0},
      {"a stub in front", std::string(1000, 'S') + make_zip(usual_items()), false, 1000},
  };
  // What the installation writes of usual_items(), in directory order.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"korvalis_launcher.exe", kLauncher},
      {"resources/a.png", std::string(3000, 'a')},
      {"resources/img/b.bin", std::string(70000, 'b') + "tail"},
      {"resources/Привет.txt", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const Made made = run_tool(temp, c.input, "2.4.1");
    ASSERT_FALSE(made.bundle.empty());
    EXPECT_TRUE(made.bundle.starts_with("PK\x03\x04"));
    EXPECT_EQ(made.made.dropped_prefix, c.prefix);
    EXPECT_EQ(ends_with_zip64_records(made.bundle), c.zip64_end);

    // The earlier manifest's own bytes go; every other entry's stay.
    std::vector<ZipEntryRecord> before;
    std::vector<std::string_view> before_bytes;
    const auto input_records = directory(c.input);
    const auto input_bytes = local_records(c.input, input_records);
    for (std::size_t i = 0; i < input_records.size(); ++i) {
      if (input_records[i].name != kManifestName) {
        before.push_back(input_records[i]);
        before_bytes.push_back(input_bytes[i]);
      }
    }
    const auto after = directory(made.bundle);
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto after_bytes = local_records(made.bundle, after);
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].flags, before[i].flags);
      EXPECT_EQ(after[i].crc32, before[i].crc32);
      EXPECT_EQ(after[i].compressed_size, before[i].compressed_size);
      EXPECT_TRUE(after_bytes[i] == before_bytes[i]) << after[i].name;
    }

    // The manifest: the last entry in the file and in the directory, stored, and right.
    const ZipEntryRecord& manifest = after.back();
    EXPECT_EQ(manifest.name, kManifestName);
    EXPECT_EQ(manifest.method, install::zip_method::kStored);
    for (const auto& entry : after)
      EXPECT_LE(entry.local_header_offset, manifest.local_header_offset);
    const std::string text = data_of(made.bundle, manifest);
    json expected_entries = json::array();
    for (const auto& [name, data] : written)
      expected_entries.push_back({{"name", name}, {"size", data.size()}, {"sha256", sha256(data)}});
    EXPECT_EQ(json::parse(text), json({{"version", "2.4.1"}, {"entries", expected_entries}}));
    // What the development server announces.
    const auto found_manifest = find_manifest(made.bundle);
    ASSERT_TRUE(found_manifest);
    EXPECT_EQ(std::string_view(found_manifest->data(), found_manifest->size()), text);

    EXPECT_EQ(made.answer, json({{"version", "2.4.1"},
                                 {"size", made.bundle.size()},
                                 {"sha256", sha256(made.bundle)},
                                 {"manifest", {{"sha256", sha256(text)}}}}));
    EXPECT_EQ(made.made.size, made.bundle.size());

    // The installer takes the bundle, manifest passed over.
    const auto found = install::unpack_bundle(made.bundle, testing::core_path(temp / "installed"));
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(install::check_unpacked_launcher(*found, testing::core_path(temp / "installed")));
    EXPECT_EQ(testing::read_file(temp / "installed/resources/img/b.bin"), written[2].second);
    EXPECT_FALSE(fs::exists(temp / "installed" / kManifestName));
  }
}

TEST(BundleMaker, ARunOverItsOwnBundleGivesTheSameBytes) {
  TempFolder temp;
  EXPECT_FALSE(find_manifest(make_zip(usual_items())));
  const Made first = run_tool(temp, make_zip(usual_items()), "2.4.1");
  TempFolder again;
  const Made second = run_tool(again, first.bundle, "2.4.1");
  EXPECT_EQ(second.bundle, first.bundle);
}

// Past 65,535 entries the count needs Zip64 end records, even where the input had none.
TEST(BundleMaker, ManyEntriesGetZip64EndRecords) {
  std::vector<ZipItem> items{{.name = "korvalis_launcher.exe", .data = kLauncher}};
  for (int i = 0; i < 65540; ++i)
    items.push_back({.name = "resources/" + std::to_string(i), .data = std::to_string(i % 7)});
  TempFolder temp;
  const Made made = run_tool(temp, make_zip(items), "3.0.0");
  ASSERT_FALSE(made.bundle.empty());
  EXPECT_TRUE(ends_with_zip64_records(made.bundle));
  const auto after = directory(made.bundle);
  ASSERT_EQ(after.size(), items.size() + 1);
  EXPECT_EQ(after.back().name, kManifestName);
  EXPECT_EQ(after[65540].name, "resources/65539");
  // Its form is checked by the table above; here that it lists them all (parsing a manifest of
  // this size would cost the sanitizer build seconds).
  const std::string manifest = data_of(made.bundle, after.back());
  std::size_t listed = 0;
  for (std::size_t at = 0; (at = manifest.find("{\"name\":", at)) != std::string::npos; ++at)
    ++listed;
  EXPECT_EQ(listed, items.size());
  EXPECT_TRUE(manifest.ends_with(R"({"name":"resources/65539","size":1,"sha256":")" +
                                 sha256(std::to_string(65539 % 7)) + "\"}]}"));
}

// One central record, alone in a directory, through the installer's reader.
std::expected<std::vector<ZipEntryRecord>, std::string> read_alone(const std::string& record) {
  std::string archive = record;
  install::put32(archive, 0x06054b50);
  install::put16(archive, 0);
  install::put16(archive, 0);
  install::put16(archive, 1);
  install::put16(archive, 1);
  install::put32(archive, record.size());
  install::put32(archive, 0);
  install::put16(archive, 0);
  return install::read_zip_directory(archive);
}

// A Zip64 record that states only its sizes there, its offset in 32 bits, as some writers make.
std::string with_zip64_sizes_only(std::string record) {
  const std::size_t field = 46 + record[28];  // names here are short
  record[field + 2] = 16;                     // the field's length: two sizes
  record.erase(field + 4 + 16, 8);
  record[30] = static_cast<char>(record[30] - 8);
  record.replace(42, 4, std::string(4, '\0'));
  return record;
}

TEST(BundleMaker, MovedRecordsStateTheirOffsetWhereTheReaderLooks) {
  const auto record_of = [](const ZipItem& item) {
    const std::string archive = make_zip({item});
    const auto records = install::read_zip_directory(archive);
    const auto& entry = records->front();
    return archive.substr(entry.central_offset, entry.central_size);
  };
  const std::string plain = record_of({.name = "resources/a", .data = "aaaa"});
  const std::string zip64 = record_of({.name = "resources/a", .data = "aaaa", .zip64 = true});
  constexpr std::uint64_t kFar = 5ull << 30;
  const struct {
    const char* name;
    std::string record;
    std::uint64_t offset;
    bool grows;
  } cases[] = {
      {"32-bit offset stays 32-bit", plain, 1234, false},
      {"32-bit offset grows a Zip64 field", plain, kFar, true},
      {"Zip64 sizes, the offset added after them", with_zip64_sizes_only(zip64), kFar, true},
      {"Zip64 offset stays in its field", zip64, 1234, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(read_alone(c.record)) << "the case's record itself";
    const auto moved = moved_central_record(c.record, c.offset);
    ASSERT_TRUE(moved) << moved.error();
    const auto read = read_alone(*moved);
    ASSERT_TRUE(read) << read.error();
    const ZipEntryRecord& entry = read->front();
    EXPECT_EQ(entry.local_header_offset, c.offset);
    EXPECT_EQ(entry.name, "resources/a");
    EXPECT_EQ(entry.uncompressed_size, 4u);
    EXPECT_EQ(entry.compressed_size, 4u);
    EXPECT_EQ(moved->size() > c.record.size(), c.grows);
  }
}

}  // namespace
}  // namespace korvalis::bundle_maker
