// The PE reader, the version resource reader and export matching on real
// images the MinGW toolchains made (images/make_images.sh), and on every
// truncated prefix and every damaged header byte of them: each read is
// checked, so a damaged image gives ImageDamaged or the whole image's own
// answers, never a read out of bounds (AddressSanitizer watches) and never
// other answers.
#include "tools/host/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/version_resource.h"
#include "tools/plughost/checks/export_match.h"

namespace {

using packplug::ImageDamaged;
using packplug::ImageExport;
using packplug::MemoryImageBytes;
using packplug::PeImage;

// The directory comes from the build as a macro that must be a string. A file that cannot be
// opened gives an empty vector and no error here; SetUp catches that by the size.
std::vector<std::uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(std::string(PLUGHOST_TEST_IMAGES) + "/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Everything the checks read from an image, as text to compare.
struct Reading {
  std::uint16_t machine = 0;
  bool is64 = false;
  std::vector<std::string> exports;  // "name@ordinal:address"
  std::vector<std::string> imports;  // "dll:function,..."
  std::optional<std::vector<std::uint8_t>> versionBlock;
  // Exports and imports are compared as ordered lists, so the same entries in another order count
  // as a different reading. Two absent version blocks are equal; an absent one and an empty one
  // are not.
  bool operator==(const Reading& other) const {
    return machine == other.machine && is64 == other.is64 && exports == other.exports &&
           imports == other.imports && versionBlock == other.versionBlock;
  }
};

// The layout is read before anything is asked of the image. ImageDamaged from any step leaves this
// function, so a half-filled Reading never reaches a comparison.
Reading Read(const std::vector<std::uint8_t>& bytes) {
  PeImage image(std::make_unique<MemoryImageBytes>(bytes));
  image.ReadLayout();
  Reading reading;
  reading.machine = image.Machine();
  reading.is64 = image.Is64();
  // This call and the two other unqualified readers below are found through the namespace of their
  // PeImage argument.
  for (const ImageExport& entry : ReadExports(image)) {
    reading.exports.push_back(entry.name + "@" + std::to_string(entry.ordinal) + ":" +
                              std::to_string(entry.address));
  }
  for (const packplug::ImageImport& import : ReadImports(image)) {
    // Delayed imports are marked, so moving a DLL from one kind to the other changes the text.
    // Every function is followed by a comma, the last one too, which is why the expected line ends
    // in one.
    std::string line = import.dll + (import.delayed ? " (delayed):" : ":");
    for (const std::string& function : import.functions) line += function + ",";
    reading.imports.push_back(line);
  }
  reading.versionBlock = ReadVersionBlock(image);
  return reading;
}

class RealImage : public testing::TestWithParam<const char*> {
 protected:
  // A missing or short file stops here, and the test body does not run. The bound also serves the
  // header test, which writes to each of the first 1024 bytes without checking the size.
  void SetUp() override {
    bytes_ = ReadFile(GetParam());
    ASSERT_GT(bytes_.size(), 1024u) << GetParam();
  }
  std::vector<std::uint8_t> bytes_;
};

TEST_P(RealImage, ReadsWhatTheToolchainWrote) {
  const Reading reading = Read(bytes_);
  // The expected width comes from the file's name, so renaming an image means changing this line.
  const bool is64 = std::string(GetParam()) == "tiny64.dll";
  EXPECT_EQ(reading.is64, is64);
  EXPECT_EQ(reading.machine, is64 ? 0x8664 : 0x14C);
  ASSERT_EQ(reading.imports.size(), 1u);
  EXPECT_EQ(reading.imports[0], "KERNEL32.dll:GetTickCount,");

  // The image is read again because Reading keeps only text, while MatchExports needs the export
  // entries themselves.
  PeImage image(std::make_unique<MemoryImageBytes>(bytes_));
  image.ReadLayout();
  const std::vector<ImageExport> exports = ReadExports(image);
  const plughost::ExportMatch match = plughost::MatchExports(exports);
  EXPECT_TRUE(match.missing.empty());
  EXPECT_TRUE(match.decorated.empty());
  EXPECT_TRUE(match.extras.empty());
  EXPECT_TRUE(match.inOrder);
  // OnUnload is OnLoad's routine.
  ASSERT_NE(match.found[packplug::exported::OnLoad], nullptr);
  ASSERT_NE(match.found[packplug::exported::OnUnload], nullptr);
  EXPECT_EQ(match.found[packplug::exported::OnLoad]->address,
            match.found[packplug::exported::OnUnload]->address);

  ASSERT_TRUE(reading.versionBlock.has_value());
  const packplug::VersionResource resource = packplug::ReadVersionResource(*reading.versionBlock);
  ASSERT_TRUE(resource.fixed.has_value());
  // The fixed numbers and the version string are separate parts of the resource: four numbers in
  // one, "01.02.0003" with its leading zeros in the other. Neither may be derived from the other.
  EXPECT_EQ(packplug::FileVersionNumbers(*resource.fixed),
            (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(resource.fileVersion, std::wstring(L"01.02.0003"));
  EXPECT_EQ(resource.String(L"ProductName"), std::wstring(L"tiny"));
  EXPECT_EQ(resource.translation, (std::vector<std::uint16_t>{0x0409, 1200}));
}

// Every prefix of the file: damaged, or (when the cut is past all it reads)
// read as the whole file.
TEST_P(RealImage, EveryTruncatedPrefixIsDamagedOrTheSame) {
  // Outside the try, so damage reported for the complete file fails the test instead of being
  // counted.
  const Reading whole = Read(bytes_);
  std::size_t damaged = 0;
  for (std::size_t size = 0; size < bytes_.size(); ++size) {
    // A new vector for each cut, holding just those bytes, so that reading past the cut is reading
    // past the data and not into the rest of the file.
    const std::vector<std::uint8_t> prefix(bytes_.begin(),
                                           bytes_.begin() + static_cast<std::ptrdiff_t>(size));
    try {
      EXPECT_TRUE(Read(prefix) == whole) << "the first " << size << " bytes read otherwise";
    } catch (const ImageDamaged& damage) {
      // Only ImageDamaged is an accepted answer, and it must say why; any other exception fails
      // the test. The count keeps the test from passing when hardly any cut is noticed: for 4000
      // bytes, more than 2000 cuts must be refused.
      EXPECT_FALSE(damage.why.empty());
      ++damaged;
    }
  }
  // The version resource lies near the end: nearly every cut damages.
  EXPECT_GT(damaged, bytes_.size() / 2);
}

// Every byte of the headers set to 0xFF, then to 0x00: damaged, or read.
TEST_P(RealImage, EveryDamagedHeaderByteIsReadSafely) {
  // 0xFF tends to make sizes and offsets huge, 0x00 to make them vanish. Each try starts from an
  // intact copy, so one byte at a time is wrong.
  for (const std::uint8_t value : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
    for (std::size_t at = 0; at < 1024; ++at) {
      std::vector<std::uint8_t> damaged = bytes_;
      damaged[at] = value;
      try {
        // Nothing is compared with the whole image's reading, since a changed byte may lie in a
        // field that still reads as valid. What counts is that the read ends normally or with
        // ImageDamaged.
        const Reading reading = Read(damaged);
        if (reading.versionBlock) packplug::ReadVersionResource(*reading.versionBlock);
      } catch (const ImageDamaged&) {
      }
    }
  }
}

// Every prefix of the version block, and every byte of it damaged.
TEST_P(RealImage, EveryVersionBlockPrefixIsDamagedOrRead) {
  // Both images hold a version block, as the first test asserts, so it is taken without a check.
  // It is stored by value because the Reading it comes from is gone after this line.
  const std::vector<std::uint8_t> block = *Read(bytes_).versionBlock;
  for (std::size_t size = 0; size < block.size(); ++size) {
    const std::vector<std::uint8_t> prefix(block.begin(),
                                           block.begin() + static_cast<std::ptrdiff_t>(size));
    try {
      packplug::ReadVersionResource(prefix);
    } catch (const ImageDamaged& damage) {
      EXPECT_FALSE(damage.why.empty());
    }
  }
  for (std::size_t at = 0; at < block.size(); ++at) {
    std::vector<std::uint8_t> damaged = block;
    // Inverting always changes the byte, where a fixed value might equal what was there. The
    // result of ~ is an int, so the cast brings it back to eight bits: 0x0F becomes 0xF0.
    damaged[at] = static_cast<std::uint8_t>(~damaged[at]);
    try {
      packplug::ReadVersionResource(damaged);
    } catch (const ImageDamaged&) {
    }
  }
}

// Runs each RealImage test once per file; the names are the parameter that SetUp opens.
INSTANTIATE_TEST_SUITE_P(Images, RealImage, testing::Values("tiny64.dll", "tiny32.dll"));

TEST(VersionNumbers, ReadsTextAndRefusesWhatDoesNotFit) {
  // Leading zeros do not make a number octal or drop it, and three parts stay three, with no
  // fourth filled in. A comma with a space separates as a dot does. 65536 is one more than 16 bits
  // hold, and it voids the whole text instead of being cut to 0.
  EXPECT_EQ(packplug::VersionNumbers(L"01.00.0000"), (std::vector<std::uint32_t>{1, 0, 0}));
  EXPECT_EQ(packplug::VersionNumbers(L"1, 2, 3, 4"), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(packplug::VersionNumbers(L"1.65536"), std::nullopt);
}

// Export tables as a DLL's file may have them, each matched with the
// interface's.
TEST(MatchExports, NamesWhatIsMissingDecoratedExtraOrOutOfOrder) {
  struct Case {
    const char* what;
    std::vector<ImageExport> exports;
    std::vector<std::wstring> missing, decorated, extras;
    bool inOrder;
  };
  // Takes its extras by value and puts them after the five, so they never disturb the order of the
  // interface's own entries.
  const auto all = [](std::vector<ImageExport> extra) {
    std::vector<ImageExport> exports = {{"Action", 1, 0x10},
                                        {"Info", 2, 0x20},
                                        {"OnLoad", 3, 0x30},
                                        {"OnUnload", 4, 0x30},
                                        {"Window", 5, 0x50}};
    exports.insert(exports.end(), extra.begin(), extra.end());
    return exports;
  };
  // An entry with an empty name is known by its ordinal alone, so it is reported as "@9 (by
  // ordinal only)". The extras here keep the order of the table.
  const Case cases[] = {
      {"exact", all({}), {}, {}, {}, true},
      {"nothing", {}, {L"Action", L"Info", L"OnLoad", L"OnUnload", L"Window"}, {}, {}, true},
      {"an extra by name and one by ordinal",
       all({{"Extra", 6, 0x60}, {"", 9, 0x90}}),
       {},
       {},
       {L"Extra", L"@9 (by ordinal only)"},
       true},
      {"stdcall-decorated",
       {{"_Action@4", 1, 0x10},
        {"Info", 2, 0x20},
        {"OnLoad", 3, 0x30},
        {"OnUnload", 4, 0x30},
        {"@Window@4", 5, 0x50}},
       {},
       {L"Action as _Action@4 (stdcall-style)", L"Window as @Window@4 (fastcall-style)"},
       {},
       true},
      {"a decorated twin of a present name is an extra",
       all({{"_Info", 6, 0x20}}),
       {},
       {},
       {L"_Info"},
       true},
      {"ordinals swapped",
       {{"Action", 2, 0x10},
        {"Info", 1, 0x20},
        {"OnLoad", 3, 0x30},
        {"OnUnload", 4, 0x30},
        {"Window", 5, 0x50}},
       {},
       {},
       {},
       false},
  };
  // Expectations that do not stop the loop, so one run shows every failing case, each under its
  // own label.
  for (const Case& test : cases) {
    const plughost::ExportMatch match = plughost::MatchExports(test.exports);
    EXPECT_EQ(match.missing, test.missing) << test.what;
    EXPECT_EQ(match.decorated, test.decorated) << test.what;
    EXPECT_EQ(match.extras, test.extras) << test.what;
    EXPECT_EQ(match.inOrder, test.inOrder) << test.what;
  }
}

}  // namespace
