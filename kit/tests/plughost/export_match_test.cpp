// Export matching: a DLL's export table, as the PE reader gives it, matched
// with the interface's five exports.
#include "tools/plughost/checks/export_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/pe_image.h"

namespace {

using packplug::ImageExport;

// Export tables as a DLL's file may have them, each matched with the
// interface's.
TEST(MatchExports, NamesWhatIsMissingDecoratedExtraOrOutOfOrder) {
  // exports is the table fed to MatchExports; the three lists and inOrder are what it must report,
  // down to the exact wording of each entry.
  struct Case {
    const char* what;
    std::vector<ImageExport> exports;
    std::vector<std::wstring> missing, decorated, extras;
    bool inOrder;
  };
  // Appends its argument to a table that matches the interface exactly, so a case states only its
  // extras. OnLoad and OnUnload share the address 0x30, and the "exact" case shows that two names
  // on one routine are no finding.
  const auto all = [](std::vector<ImageExport> extra) {
    std::vector<ImageExport> exports = {{"Action", 1, 0x10},
                                        {"Info", 2, 0x20},
                                        {"OnLoad", 3, 0x30},
                                        {"OnUnload", 4, 0x30},
                                        {"Window", 5, 0x50}};
    exports.insert(exports.end(), extra.begin(), extra.end());
    return exports;
  };
  // An empty table misses all five names yet still counts as in order. A decorated name such as
  // _Action@4 stands in for Action: it is listed under decorated, and Action is not missing.
  // Beside a plain Info, _Info is only an extra. With Action at ordinal 2 and Info at 1, no list
  // gains an entry and inOrder alone turns false.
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
  for (const Case& test : cases) {
    const plughost::ExportMatch match = plughost::MatchExports(test.exports);
    EXPECT_EQ(match.missing, test.missing) << test.what;
    EXPECT_EQ(match.decorated, test.decorated) << test.what;
    EXPECT_EQ(match.extras, test.extras) << test.what;
    EXPECT_EQ(match.inOrder, test.inOrder) << test.what;
  }
}

}  // namespace
