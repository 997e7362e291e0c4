// The step table as check --list shows it: every level's steps, each named
// once, with its limits' values written in from the one table of them.
#include "tools/plughost/run/step_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StepTable, TheListWritesEachLimitFromTheTable) {
  const std::wstring list = plughost::StepList();
  EXPECT_NE(list.find(L"  load                the DLL loads, its DllMain returning within 20 s\n"),
            std::wstring::npos)
      << list;
  EXPECT_NE(list.find(L"  long run            20,000 calls over every shape of request\n"),
            std::wstring::npos);
  EXPECT_EQ(plughost::StepChecks(*plughost::StepNamed(L"request sizes")),
            L"requests of 1 to 50,000 items and up to 16 MiB, each answered well-formed within 5 s "
            L"of CPU, then 200 calls in a row");
  EXPECT_EQ(list.find(L"{"), std::wstring::npos) << "a limit's name left unfilled";
  for (std::size_t at = 0, end; at < list.size(); at = end + 1) {
    end = list.find(L'\n', at);
    EXPECT_LE(end - at, 79u) << list.substr(at, end - at);
  }
}

TEST(StepTable, LevelsAddStepsAndNamesFindThem) {
  std::set<std::wstring> names;
  for (const plughost::Step& step : plughost::AllSteps()) {
    EXPECT_TRUE(names.insert(step.name).second) << "named twice";
  }
  EXPECT_LT(plughost::StepsOf(1, false).size(), plughost::StepsOf(2, false).size());
  EXPECT_LT(plughost::StepsOf(2, false).size(), plughost::StepsOf(2, true).size());
  std::vector<const plughost::Step*> steps;
  std::wstring unknown;
  ASSERT_TRUE(plughost::StepsNamed({L"leaks"}, &steps, &unknown));
  ASSERT_EQ(steps.size(), 2u);  // the load step first: leaks needs the plugin loaded
  EXPECT_EQ(std::wstring(steps[0]->name), plughost::kLoadStep);
  EXPECT_FALSE(plughost::StepsNamed({L"leaks", L"bogus"}, &steps, &unknown));
  EXPECT_EQ(unknown, L"bogus");
}

}  // namespace
