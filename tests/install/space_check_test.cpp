// The free space check: its sizes as the user reads them, and unpacking onto small volumes.
#include "core/install/space_check.hpp"

#include <gtest/gtest.h>

#include "core/install/unpack/unpack.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipMethod;

// Tests the free space check that comes before a bundle's files are written: sizes are rounded to
// whole clusters and summed without wrapping, and a shortage is worded with the need rounded up
// and the free space rounded down. The last test runs `unpack_bundle` on small mounted volumes and
// ends early, as skipped, where such a volume cannot be mounted.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(SpaceCheck, SizesAreRoundedSoThatAShortageNeverLooksLikeEnough) {
  const struct {
    std::uint64_t bytes;
    // Rounding can change the unit: 1023 MiB and one byte goes up to 1024 MiB, shown as 1,0 ГБ,
    // while one byte under a GiB goes down to 1023 МБ.
    bool round_up;
    std::string text;
  } cases[] = {
      {0, true, "0 МБ"},
      {1, true, "1 МБ"},
      {1, false, "0 МБ"},
      {65 * kMiB, true, "65 МБ"},
      {65 * kMiB + 1, true, "66 МБ"},
      {65 * kMiB + 1, false, "65 МБ"},
      {1023 * kMiB, true, "1023 МБ"},
      {1023 * kMiB + 1, true, "1,0 ГБ"},
      {kGiB, false, "1,0 ГБ"},
      {kGiB - 1, false, "1023 МБ"},
      {kGiB + 1, true, "1,1 ГБ"},
      // Just under 1.3 GiB: a tenth is no whole number of bytes.
      {kGiB * 13 / 10, false, "1,2 ГБ"},
      {kGiB * 13 / 10, true, "1,3 ГБ"},
      {kGiB * 25, false, "25,0 ГБ"},
      {UINT64_MAX, true, "17179869184,0 ГБ"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(size_text(c.bytes, c.round_up), c.text) << c.bytes << (c.round_up ? " up" : " down");
  EXPECT_EQ(space_shortage_text(65 * kMiB + 1, kGiB + kGiB / 2),
            "Недостаточно места на диске: для установки нужно 66 МБ, свободно 1,5 ГБ");
}

TEST(SpaceCheck, FilesTakeWholeClustersAndSumsNeverWrap) {
  EXPECT_EQ(bytes_on_disk(0), 0u);
  EXPECT_EQ(bytes_on_disk(1), 4096u);
  EXPECT_EQ(bytes_on_disk(4096), 4096u);
  EXPECT_EQ(bytes_on_disk(4097), 8192u);
  // Rounding this up to a multiple of 4096 would wrap to 0 and make a huge file seem to need no
  // space, so the result stays at the maximum.
  EXPECT_EQ(bytes_on_disk(UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(add_sizes(UINT64_MAX - 1, 5), UINT64_MAX);
  EXPECT_EQ(add_sizes(2, 3), 5u);
}

// A volume too small fails the unpacking before anything is written; one big enough takes it.
// Sizes come from the central directory: nine MiB of zeros are a few KiB in the bundle.
TEST(SpaceCheck, UnpackingChecksTheVolumeFirst) {
  const std::string small_bundle = make_zip({{"korvalis_launcher.exe", "MZ launcher"}});
  const std::string large_bundle =
      make_zip({{"korvalis_launcher.exe", "MZ launcher"},
                {"resources/data.bin", std::string(9 * kMiB, '\0'), ZipMethod::Deflate}});
  // A check by packed size would ask for about 65 МБ and let the 72 MiB volume through; the 74 МБ
  // expected below shows that the unpacked 9 MiB count.
  ASSERT_LT(large_bundle.size(), kMiB);
  const struct {
    const char* label;
    std::uint64_t volume;
    // A reference, because the address comparison at the end tells by it which bundle the row
    // used; a copy would match neither.
    const std::string& bundle;
    std::uint64_t leftover;  // a killed run's temporary, which goes before the check
    std::optional<std::string> error;
  } cases[] = {
      {"below the margin", 16 * kMiB, small_bundle, 0,
       "Недостаточно места на диске: для установки нужно 65 МБ, свободно 16 МБ"},
      {"the margin and the files", 72 * kMiB, large_bundle, 0,
       "Недостаточно места на диске: для установки нужно 74 МБ, свободно 72 МБ"},
      {"enough", 80 * kMiB, large_bundle, 0, std::nullopt},
      {"enough once a killed run's leftover is gone", 72 * kMiB, small_bundle, 16 * kMiB,
       std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TempFolder temp;
    const fs::path folder = temp / "KORVALIS";
    fs::create_directories(folder);
    auto volume = testing::SmallVolume::mount(folder, c.volume);
    if (!volume)
      GTEST_SKIP() << volume.error();
    // 72 MiB less this 16 MiB leaves at most 56 MiB free, under the 65 needed, so the row passes
    // if the leftover is deleted before the free space is read.
    if (c.leftover > 0)
      testing::write_file(folder / "~korvalis-unpack.0123456789abcdef.0.tmp",
                          std::string(c.leftover, 'x'));
    const auto unpacked = unpack_bundle(c.bundle, testing::core_path(folder));
    if (c.error) {
      EXPECT_EQ(unpacked, std::unexpected(*c.error)) << c.label;
      EXPECT_TRUE(fs::is_empty(folder)) << c.label;
    } else {
      EXPECT_EQ(unpacked, true) << c.label;
      EXPECT_EQ(fs::exists(folder / "resources" / "data.bin"), &c.bundle == &large_bundle)
          << c.label;
    }
  }
}

}  // namespace
}  // namespace korvalis::install
