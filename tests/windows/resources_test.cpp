// The built executables read back (the shipping installer and korvalis-invoke): version block,
// icon group, manifest, and the DLLs the loader must find before our own code runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "core/platform/win32/wide.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

namespace fs = std::filesystem;

// Checks the executables in three ways: through the version API, as modules mapped for their
// resources, and as raw bytes whose import table is walked by hand. The suites are parameterised
// with functions that return a path, so a test calls GetParam()() to get its file and runs once
// for the installer and once for korvalis-invoke. ResourceFile maps the file before a test and
// unmaps it afterwards, and its resource() hands out views into that mapping. Expected values are
// spelled out here, so a change of version, icon or manifest has to be made here too.
std::string version_string(const std::vector<BYTE>& block, const wchar_t* name) {
  // The block name is the language and code page in hexadecimal, the same pair 0x0000 and 0x04B0
  // that VersionBlock expects under Translation.
  const std::wstring query = std::wstring(L"\\StringFileInfo\\000004B0\\") + name;
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
    return "<missing>";
  // For a string, length counts characters with the closing null, which must not reach the
  // comparison. value points into block, so the text is converted while block still lives.
  return platform::win32::from_wide(std::wstring_view(value, length > 0 ? length - 1 : 0));
}

// Both carry the same resources; the installer is the one users download.
class WindowsResources : public ::testing::TestWithParam<std::filesystem::path (*)()> {};

INSTANTIATE_TEST_SUITE_P(Executables, WindowsResources,
                         ::testing::Values(&testing::installer_program, &testing::invoke_program));

TEST_P(WindowsResources, VersionBlock) {
  const std::wstring file = GetParam()().native();
  DWORD handle = 0;
  // The size is 0 when the file has no version block or cannot be read. The vector is then empty
  // and the next assertion stops the test before data() is used.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(file.c_str(), &handle));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

  const std::pair<const wchar_t*, const char*> strings[] = {
      {L"CompanyName", "korvalis"},  {L"FileDescription", "korvalis_installer"},
      {L"FileVersion", "0.11.0"},    {L"ProductName", "korvalis_installer"},
      {L"ProductVersion", "0.11.0"},
  };
  for (const auto& [name, expected] : strings)
    EXPECT_EQ(version_string(block, name), expected) << platform::win32::from_wide(name);

  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // For this value the length is in bytes: one pair of two WORDs is 4, and a second language would
  // make it 8.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x0000000Bu);  // 0.11
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);           // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x0000000Bu);
}

// The file as data: resources without running anything of it.
class ResourceFile : public WindowsResources {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(GetParam()().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { FreeLibrary(module_); }

  // An absent resource gives an empty view, which callers test for. A found one is a view into the
  // mapped module, not a copy, so it must not be used after TearDown. FindResourceW takes the name
  // before the type, the reverse of the order here.
  std::string_view resource(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr)
      return {};
    HGLOBAL loaded = LoadResource(module_, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// Packing to 2 bytes matters for the entries: they take 14 bytes in the resource, while default
// alignment would round them up to 16 and shift all but the first.
struct IconDirectory {
  WORD reserved;
  WORD type;
  WORD count;
};
struct IconDirectoryEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  // Names the RT_ICON resource that holds the image itself; the group carries only descriptions.
  WORD id;
};
#pragma pack(pop)

// A derived fixture is a suite of its own, so it needs its own instantiation, or its tests would
// have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Executables, ResourceFile,
                         ::testing::Values(&testing::installer_program, &testing::invoke_program));

TEST_P(ResourceFile, IconGroupHoldsSixImagesInOrder) {
  const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), sizeof(IconDirectory));
  const auto* directory = reinterpret_cast<const IconDirectory*>(group.data());
  ASSERT_EQ(directory->count, 6);
  // The count is asserted first, so this bound of 6 + 6 * 14 = 90 bytes covers what the loop
  // reads.
  ASSERT_GE(group.size(), sizeof(IconDirectory) + 6 * sizeof(IconDirectoryEntry));
  const auto* entries = reinterpret_cast<const IconDirectoryEntry*>(directory + 1);
  std::vector<int> sizes;
  for (int i = 0; i < directory->count; ++i) {
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);  // 0 stands for 256
    EXPECT_EQ(entries[i].bit_count, 32) << "image " << i;
    EXPECT_FALSE(resource(RT_ICON, MAKEINTRESOURCEW(entries[i].id)).empty()) << "image " << i;
  }
  // Comparing vectors checks the order as well: the 32 pixel image has to come first.
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256}));
}

TEST_P(ResourceFile, ManifestWantsCommonControlsSixPerMonitorScalingLongPathsAndNoElevation) {
  const std::string manifest(resource(RT_MANIFEST, MAKEINTRESOURCEW(1)));
  ASSERT_FALSE(manifest.empty());
  // The parts are matched as literal text, so a manifest with the same meaning but other quotes,
  // prefixes or spacing fails too.
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"", "processorArchitecture=\"*\"", "level=\"asInvoker\"",
        ">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
  std::size_t dependencies = 0;
  // The closing tag starts with "</" and does not match, so an element counts once.
  for (std::size_t at = manifest.find("<dependentAssembly"); at != std::string::npos;
       at = manifest.find("<dependentAssembly", at + 1))
    ++dependencies;
  EXPECT_EQ(dependencies, 1u);
}

// The loader resolves imports before any of our code runs, searching the executable's folder
// first for every DLL outside its known set: the executable may import known DLLs only.
TEST_P(WindowsResources, ImportsOnlyDllsTheLoaderTakesFromTheSystem) {
  std::ifstream file(GetParam()(), std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_GT(image.size(), 0x40u);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* sections = IMAGE_FIRST_SECTION(nt);
  // The file is read as it lies on disk, while its headers give addresses as loaded. With a
  // section at address 0x3000 stored from offset 0x1A00, address 0x3010 becomes 0x1A10.
  auto offset_of = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return 0;
  };
  std::set<std::string> dlls;
  // The table has no count; a descriptor with a zero Name ends it.
  for (const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           image.data() + offset_of(imports.VirtualAddress));
       descriptor->Name != 0; ++descriptor) {
    std::string name(image.data() + offset_of(descriptor->Name));
    // Import names come in mixed case, so KERNEL32.dll must become kernel32.dll to match the list.
    // The unsigned char parameter keeps negative values away from tolower.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    dlls.insert(name);
  }
  const std::set<std::string> known{"kernel32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll",
                                    "ole32.dll",    "user32.dll", "gdi32.dll",    "oleaut32.dll"};
  // Without this, a walk that found no imports would pass the loop below.
  EXPECT_FALSE(dlls.empty());
  for (const std::string& dll : dlls)
    EXPECT_TRUE(known.contains(dll)) << dll << " would be searched for beside the executable";
}

}  // namespace
}  // namespace korvalis
