// What every plugin of this interface owes its host, whatever its behaviour:
// Action answers every request, hostile ones included, with a well-formed
// packed list, quickly, from any thread, never reading the slot's old content
// and never writing through a null slot. Runs unchanged on a generated plugin.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contract/loaded_plugin.h"
#include "plugin/plugin_abi.h"
#include "text/field_text.h"
#include "text/host_text.h"
#include "text/packed_list_check.h"
#include "tools/host/requests.h"

namespace packplug {
namespace {

using ActionContract = LoadedAction;

// Why a reply is not a well-formed packed list, or "" when it is.
std::string Malformation(const std::wstring& reply) {
  if (reply == L"(null)") return "a null reply";
  const NarrowString narrow = NarrowFromWide(reply.c_str());
  const PackedListCheck check = CheckPackedList(narrow.View());
  return check.wellFormed ? "" : "at byte " + std::to_string(check.offset) + ", " + check.problem;
}

TEST_F(ActionContract, AnswersEveryRequestWithAWellFormedList) {
  for (const NamedRequest& request : ExhaustiveHostileRequests()) {
    EXPECT_EQ(Malformation(CallWithin(request.null ? nullptr : request.text.c_str(), 10000)), "")
        << std::string(request.what.begin(), request.what.end());
  }
  // Well-formed requests of many items, answered with a well-formed list.
  for (const std::size_t count : {2u, 17u, 200u}) {
    std::vector<std::wstring> items;
    for (std::size_t item = 0; item < count; ++item)
      items.push_back(L"item " + std::to_wstring(item));
    EXPECT_EQ(Malformation(CallWithin(PackedRequest(items).c_str(), 10000)), "")
        << count << " items";
  }
  EXPECT_EQ(action_(0, 0, L"0000000000", nullptr), 0);  // no slot, no crash
}

TEST_F(ActionContract, EveryThreadGetsTheAnswerOneThreadGets) {
  std::vector<std::wstring> requests;
  std::vector<std::wstring> expected;
  for (int index = 0; index < 32; ++index) {
    const std::wstring item = L"request " + std::to_wstring(index);
    requests.push_back(L"0000000001" + FieldText<wchar_t>(static_cast<std::uint32_t>(item.size())) +
                       item);
    expected.push_back(Call(requests.back().c_str()));
    ASSERT_EQ(Malformation(expected.back()), "");
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < 250; ++call) {
        const std::size_t index = static_cast<std::size_t>(thread * 7 + call) % requests.size();
        if (Call(requests[index].c_str()) != expected[index]) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The plugin's own requests (its tests/requests folder), which reach the
// paths its behaviour has and generic requests do not: each answered with a
// well-formed list, and from many threads at once as alone.
TEST_F(ActionContract, AnswersItsOwnRequestsFromEveryThreadAlike) {
  const char* folder = std::getenv("PACKPLUG_OWN_REQUESTS");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "the plugin has no requests of its own";
  std::vector<NamedRequest> requests;
  ASSERT_TRUE(ReadRequestFolder(std::wstring(folder, folder + std::strlen(folder)), &requests))
      << "cannot read " << folder;
  std::vector<std::wstring> expected;
  for (const NamedRequest& request : requests) {
    expected.push_back(CallWithin(request.text.c_str(), 10000));
    EXPECT_EQ(Malformation(expected.back()), "")
        << std::string(request.what.begin(), request.what.end());
  }
  if (requests.empty()) return;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      for (std::size_t call = 0; call < 50; ++call) {
        const std::size_t index = (static_cast<std::size_t>(thread) + call) % requests.size();
        if (Call(requests[index].text.c_str()) != expected[index]) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0) << "replies from 8 threads at once differ from the one alone";
}

}  // namespace
}  // namespace packplug
