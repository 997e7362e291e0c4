// Soak: many Action and Info calls across threads, and the DLL loaded and
// unloaded again and again, with every reply checked and the process's
// private bytes compared with where they settled after a warm-up.
//
//   soak ACTION_CALLS INFO_CALLS LOAD_CYCLES [--requests FOLDER] [--result FILE]
//
// --requests adds the plugin's own requests, each *.request file of FOLDER
// (UTF-8), to the ones the threads send.
//
// A call that does not return within 30 s ends the soak with status 3, a
// line naming it and no verdict.
//
// The verdict goes into FILE, which the soak creates and which must not
// exist yet: the plugin shares this process and its console, so a printed
// line decides nothing, and a file it made first turns the run into a failure.
#include <windows.h>
// After windows.h, which they need.
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contract/call_age.h"
#include "plugin/identity.h"
#include "plugin/plugin_abi.h"
#include "text/field_text.h"
#include "tools/host/bstr_slot.h"
#include "tools/host/crash_report.h"
#include "tools/host/owned.h"
#include "tools/host/plugin_exports.h"
#include "tools/host/process_memory.h"
#include "tools/host/requests.h"

namespace {

constexpr int kThreads = 8;

struct Plugin {
  HMODULE module = nullptr;
  ActionFunction action = nullptr;
  InfoFunction info = nullptr;

  bool Load() {
    module = LoadLibraryW(L"" PACKPLUG_MODULE_FILE);
    if (module == nullptr) return false;
    const packplug::PluginExports exports = packplug::PluginExports::Find(module);
    action = exports.action;
    info = exports.info;
    return exports.Missing() == nullptr;
  }
  void Unload() {
    FreeLibrary(module);
    module = nullptr;
  }
};

// A call that has not returned after this long never will: the soak ends
// there, naming it, rather than holding its lane until the test's limit.
constexpr ULONGLONG kCallLimitMs = 30000;

// When each thread's call in progress began (0: none), the main thread's
// last; thread_local slots would be gone with a thread that hangs.
std::atomic<ULONGLONG> g_callStarted[kThreads + 1];
std::atomic<std::size_t> g_callRequestLength[kThreads + 1];
thread_local std::size_t t_slot = kThreads;

// Marks the calling thread's call in progress for the watchdog.
class WatchedCall {
 public:
  explicit WatchedCall(std::size_t requestLength) {
    g_callRequestLength[t_slot] = requestLength;
    g_callStarted[t_slot] = GetTickCount64();
  }
  ~WatchedCall() { g_callStarted[t_slot] = 0; }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;
};

// Ends the process with status 3, and no verdict, when a call goes past the
// limit.
void WatchCalls() {
  std::thread([] {
    for (;;) {
      Sleep(500);
      const ULONGLONG now = GetTickCount64();
      for (std::size_t slot = 0; slot <= kThreads; ++slot) {
        if (packplug::CallAgeMs(now, g_callStarted[slot]) < kCallLimitMs) continue;
        const std::size_t length = g_callRequestLength[slot];
        std::printf("soak: %s did not return within %llu s%s; the soak stops here\n",
                    length == SIZE_MAX ? "Info" : "Action", kCallLimitMs / 1000,
                    length == SIZE_MAX
                        ? ""
                        : (" (a request of " + std::to_string(length) + " characters)").c_str());
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
  }).detach();
}

std::wstring Call(const Plugin& plugin, const std::wstring& request) {
  const WatchedCall watched(request.size());
  return packplug::BstrText(
      packplug::FilledSlot([&](BSTR* slot) { plugin.action(0, 0, request.c_str(), slot); }).get());
}

std::wstring Description(const Plugin& plugin) {
  const WatchedCall watched(SIZE_MAX);
  return packplug::BstrText(packplug::FilledSlot(plugin.info).get());
}

// Requests with items of their own, and the replies one thread got for them
// first: any plugin answers a request alike on every call and thread.
struct Expected {
  std::vector<std::wstring> requests;
  std::vector<std::wstring> replies;
  std::wstring description;

  bool Record(const Plugin& plugin, const std::vector<std::wstring>& own) {
    for (const std::wstring& request : own) {
      requests.push_back(request);
      replies.push_back(Call(plugin, request));
    }
    for (int index = 0; index < 64; ++index) {
      // One item, and every fourth request several.
      const std::wstring item = L"call" + std::to_wstring(index);
      requests.push_back(index % 4 == 0 ? packplug::PackedRequest({item, L"second", L"third"})
                                        : packplug::PackedRequest({item}));
      replies.push_back(Call(plugin, requests.back()));
      if (replies.back() == L"(null)") return false;
    }
    description = Description(plugin);
    return description.size() == PACKPLUG_DESCRIPTION_BYTES &&
           description.compare(0, 10, L"0000000007") == 0;
  }
};
const Expected* g_expected = nullptr;

// One Action call, its reply checked.
bool ActionAnswers(const Plugin& plugin, long long call) {
  const auto index = static_cast<std::size_t>(call) % g_expected->requests.size();
  return Call(plugin, g_expected->requests[index]) == g_expected->replies[index];
}

bool InfoAnswers(const Plugin& plugin) { return Description(plugin) == g_expected->description; }

// Spreads the calls over the threads; counts wrong replies.
long long Spread(const Plugin& plugin, long long actionCalls, long long infoCalls) {
  std::atomic<long long> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      t_slot = static_cast<std::size_t>(thread);
      for (long long call = thread; call < actionCalls; call += kThreads) {
        if (!ActionAnswers(plugin, call)) ++wrong;
      }
      for (long long call = thread; call < infoCalls; call += kThreads) {
        if (!InfoAnswers(plugin)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return wrong.load();
}

// The plugin's own requests: each *.request file of the folder, in name
// order. False when the folder cannot be read or holds none.
bool ReadOwnRequests(const std::string& folder, std::vector<std::wstring>* requests) {
  // The folder as the command line gave it, in the ANSI code page.
  std::wstring wide(folder.size(), L'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, folder.data(), static_cast<int>(folder.size()),
                                        wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(units > 0 ? units : 0));
  std::vector<packplug::NamedRequest> read;
  if (!packplug::ReadRequestFolder(wide, &read)) return false;
  for (const packplug::NamedRequest& request : read) requests->push_back(request.text);
  return !read.empty();
}

// Writes the verdict into a file made now; false when it existed already or
// cannot be written whole.
bool WriteVerdict(const char* path, const char* verdict) {
  const packplug::OwnedHandle file(
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  const DWORD size = static_cast<DWORD>(std::strlen(verdict));
  DWORD written = 0;
  return WriteFile(file.get(), verdict, size, &written, nullptr) && written == size;
}

}  // namespace

int main(int argc, char** argv) {
  packplug::ReportCrashes();
  const char* resultFile = nullptr;
  const char* requestsFolder = nullptr;
  std::vector<const char*> counts;
  for (int at = 1; at < argc; ++at) {
    if (std::strcmp(argv[at], "--result") == 0 && at + 1 < argc) {
      resultFile = argv[++at];
    } else if (std::strcmp(argv[at], "--requests") == 0 && at + 1 < argc) {
      requestsFolder = argv[++at];
    } else {
      counts.push_back(argv[at]);
    }
  }
  const long long actionCalls = counts.size() > 0 ? std::atoll(counts[0]) : 20000;
  const long long infoCalls = counts.size() > 1 ? std::atoll(counts[1]) : 2000;
  const int cycles = counts.size() > 2 ? std::atoi(counts[2]) : 10;
  std::vector<std::wstring> own;
  if (requestsFolder != nullptr && !ReadOwnRequests(requestsFolder, &own)) {
    std::printf("soak: no *.request file can be read in %s\n", requestsFolder);
    return 1;
  }

  WatchCalls();
  Plugin plugin;
  if (!plugin.Load()) {
    std::printf("soak: cannot load %s\n", PACKPLUG_MODULE_FILE);
    return 1;
  }
  Expected expected;
  if (!expected.Record(plugin, own)) {
    std::printf("soak: %s gives a null reply or a description of the wrong size\n",
                PACKPLUG_MODULE_FILE);
    return 1;
  }
  g_expected = &expected;
  long long wrong = Spread(plugin, 2000, 2000);  // warm-up: threads, heaps, caches
  const std::size_t settled = packplug::PrivateBytes();
  const DWORD settledHandles = packplug::HandleCount();

  wrong += Spread(plugin, actionCalls, infoCalls);
  plugin.Unload();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    if (!plugin.Load()) {
      std::printf("soak: cannot load %s again\n", PACKPLUG_MODULE_FILE);
      return 1;
    }
    for (int call = 0; call < 10; ++call) {
      if (!ActionAnswers(plugin, call) || !InfoAnswers(plugin)) ++wrong;
    }
    plugin.Unload();
  }
  const std::size_t after = packplug::PrivateBytes();
  const DWORD afterHandles = packplug::HandleCount();

  const long long grown = static_cast<long long>(after) - static_cast<long long>(settled);
  const long long handlesGrown =
      static_cast<long long>(afterHandles) - static_cast<long long>(settledHandles);
  std::printf(
      "soak: %lld Action and %lld Info calls over %d threads, %d load-unload cycles\n"
      "soak: %lld wrong replies; private bytes %zu after warm-up, %zu at the end (%+lld)\n"
      "soak: handles %lu after warm-up, %lu at the end (%+lld)\n",
      actionCalls, infoCalls, kThreads, cycles, wrong, settled, after, grown,
      static_cast<unsigned long>(settledHandles), static_cast<unsigned long>(afterHandles),
      handlesGrown);
  // A handle a call, or a cycle, shows as thousands; a few come and go.
  const bool passed = wrong == 0 && grown < (1 << 20) && handlesGrown < 16;
  std::printf("soak: %s\n", passed ? "passed" : "FAILED");
  if (resultFile != nullptr && !WriteVerdict(resultFile, passed ? "passed\n" : "FAILED\n")) {
    std::printf("soak: cannot create the result file %s (it must not exist yet)\n", resultFile);
    return 1;
  }
  return passed ? 0 : 1;
}
