// Unpacking bundles made by the test: which entries are written where, and every failure text.
#include "core/install/unpack/unpack.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <thread>

#include "core/install/unpack/entry_path.hpp"
#include "core/install/unpack/little_endian.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/install/zip_fixtures.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::TempFolder;
using testing::zip_fixture;
using testing::ZipItem;
using testing::ZipMethod;
using testing::ZipOptions;

// Begins with MZ because check_unpacked_launcher refuses a launcher without it. The byte 0x90 is
// not ASCII, so a step that treated content as text would show. The space after it also ends the
// hex escape.
const std::string kLauncher = "MZ\x90 launcher";

// Every regular file below `folder`, by its path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  // Sorted by path, so a comparison does not depend on the order in which the system lists a
  // folder.
  std::map<std::string, std::string> files;
  // By default the iterator lists a link to a folder but does not enter it, so files behind such a
  // link never reach the map. The test of leftovers relies on this.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Empty folders leave no trace in the map, so these comparisons say nothing about them.
    // generic_string() gives forward slashes on Windows too, which lets one set of expected paths
    // serve both systems.
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = testing::read_file(entry.path());
  }
  return files;
}

// `archive` with the byte at `offset` replaced.
std::string corrupt(std::string archive, std::size_t offset, char byte) {
  // at() throws when the offset lies past the end, so a wrongly computed offset fails the test
  // instead of writing outside the string. The archive came in by value, so the caller's copy
  // stays as it was.
  archive.at(offset) = byte;
  return archive;
}

// Runs both steps of an installation in their order and returns the first error. Tests that need
// to tell the steps apart call unpack_bundle or check_unpacked_launcher directly.
std::expected<void, std::string> unpack_and_check(const std::string& bundle,
                                                  const fs::path& folder) {
  const auto found = unpack_bundle(bundle, testing::core_path(folder));
  if (!found)
    return std::unexpected(found.error());
  // What unpack_bundle found goes on to the check, which turns a bundle without a launcher into an
  // error. Unpacking alone reports success in that case.
  return check_unpacked_launcher(*found, testing::core_path(folder));
}

// Both slashes separate components, and a leading slash or drive is dropped. A ".." takes back the
// component before it: "a/b/../../c" leaves just "c", while the second ".." in
// "resources/../../evil.dll" has nothing left to take back, so the whole name is refused instead
// of being cut down to "evil.dll".
TEST(EntryPath, KeepsEveryWriteInsideTheFolder) {
  using Components = std::vector<std::string>;
  const struct {
    // A std::string, so that the name with a NUL can be given with its length: 21 characters of
    // "korvalis_launcher.exe", the NUL and 4 of ".txt" make 26. Built from the bare literal it
    // would end at the NUL and equal the launcher's own name.
    std::string name;
    // Two outcomes mean that no file is written, and they differ: nullopt is a refused name, such
    // as one ending in a slash, while an empty list is a valid name that leads to the folder
    // itself, as "." does.
    std::optional<Components> path;
  } cases[] = {
      {"korvalis_launcher.exe", Components{"korvalis_launcher.exe"}},
      {"resources/img/b.png", Components{"resources", "img", "b.png"}},
      {"resources\\img\\b.png", Components{"resources", "img", "b.png"}},
      {"./korvalis_launcher.exe", Components{"korvalis_launcher.exe"}},
      {"/resources/x.png", Components{"resources", "x.png"}},
      {"C:\\resources\\x.png", Components{"resources", "x.png"}},
      {"c:resources/x.png", Components{"resources", "x.png"}},
      {"resources//./x.png", Components{"resources", "x.png"}},
      {"resources/../x.png", Components{"x.png"}},
      {"a/b/../../c", Components{"c"}},
      {"...", std::nullopt},
      {".", Components{}},
      {"", Components{}},
      {"resources/", std::nullopt},
      {"resources\\img\\", std::nullopt},
      {"../evil.dll", std::nullopt},
      {"resources/../../evil.dll", std::nullopt},
      {"C:\\..\\evil.dll", std::nullopt},
      {std::string("korvalis_launcher.exe\0.txt", 26), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_path(c.name), c.path) << c.name;
}

// Names Linux could write but Windows cannot hold as plain files are skipped on both systems.
TEST(EntryPath, SkipsNamesWindowsCannotHold) {
  // Device names are refused in any letter case, with any extension and also as a folder on the
  // way. COM and LPT count with the superscript digits too, written here as UTF-8 bytes. The last
  // two names are not valid UTF-8: 0xFF never occurs in it, and 0xD0 lacks its second byte.
  const std::string_view skipped[] = {
      "CON",
      "con",
      "Con.txt",
      "resources/aux.tar.gz",
      "resources/NUL ",
      "resources/nul .txt",
      "resources/prn",
      "resources/COM1",
      "resources/lpt9.log",
      "resources/COM\xC2\xB9",
      "resources/lpt\xC2\xB3.png",
      "resources/CONIN$",
      "resources/conout$.txt",
      "resources/CON/a.png",
      "resources/a:b.png",
      "resources/a.png:stream",
      "resources/a.",
      "resources/a ",
      "resources/img./a.png",
      "resources/ /a.png",
      "resources/tab\tname",
      "resources/\x01",
      "resources/\x1F",
      "resources/a<b",
      "resources/a>b",
      "resources/a\"b",
      "resources/a|b",
      "resources/a?b",
      "resources/a*b",
      "resources/\xFF.png",
      "resources/\xD0.png",
  };
  for (const std::string_view name : skipped)
    EXPECT_EQ(entry_path(name), std::nullopt) << name;
  // Near misses of the rules above, so that a check made too broad fails here. A device name must
  // fill the whole part before the first dot, which "CONSOLE" and "COM10" do not, and as an
  // extension, as in "a.con", it does no harm. A leading dot or space is fine; just the trailing
  // ones are refused.
  const std::string_view kept[] = {
      "resources/CONSOLE.txt",
      "resources/COM10",
      "resources/LPT",
      "resources/com0",
      "resources/auxiliary.png",
      "resources/a.con",
      "resources/.hidden",
      "resources/ leading",
      "resources/a b.png",
      "resources/a\x7F",
      "resources/\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.png",
      "resources/COM\xC2\xB9x",
      "resources/a.b.c",
  };
  for (const std::string_view name : kept)
    EXPECT_TRUE(entry_path(name)) << name;
}

// entry_kind gets the components that entry_path returns, so slashes, drives and ".." are already
// dealt with and position alone decides.
TEST(EntryPath, RecognisesTheLauncherAndResourcesInAnyLetterCase) {
  using Components = std::vector<std::string>;
  EXPECT_EQ(entry_kind(Components{"KORVALIS_Launcher.EXE"}), EntryKind::Launcher);
  // The launcher counts at the top of the bundle and nowhere deeper; otherwise a second program in
  // a subfolder could replace it.
  EXPECT_EQ(entry_kind(Components{"bin", "korvalis_launcher.exe"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"korvalis_launcher.exe.bak"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"Resources", "A.png"}), EntryKind::Resource);
  // A lone "resources" has nothing below the folder. Written as a file it would take the place of
  // the folder that resources go into.
  EXPECT_EQ(entry_kind(Components{"resources"}), EntryKind::Other);
  // The first component has to match whole; a comparison by prefix would let "resources2" through.
  EXPECT_EQ(entry_kind(Components{"resources2", "a.png"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"x.png"}), EntryKind::Other);
}

TEST(UnpackBundle, WritesTheLauncherAndResourcesAndNothingElse) {
  const struct {
    std::string label;
    // Items given by position list name, data, method, then three flags: encrypted, wrong CRC-32,
    // name declared as UTF-8. Later tests name the fields where they need others.
    std::vector<ZipItem> items;
    // Everything the folder must hold afterwards. The launcher and the "resources" folder get
    // their lower-case names whatever the bundle says, and deeper components keep their letters:
    // "Resources/Img/A.png" becomes "resources/Img/A.png". An entry missing from this map must be
    // skipped without failing the run.
    std::map<std::string, std::string> files;
  } cases[] = {
      {"layout",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/a.png", "A"},
        {"resources/img/b.png", "B"},
        {"readme.txt", "skipped"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/a.png", "A"},
        {"resources/img/b.png", "B"}}},
      {"letter case",
       {{"KORVALIS_Launcher.EXE", kLauncher},
        {"Resources/Img/A.png", "A"},
        {"RESOURCES\\b.png", "B"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Img/A.png", "A"},
        {"resources/b.png", "B"}}},
      {"directory entries",
       {{"resources/", ""},
        {"resources", "no slash"},
        {"resources/img/", ""},
        {"resources/img/c.png", "C"},
        {"./korvalis_launcher.exe", kLauncher}},
       {{"korvalis_launcher.exe", kLauncher}, {"resources/img/c.png", "C"}}},
      {"paths that climb, roots and drives",
       {{"korvalis_launcher.exe", kLauncher},
        {"../evil.dll", "E"},
        {"resources/../../evil.dll", "E"},
        {"resources/../x.png", "X"},
        {"resources/..", "names nothing"},
        {".", "names nothing"},
        {"/resources/x.png", "X1"},
        {"C:\\resources\\y.png", "Y"},
        {"bin/korvalis_launcher.exe", "MZ other"}},
       {{"korvalis_launcher.exe", kLauncher}, {"resources/x.png", "X1"}, {"resources/y.png", "Y"}}},
      {"names with NUL",
       {{"korvalis_launcher.exe", kLauncher},
        {std::string("korvalis_launcher.exe\0.txt", 26), "MZ not this one"},
        {std::string("resources/a.png\0/../../../evil", 30), "E"}},
       {{"korvalis_launcher.exe", kLauncher}}},
      {"names Windows cannot hold",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/aux.txt", "device"},
        {"resources/CON", "device"},
        {"resources/a.png:stream", "stream"},
        {"resources/b.png.", "trailing dot"},
        {"resources/b.png ", "trailing space"},
        {"resources/b.png", "B"},
        {"resources/what?.png", "question mark"},
        {"Resources/Img./c.png", "trailing dot in a folder"},
        {"resources/img/c.png", "C"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/b.png", "B"},
        {"resources/img/c.png", "C"}}},
      {"names beyond ASCII, declared UTF-8 or not",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Карта мира.png", "map", ZipMethod::Stored, false, false, true},
        {"resources/ж.txt", "zh"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Карта мира.png", "map"},
        {"resources/╨╢.txt", "zh"}}},  // UTF-8 bytes without the flag are code page 437
      {"names of the unpacker's own files",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/~korvalis-unpack.0123456789abcdef.3.tmp", "taken for a leftover later"},
        {"resources/~korvalis-unpack.lock", "L"},
        {"resources/~korvalis-unpack.txt", "T"}},
       {{"korvalis_launcher.exe", kLauncher}, {"resources/~korvalis-unpack.txt", "T"}}},
      {"the later launcher wins",
       {{"korvalis_launcher.exe", "MZ first"}, {"KORVALIS_LAUNCHER.exe", "MZ second"}},
       {{"korvalis_launcher.exe", "MZ second"}}},
      {"compression methods",
       {{"korvalis_launcher.exe", kLauncher + std::string(5000, 'L'), ZipMethod::Deflate},
        {"resources/z.bin", std::string(70000, 'Z') + "end", ZipMethod::Zstandard}},
       {{"korvalis_launcher.exe", kLauncher + std::string(5000, 'L')},
        {"resources/z.bin", std::string(70000, 'Z') + "end"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for every case; files left by one case would otherwise appear in the comparison
    // of the next.
    TempFolder temp;
    const auto checked = unpack_and_check(make_zip(c.items), temp.path());
    // The assertion has to come before anything that relies on success. It leaves the whole test,
    // so cases after a failing one do not run.
    ASSERT_TRUE(checked) << checked.error();
    // Comparing the whole map also catches files that should not exist, such as skipped entries or
    // the unpacker's own temporary and lock files.
    EXPECT_EQ(files_below(temp.path()), c.files);
  }
}

// An Info-ZIP Unicode Path extra field naming `utf8` for the stored name whose CRC-32 is `crc`.
std::string unicode_path_field(std::string_view utf8, std::uint32_t crc, char version = 1) {
  // Builds the field as it stands in a header: two bytes of identifier, two of size, then version,
  // CRC-32 and the name. The caller chooses CRC and version freely, so that fields the reader must
  // ignore can be made too.
  std::string field;
  put16(field, 0x7075);
  // The size counts what follows it: 1 byte of version, 4 of CRC-32 and the name. For
  // "resources/x.png", 15 bytes long, it is 20, and the whole field takes 24.
  put16(field, 5 + utf8.size());
  field += version;
  // This CRC covers the name stored in the header, not the one in the field. It shows whether the
  // field still belongs to its entry after a tool has renamed the entry without updating the
  // field.
  put32(field, crc);
  field += utf8;
  return field;
}

std::uint32_t crc_of(std::string_view bytes) {
  // zlib's CRC-32 starts from 0 and is the same checksum the ZIP format uses, so the result can be
  // compared directly with what the reader computes.
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The name of an entry has three possible sources: a valid Unicode Path field, UTF-8 when the flag
// is set, and code page 437 otherwise. The cases go through each and through the conditions that
// send the reader on to the next.
TEST(UnpackBundle, NamesAreDecodedAsTheFormatDefinesThem) {
  // "мир" and "пир" in KOI8-R, the bytes of a legacy Russian archiver: not UTF-8.
  const std::string mir = "resources/\xCD\xC9\xD2.png";
  // Differs from the name above in one byte. A decoder that put the same replacement character for
  // every byte it could not read would give both entries one path, and one file would be lost.
  const std::string pir = "resources/\xD0\xC9\xD2.png";
  // In code page 437 these three bytes are "ÄÖÜ", which is the name expected when the Unicode Path
  // field is ignored.
  const std::string legacy = "resources/\x8E\x99\x9A.png";
  const struct {
    std::string label;
    // The last case breaks one condition per entry: a CRC taken from another name, version 2, a
    // UTF-8 flag that already settles the name, and a field whose own name is not UTF-8. The other
    // conditions hold in each, so the stored name in the result points to the condition that was
    // tested.
    std::vector<ZipItem> items;
    // Without the launcher, which the loop adds to both the items and the expected files; without
    // it every case would fail the launcher check.
    std::map<std::string, std::string> files;
  } cases[] = {
      {"no flag: code page 437, one file per stored name",
       {{mir, "mir"}, {pir, "pir"}, {"resources/caf\x82.txt", "cafe"}},
       {{"resources/═╔╥.png", "mir"},
        {"resources/╨╔╥.png", "pir"},
        {"resources/café.txt", "cafe"}}},
      {"UTF-8 flag; names that are no UTF-8 despite it are skipped",
       {{.name = "resources/Карта.png", .data = "map", .utf8_name = true},
        {.name = "resources/\xFF.png", .data = "FF", .utf8_name = true},
        {.name = "resources/\xFE.png", .data = "FE", .utf8_name = true}},
       {{"resources/Карта.png", "map"}}},
      {"Unicode Path field whose CRC matches the stored name",
       {{.name = legacy,
         .data = "named",
         .extra = unicode_path_field("resources/Карта мира.png", crc_of(legacy))}},
       {{"resources/Карта мира.png", "named"}}},
      {"Unicode Path fields that do not count",
       {{.name = mir,
         .data = "renamed",
         .extra = unicode_path_field("resources/x.png", crc_of(pir))},
        {.name = pir,
         .data = "version 2",
         .extra = unicode_path_field("resources/y.png", crc_of(pir), 2)},
        {.name = "resources/\xC3\xA4.png",
         .data = "flagged",
         .utf8_name = true,
         .extra = unicode_path_field("resources/z.png", crc_of("resources/\xC3\xA4.png"))},
        {.name = legacy, .data = "not UTF-8", .extra = unicode_path_field("\xFF", crc_of(legacy))}},
       {{"resources/═╔╥.png", "renamed"},
        {"resources/╨╔╥.png", "version 2"},
        {"resources/ä.png", "flagged"},
        {"resources/ÄÖÜ.png", "not UTF-8"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    // A copy, because the cases are const and the launcher still has to be appended.
    auto items = c.items;
    items.push_back({"korvalis_launcher.exe", kLauncher});
    const auto checked = unpack_and_check(make_zip(items), temp.path());
    ASSERT_TRUE(checked) << checked.error();
    auto expected = c.files;
    expected["korvalis_launcher.exe"] = kLauncher;
    EXPECT_EQ(files_below(temp.path()), expected);
  }
}

// Without a Zip64 field the classic fields hold their whole range: 0xFFFFFFFF is no marker.
TEST(UnpackBundle, AllOnesInAnEntryWithoutZip64AreRealValues) {
  const struct {
    std::string label;
    // Each item really holds one byte, while the header states 4294967295 as its size or offset.
    // Where the entry is skipped the size does not matter; where it is written the data runs out,
    // and the offset points far past the end of the archive.
    ZipItem item;
    // Empty when the run must succeed.
    std::optional<std::string> error;
  } cases[] = {
      {"size of an entry not written",
       {.name = "notes/big.bin", .data = "x", .stated_size = 0xFFFFFFFF},
       std::nullopt},
      {"size of a resource",
       {.name = "resources/big.bin", .data = "x", .stated_size = 0xFFFFFFFF},
       "Ошибка распаковки ресурса: entry data shorter than its stated size"},
      {"local header offset",
       {.name = "resources/a.png", .data = "A", .stated_offset = 0xFFFFFFFF},
       "Ошибка чтения архива: local header missing (\"resources/a.png\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const auto checked =
        unpack_and_check(make_zip({{"korvalis_launcher.exe", kLauncher}, c.item}), temp.path());
    if (c.error) {
      ASSERT_FALSE(checked);
      // Compared in full, including the reader's reason: it shows that the number was used as a
      // size or offset, and not that some other check stopped the run.
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
  }
}

// Content that compresses, and differs along its length so that misplaced bytes show.
std::string sample(std::size_t size, char seed) {
  // With the seed 'a' the text begins "a0 a919 a838 ". The numbers repeat after 1000 steps, which
  // is 4890 characters. That does not divide 131072, so two neighbouring blocks of 128 KiB that
  // changed places would not match.
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() < size; ++i)
    text += std::string(1, seed) + std::to_string(i * 7919 % 1000) + ' ';
  // The loop adds whole pieces of up to 5 characters and can pass the size by 4, so the end is cut
  // to make the length exact. The tests of block sizes depend on that.
  text.resize(size);
  return text;
}

TEST(UnpackBundle, ReadsArchivesAsWritersMakeThem) {
  // A Zstandard block holds at most 128 KiB, so these lengths end exactly where a full block can
  // end. Different seeds make the contents differ from the first byte, so that data written to the
  // wrong entry shows.
  const std::string z128k = sample(131072, 'a');
  const std::string z256k = sample(2 * 131072, 'b');
  const std::string z384k = sample(3 * 131072, 'c');
  // Past the decoders' chunk and past the size up to which Deflate entries are decoded whole.
  const std::string big = sample(9 << 20, 'd');
  const struct {
    std::string label;
    std::vector<ZipItem> items;
    // Cases that leave this out use the builder's defaults; here the first one alone asks for the
    // Zip64 end record.
    ZipOptions options = {};
  } cases[] = {
      {"Zip64 extra fields on small entries",
       {{.name = "korvalis_launcher.exe", .data = kLauncher, .zip64 = true},
        {.name = "resources/a.png", .data = z128k, .method = ZipMethod::Deflate, .zip64 = true}},
       {.zip64_end = true}},
      {"data descriptors, with and without Zip64",
       {{.name = "korvalis_launcher.exe", .data = kLauncher, .data_descriptor = true},
        {.name = "resources/a.png",
         .data = z128k,
         .method = ZipMethod::Deflate,
         .data_descriptor = true,
         .zip64 = true},
        {.name = "resources/b.png",
         .data = z256k,
         .method = ZipMethod::Zstandard,
         .data_descriptor = true}}},
      {"Zstandard entries of 128 KiB and its multiples",
       {{.name = "korvalis_launcher.exe",
         .data = kLauncher + z128k.substr(0, 131070),
         .method = ZipMethod::Zstandard},
        {.name = "resources/128k", .data = z128k, .method = ZipMethod::Zstandard},
        {.name = "resources/256k", .data = z256k, .method = ZipMethod::Zstandard},
        {.name = "resources/384k", .data = z384k, .method = ZipMethod::Zstandard},
        {.name = "resources/empty", .data = "", .method = ZipMethod::Zstandard}}},
      {"entries larger than a decoding chunk",
       {{.name = "korvalis_launcher.exe", .data = kLauncher},
        {.name = "resources/deflate", .data = big, .method = ZipMethod::Deflate},
        {.name = "resources/zstd", .data = big, .method = ZipMethod::Zstandard},
        {.name = "resources/stored", .data = big}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const auto checked = unpack_and_check(make_zip(c.items, c.options), temp.path());
    ASSERT_TRUE(checked) << checked.error();
    std::map<std::string, std::string> expected;
    // The expected files come straight from the items, so every item here must be one that gets
    // written, under exactly the name it has. A case with a skipped entry or another letter case
    // needs its own map.
    for (const ZipItem& item : c.items)
      expected[item.name] = item.data;
    EXPECT_EQ(files_below(temp.path()), expected);
  }
}

// Archives written by other tools with the methods that need their own decoders; each holds
// the launcher and resources/text.txt made as the fixtures' script says.
TEST(UnpackBundle, ReadsTheRarerMethods) {
  // Must stay byte for byte what the fixtures were made from; a change here means making the
  // archives again.
  std::string lines;
  for (int line = 0; line < 2000; ++line)
    lines += "line " + std::to_string(line) + " of the bundle's text\n";
  // One pass of the lines takes 60890 bytes, so the second repeats it from that far back: beyond
  // the 32 KiB window of Deflate but within the 64 KiB of Deflate64. The run of 'x' adds very long
  // matches.
  const std::string text = lines + lines + std::string(100000, 'x');
  for (const std::string name : {"bzip2", "deflate64", "lzma", "ppmd"}) {
    SCOPED_TRACE(name);
    TempFolder temp;
    const auto checked = unpack_and_check(std::string(zip_fixture(name)), temp.path());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(files_below(temp.path()),
              (std::map<std::string, std::string>{{"korvalis_launcher.exe", "MZ" + text},
                                                  {"resources/text.txt", text}}));
  }
}

TEST(UnpackBundle, ReadsMoreEntriesThanTheClassicCountHolds) {
  // The classic end record counts entries in 16 bits. The 65602 entries made here wrap to 66, and
  // the two that matter come last, so a reader that stopped at the wrapped count would find
  // neither the launcher nor the resource.
  std::vector<ZipItem> items;
  for (int i = 0; i < 65600; ++i)
    items.push_back({"skipped/" + std::to_string(i), ""});
  items.push_back({"resources/last.png", "last"});
  items.push_back({"korvalis_launcher.exe", kLauncher});
  // The first pass gives the true count in a Zip64 end record. In the second the wrapped number is
  // all there is, and the reader has to go by the directory itself.
  for (const bool zip64 : {true, false}) {
    SCOPED_TRACE(zip64 ? "Zip64 end record" : "wrapped count");
    TempFolder temp;
    const auto checked = unpack_and_check(make_zip(items, {.zip64_end = zip64}), temp.path());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(files_below(temp.path()),
              (std::map<std::string, std::string>{{"korvalis_launcher.exe", kLauncher},
                                                  {"resources/last.png", "last"}}));
  }
}

// Entries decode side by side, yet the outcome is that of one entry after another.
TEST(UnpackBundle, DirectoryOrderDecidesWhateverFinishesFirst) {
  // 4 MiB, so that decoding takes far longer than for the entries of a few bytes beside it.
  const std::string slow = sample(4 << 20, 's');
  TempFolder temp;
  // Both orders are covered: for a.bin the slow entry comes first and must not overwrite the small
  // one when it finishes late, and for b.bin the slow one comes last and must win.
  // "Resources/a.bin" differs in letter case but leads to the same file.
  auto checked = unpack_and_check(make_zip({{"korvalis_launcher.exe", kLauncher},
                                            {"resources/a.bin", slow, ZipMethod::Deflate},
                                            {"Resources/a.bin", "small, later"},
                                            {"resources/b.bin", "B"},
                                            {"resources/b.bin", slow, ZipMethod::Zstandard}}),
                                  temp.path());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(files_below(temp.path()),
            (std::map<std::string, std::string>{{"korvalis_launcher.exe", kLauncher},
                                                {"resources/a.bin", "small, later"},
                                                {"resources/b.bin", slow}}));

  // The first failing entry gives the text, though a later one fails sooner.
  checked =
      unpack_and_check(make_zip({{"korvalis_launcher.exe", kLauncher},
                                 {"resources/slow.bin", slow, ZipMethod::Deflate, false, true},
                                 {"resources/quick.bin", "Q", ZipMethod::Stored, false, true},
                                 {.name = "resources/x.bin", .data = "X", .method_number = 5}}),
                       temp.path());
  ASSERT_FALSE(checked);
  // The wrong CRC of slow.bin is known after all 4 MiB are decoded, whereas the unknown method of
  // x.bin shows in its header. Had x.bin decided, the text would begin with "Ошибка чтения
  // архива".
  EXPECT_EQ(checked.error(), "Ошибка распаковки ресурса: CRC-32 mismatch");
}

TEST(UnpackBundle, AFailedUpdateLeavesTheInstalledFilesWhole) {
  const std::string old_launcher = "MZ the installed launcher";
  // 1 MiB, enough for a good part of the new content to be decoded before a wrong CRC comes to
  // light at the end.
  const std::string update = sample(1 << 20, 'u');
  const struct {
    std::string label;
    // The first three cases fail on the launcher itself. In the last one a resource fails and the
    // launcher stands after it, so the installed launcher must stay although its replacement is
    // intact.
    std::vector<ZipItem> items;
  } cases[] = {
      {"unknown method", {{.name = "korvalis_launcher.exe", .data = update, .method_number = 5}}},
      {"encrypted", {{"korvalis_launcher.exe", update, ZipMethod::Stored, true}}},
      {"CRC mismatch", {{"korvalis_launcher.exe", "MZ" + update, ZipMethod::Deflate, false, true}}},
      {"a later entry fails",
       {{"resources/a.png", "new A"},
        {"resources/img/b.png", update, ZipMethod::Zstandard, false, true},
        {"korvalis_launcher.exe", "MZ" + update}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    testing::write_file(temp / "korvalis_launcher.exe", old_launcher);
    testing::write_file(temp / "resources/a.png", "old A");
    ASSERT_FALSE(unpack_and_check(make_zip(c.items), temp.path()));
    // Entries before the failing one are in place, nothing after it; no temporary remains.
    auto expected = std::map<std::string, std::string>{{"korvalis_launcher.exe", old_launcher},
                                                       {"resources/a.png", "old A"}};
    // The case with several entries is the one whose first entry, a.png, succeeds. Another case
    // with more than one item would need its own expectation here.
    if (c.items.size() > 1)
      expected["resources/a.png"] = "new A";
    EXPECT_EQ(files_below(temp.path()), expected);
  }
}

TEST(UnpackBundle, ReplacesWhatTheBundleHoldsAndKeepsOlderResources) {
  TempFolder temp;
  // Longer than the new content on purpose: writing over the old file without shortening it would
  // leave the old tail behind.
  testing::write_file(temp / "korvalis_launcher.exe", "MZ old launcher, longer than the new one");
  testing::write_file(temp / "resources/a.png", "old A");
  // Not in the bundle, so it must survive; unpacking adds and replaces but does not clear the
  // folder.
  testing::write_file(temp / "resources/old.png", "old");
  const auto checked = unpack_and_check(
      make_zip({{"korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}}), temp.path());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(files_below(temp.path()),
            (std::map<std::string, std::string>{{"korvalis_launcher.exe", kLauncher},
                                                {"resources/a.png", "A"},
                                                {"resources/old.png", "old"}}));
}

// Temporaries of killed runs go with the next run, wherever unpacking writes; files that only
// look like them stay, and so does what a link leads to.
TEST(UnpackBundle, TheNextRunRemovesWhatKilledRunsLeftAndNothingElse) {
  // The form that is removed: "~korvalis-unpack.", 16 lower-case hex digits, a dot, a decimal
  // number and ".tmp".
  const std::string left = "~korvalis-unpack.0123456789abcdef.0.tmp";
  // Nearly every name breaks one part of that form: something after ".tmp", capital hex digits, no
  // number, 15 digits instead of 16, a letter for the number, no tilde. The last two are temporary
  // names of other shapes.
  const std::vector<std::string> kept_names = {
      "~korvalis-unpack.0123456789abcdef.0.tmp.txt",   "~korvalis-unpack.0123456789ABCDEF.5.tmp",
      "~korvalis-unpack.0123456789abcdef..tmp",        "~korvalis-unpack.0123456789abcde.0.tmp",
      "~korvalis-unpack.0123456789abcdef.x.tmp",       "korvalis-unpack.0123456789abcdef.0.tmp",
      "korvalis_launcher.exe.part-0123456789abcdef-0", "a.png.tmp",
  };
  TempFolder temp;
  TempFolder elsewhere;
  const fs::path folder = temp / "KORVALIS";
  std::map<std::string, std::string> expected = {{"korvalis_launcher.exe", kLauncher},
                                                 {"resources/a.png", "A"}};
  // The bundle writes nothing below resources/img, yet leftovers there must go as well: an earlier
  // run may have held other resources, so the cleaning has to cover the whole tree under
  // "resources".
  for (const std::string place : {"", "resources/", "resources/img/deep/"}) {
    testing::write_file(folder / (place + left), "left by a killed run");
    // Another run's digits and a number of two figures, so that the cleaning cannot depend on one
    // particular run.
    testing::write_file(folder / (place + "~korvalis-unpack.fedcba9876543210.12.tmp"), "and");
    for (const std::string& name : kept_names) {
      testing::write_file(folder / (place + name), "user's");
      expected[place + name] = "user's";
    }
  }
  // Outside the places unpacking writes to, or not a file: not the unpacker's.
  for (const std::string& path :
       {"other/" + left, std::string("~korvalis-unpack.1111111111111111.1.tmp/inside.txt")}) {
    // The name is right but the place is not, or the name belongs to a folder; in both cases the
    // file must stay.
    testing::write_file(folder / path, "user's");
    expected[path] = "user's";
  }
  testing::write_file(elsewhere / left, "elsewhere");
  std::error_code no_links;  // Wine makes none
  // With the error code a system that cannot make links does not throw, and the test goes on
  // without one. Where the link exists, cleaning must not follow it out of the folder.
  fs::create_directory_symlink(elsewhere.path(), folder / "resources/link", no_links);

  const auto checked = unpack_and_check(
      make_zip({{"korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}}), folder);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(files_below(folder), expected);
  // Checked separately, since files_below does not enter the link and would not notice the loss.
  EXPECT_EQ(testing::read_file(elsewhere / left), "elsewhere");
}

// Two runs into one folder at once: both succeed, one after the other, and leave one whole set.
TEST(UnpackBundle, RunsIntoOneFolderAtOnceTakeTurns) {
  std::vector<ZipItem> items = {{"korvalis_launcher.exe", "MZ" + sample(1 << 20, 'l')}};
  std::map<std::string, std::string> expected = {{"korvalis_launcher.exe", items[0].data}};
  for (int i = 0; i < 100; ++i) {
    // The 100 files share 7 folders, so two runs that did not wait for each other would often
    // create the same folders and files at the same moment.
    const std::string name = "resources/" + std::to_string(i % 7) + "/" + std::to_string(i);
    // Every size is different, 4000 to 4099 bytes, so content that ended up under another entry's
    // name would show.
    items.push_back({name, sample(4000 + i, 'r'), ZipMethod::Deflate});
    expected[name] = items.back().data;
  }
  const std::string bundle = make_zip(items);
  // Outside the loop, so the first round unpacks into an empty folder and the second replaces a
  // complete installation.
  TempFolder temp;
  for (int round = 0; round < 2; ++round) {
    std::expected<void, std::string> first;
    std::expected<void, std::string> second;
    {
      // The lambda writes to `first` by reference. The jthread joins at the end of the inner
      // block, and that makes it correct to read `first` below; without the block the checks would
      // race with the other run.
      std::jthread other([&] { first = unpack_and_check(bundle, temp.path()); });
      second = unpack_and_check(bundle, temp.path());
    }
    EXPECT_TRUE(first) << first.error();
    EXPECT_TRUE(second) << second.error();
    EXPECT_EQ(files_below(temp.path()), expected);
  }
}

TEST(UnpackBundle, FailuresEndTheRunWithTheirTexts) {
  const std::string launcher_first =
      make_zip({{"korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}});
  // Shortened by 30 bytes in one case: more than the 22 bytes of an end record without a comment,
  // so the reader finds no end record at all.
  const std::string full = make_zip({{"korvalis_launcher.exe", kLauncher}});
  const struct {
    std::string label;
    // Offsets passed to corrupt() count from the launcher's local header, which opens the archive.
    // It has 30 fixed bytes, the uncompressed size at 22, and then the name of 21, so data starts
    // at 51. 'X' at 22 turns the size 12 into 88; the other two offsets, 52 and 57, fall inside
    // the compressed data, the latter past Zstandard's 4-byte magic number.
    std::string bundle;
    // The prefix tells the stage: reading the archive for damaged structure, encryption and
    // unknown methods, unpacking for bad data, with separate texts for launcher and resource. An
    // unknown method fails the run even for an entry that would be skipped.
    std::string error_prefix;
    // True for texts that are complete in themselves; the others end in a reason from the reader,
    // whose wording is not fixed here.
    bool exact = false;
  } cases[] = {
      {"no launcher",
       make_zip({{"bin/korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}}),
       "В бандле нет korvalis_launcher.exe", true},
      {"no entries", make_zip({}), "В бандле нет korvalis_launcher.exe", true},
      {"no MZ", make_zip({{"korvalis_launcher.exe", "ZM launcher"}}),
       "Распакованный файл — не exe (нет MZ-заголовка)", true},
      {"one byte", make_zip({{"korvalis_launcher.exe", "M"}}),
       "Распакованный файл — не exe (нет MZ-заголовка)", true},
      {"cut off", full.substr(0, full.size() - 30), "Ошибка чтения архива: "},
      {"not an archive", "PK but nothing else", "Ошибка чтения архива: "},
      {"encrypted", make_zip({{"resources/a.png", "A", ZipMethod::Stored, true}}),
       "Ошибка чтения архива: "},
      {"launcher CRC",
       make_zip({{"korvalis_launcher.exe", kLauncher, ZipMethod::Deflate, false, true}}),
       "Ошибка распаковки exe: "},
      {"resource CRC", make_zip({{"resources/a.png", "A", ZipMethod::Stored, false, true}}),
       "Ошибка распаковки ресурса: "},
      {"Zstandard CRC",
       make_zip({{"resources/z.bin", std::string(300000, 'z'), ZipMethod::Zstandard, false, true}}),
       "Ошибка распаковки ресурса: "},
      {"unknown method", make_zip({{.name = "resources/a.png", .data = "A", .method_number = 5}}),
       "Ошибка чтения архива: "},
      {"unknown method of an entry not written",
       make_zip({{.name = "readme.txt", .data = "A", .method_number = 5}}),
       "Ошибка чтения архива: "},
      {"local header names another file",
       make_zip({{.name = "resources/a.png", .data = "A", .local_name = "resources/b.png"}}),
       "Ошибка чтения архива: "},
      {"local header states another size",
       corrupt(make_zip({{"korvalis_launcher.exe", kLauncher}}), 22, 'X'),
       "Ошибка чтения архива: "},
      {"damaged Deflate data",
       corrupt(make_zip({{"korvalis_launcher.exe", kLauncher + std::string(500, 'L'),
                          ZipMethod::Deflate}}),
               30 + 21 + 1, '\xFF'),
       "Ошибка распаковки exe: "},
      {"damaged Zstandard data",
       corrupt(make_zip({{"korvalis_launcher.exe", kLauncher, ZipMethod::Zstandard}}), 30 + 21 + 6,
               '\xFF'),
       "Ошибка распаковки exe: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const auto checked = unpack_and_check(c.bundle, temp.path());
    // Has to stop the test: calling error() on a result that holds success is undefined.
    ASSERT_FALSE(checked);
    if (c.exact) {
      EXPECT_EQ(checked.error(), c.error_prefix);
    } else {
      EXPECT_TRUE(checked.error().starts_with(c.error_prefix)) << checked.error();
      EXPECT_GT(checked.error().size(), c.error_prefix.size()) << "the reader says why";
    }
  }
}

TEST(UnpackBundle, FilesThatCannotBeCreatedOrReadBackFailWithTheSystemsDescription) {
  TempFolder temp;
  testing::write_file(temp / "file", "a file where the folder should be");
  const auto target = testing::core_path(temp / "file");
  // Taken from the standard library instead of being spelled out, because the wording differs
  // between systems.
  const std::string not_a_directory = std::make_error_code(std::errc::not_a_directory).message();

  // The target is itself a file. The launcher goes directly into it, so creating the file is the
  // step that fails.
  auto found = unpack_bundle(make_zip({{"korvalis_launcher.exe", kLauncher}}), target);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "Ошибка создания файла: " + not_a_directory);

  // A resource first needs its "resources" folder, so the same target now fails one step earlier
  // and with another text.
  found = unpack_bundle(make_zip({{"resources/a.png", "A"}}), target);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("Ошибка создания директории: ")) << found.error();

  // A folder where the resource file should be.
  fs::create_directories(temp / "F/resources/a.png");
  // Here the folders can be made, and the failure comes from a.png, whose place is taken by a
  // folder.
  found = unpack_bundle(make_zip({{"resources/a.png", "A"}}), testing::core_path(temp / "F"));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "Ошибка создания файла: " + std::make_error_code(std::errc::is_a_directory).message());

  // The launcher was written but cannot be read back.
  fs::create_directories(temp / "G/korvalis_launcher.exe");
  // Called without unpacking, with `true` standing for a launcher that was found. A folder under
  // the launcher's name makes reading fail, which must give its own text and not the one about the
  // missing MZ header.
  const auto checked = check_unpacked_launcher(true, testing::core_path(temp / "G"));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "Ошибка чтения exe: " + std::make_error_code(std::errc::is_a_directory).message());
}

}  // namespace
}  // namespace korvalis::install
