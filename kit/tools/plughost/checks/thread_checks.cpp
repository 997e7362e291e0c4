#include "tools/plughost/checks/thread_checks.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/owned_handle.h"
#include "tools/plughost/call/owned_window.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/checks/seeded_random.h"

namespace plughost {
namespace {

constexpr int kRaceThreads = 8;
// Rounds in which every thread makes one call, all entering the plugin at
// once; every kInfoEvery-th round they all call Info instead.
constexpr int kRaceRounds = 640;
constexpr int kInfoEvery = 8;

// Holds each thread until all have arrived, then lets them go together. A
// thread spins a short while first, so that where there is a processor for
// each they leave at the same moment; then it sleeps, so that on a machine
// with fewer processors than threads, or a busy one, the waiting threads do
// not take the processors from the ones still on their way.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait() {
    AcquireSRWLockExclusive(&lock_);
    const unsigned generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      ReleaseSRWLockExclusive(&lock_);
      WakeAllConditionVariable(&wake_);
      return;
    }
    ReleaseSRWLockExclusive(&lock_);
    for (int spin = 0; spin < kSpins && generation_ == generation; ++spin) YieldProcessor();
    AcquireSRWLockExclusive(&lock_);
    while (generation_ == generation) SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  static constexpr int kSpins = 1 << 14;
  const int parties_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
  int arrived_ = 0;
  std::atomic<unsigned> generation_{0};
};

// The requests the threads race with, and families of them: requests of
// about one size but each of its own length and text, so that calls that
// take as long build replies of different lengths at the same moment.
struct RaceRequests {
  std::vector<NamedRequest> requests;
  std::vector<std::vector<std::size_t>> families;  // indices into requests
};

RaceRequests MakeRaceRequests(std::uint32_t seed, const std::wstring& ownFolder) {
  RaceRequests race;
  std::vector<NamedRequest>& requests = race.requests;
  for (const std::size_t size : {1u, 5u, 17u, 60u, 250u, 1000u, 3000u, 9000u, 20000u}) {
    std::vector<std::size_t> family;
    for (std::size_t member = 0; member < kRaceThreads; ++member) {
      const std::size_t length = size + member * (size / 8 + 1);
      std::wstring item;
      while (item.size() < length) {
        item +=
            L"thread " + std::to_wstring(member) + L" request " + std::to_wstring(length) + L" ";
      }
      item.resize(length);
      family.push_back(requests.size());
      requests.push_back({L"a one-item request of " + std::to_wstring(length) +
                              (length == 1 ? L" character" : L" characters"),
                          Request(item)});
    }
    race.families.push_back(family);
  }
  for (int index = 0; index < 4; ++index) {
    std::vector<std::wstring> items;
    for (int item = 0; item <= index * 3 + 2; ++item) {
      items.push_back(L"item " + std::to_wstring(item) + L" of request " + std::to_wstring(index));
    }
    requests.push_back(
        {L"a request of " + std::to_wstring(items.size()) + L" items", Packed(items)});
  }
  requests.push_back({L"a request of eight 1 KiB items",
                      Packed(std::vector<std::wstring>(8, std::wstring(1024, L'k')))});
  for (NamedRequest& hostile : SeededHostileRequests(seed, 4)) requests.push_back(hostile);
  if (!ownFolder.empty()) {
    std::vector<NamedRequest> own;
    if (packplug::ReadRequestFolder(ownFolder, &own) && !own.empty()) {
      std::vector<std::size_t> family;
      for (NamedRequest& request : own) {
        family.push_back(requests.size());
        requests.push_back(std::move(request));
      }
      race.families.push_back(family);
    }
  }
  return race;
}

// The threads a host calls from: plughost's own, and those real hosts have.
enum class Apartment { kNone, kSingleThreaded, kMultithreaded };
struct HostThreads {
  const wchar_t* what;  // "threads of 64 KiB of stack"
  SIZE_T stack;         // reserved, or 0 for the default
  Apartment apartment;
  bool messageLoop;  // the call is made from within the thread's message loop
};
constexpr HostThreads kHostThreads[] = {
    {L"threads of the default stack", 0, Apartment::kNone, false},
    {L"threads of 64 KiB of stack", 64 << 10, Apartment::kNone, false},
    {L"threads in COM's single-threaded apartment, each calling from its message loop", 0,
     Apartment::kSingleThreaded, true},
    {L"threads in COM's multithreaded apartment", 0, Apartment::kMultithreaded, false},
};
// Fresh loads for each kind of thread: one after a host's order (Window,
// then OnLoad), one whose very first calls are the racing ones.
constexpr int kFreshLoads = 2;
// Every kInfoEvery-th of the racing threads calls Info, the others Action.
constexpr int kFirstInfoEvery = 4;

// Joins or leaves COM's apartment on the calling thread, through ole32 as
// loaded (plughost does not link it).
class ThreadApartment {
 public:
  explicit ThreadApartment(Apartment apartment) {
    if (apartment == Apartment::kNone) return;
    using Initialize = HRESULT(WINAPI*)(void*, DWORD);
    const HMODULE ole = LoadLibraryW(L"ole32.dll");
    if (ole == nullptr) return;
    ole_ = ole;
    const auto initialize = packplug::ProcAddress<Initialize>(ole, "CoInitializeEx");
    uninitialize_ = packplug::ProcAddress<Uninitialize>(ole, "CoUninitialize");
    joined_ = initialize != nullptr && uninitialize_ != nullptr &&
              SUCCEEDED(initialize(nullptr, apartment == Apartment::kSingleThreaded
                                                ? COINIT_APARTMENTTHREADED
                                                : COINIT_MULTITHREADED));
  }
  ~ThreadApartment() {
    if (joined_) uninitialize_();
    if (ole_ != nullptr) FreeLibrary(ole_);
  }
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;

 private:
  using Uninitialize = void(WINAPI*)();
  HMODULE ole_ = nullptr;
  Uninitialize uninitialize_ = nullptr;
  bool joined_ = false;
};

// One racing thread's part: its kind, its call, and what came back.
struct FirstCall {
  const HostThreads* kind;
  const Exports* plugin;
  Barrier* together;
  const NamedRequest* request;  // null: Info
  std::wstring reply;
  bool stackLeft = false;  // its stack is cut to its kind's already
};

// Runs `routine` with no more than `left` bytes of the thread's stack below
// this frame. Wine gives every thread at least 1 MiB, whatever it asks for,
// so a thread of a small stack is made so here by using up the rest first.
template <typename Routine>
void WithStackLeft(std::size_t left, const Routine& routine) {
  volatile char here = 0;
  MEMORY_BASIC_INFORMATION stack{};
  if (VirtualQuery(const_cast<char*>(&here), &stack, sizeof stack) != sizeof stack) {
    routine();
    return;
  }
  const auto available =
      static_cast<std::size_t>(const_cast<char*>(&here) - static_cast<char*>(stack.AllocationBase));
  if (available <= left) {
    routine();
    return;
  }
  // Probed page by page as it is taken, as the stack's guard page needs.
  volatile char* used = static_cast<char*>(__builtin_alloca(available - left));
  used[0] = here;
  routine();
}

DWORD WINAPI MakeFirstCall(void* parameter) {
  FirstCall& call = *static_cast<FirstCall*>(parameter);
  if (call.kind->stack != 0 && !call.stackLeft) {
    call.stackLeft = true;
    WithStackLeft(call.kind->stack, [parameter] { MakeFirstCall(parameter); });
    return 0;
  }
  CallFromThisThread();
  const ThreadApartment apartment(call.kind->apartment);
  const auto atOnce = [&call] { call.together->Wait(); };
  const auto make = [&call, &atOnce] {
    call.reply = HostText(call.request == nullptr
                              ? call.plugin->Info(atOnce).get()
                              : call.plugin->Action(call.request->text.c_str(), L"", atOnce).get());
  };
  if (!call.kind->messageLoop) {
    make();
    return 0;
  }
  // The call comes as a message does to a host's window thread.
  constexpr UINT kMakeCall = WM_APP + 1;
  MSG message{};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  PostThreadMessageW(GetCurrentThreadId(), kMakeCall, 0, 0);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kMakeCall) {
      make();
      break;
    }
    DispatchMessageW(&message);
  }
  return 0;
}

// The racing threads' requests: each its own length and text.
std::vector<NamedRequest> FirstRequests() {
  std::vector<NamedRequest> requests;
  for (int thread = 0; thread < kRaceThreads; ++thread) {
    const std::wstring item = L"first call of thread " + std::to_wstring(thread) + L" " +
                              std::wstring(static_cast<std::size_t>(thread) * 37, L'w') + L"q";
    requests.push_back(
        {L"a one-item request of " + std::to_wstring(item.size()) + L" characters", Request(item)});
  }
  return requests;
}

}  // namespace

void CheckFirstCalls(const Subject& subject, Reporter& report) {
  const std::vector<NamedRequest> requests = FirstRequests();
  for (const HostThreads& kind : kHostThreads) {
    int calls = 0;
    int wrong = 0;
    std::wstring firstWrong;
    for (int load = 0; load < kFreshLoads; ++load) {
      const OwnedWindow window;
      const LoadAttempt loaded = LoadPlugin(subject.path);
      if (loaded.failure != kOk) {
        report(false, L"the first calls after a fresh load: the plugin cannot be loaded again: " +
                          loaded.problem);
        return;
      }
      WatchSlotContent(loaded.module.get());
      const Exports plugin(loaded.module.get());
      if (!plugin.Complete()) return;
      const bool hostOrder = load % 2 == 0;
      if (hostOrder) {
        plugin.Window(window.Value());
        plugin.OnLoad();
      }
      Calling(std::wstring(L"the first calls after a fresh load") +
                  (hostOrder ? L" and OnLoad" : L"") + L", from " + std::to_wstring(kRaceThreads) +
                  L" " + kind.what + L" at once",
              false);
      std::vector<FirstCall> parts;
      for (int thread = 0; thread < kRaceThreads; ++thread) {
        parts.push_back({&kind, &plugin, nullptr,
                         thread % kFirstInfoEvery == kFirstInfoEvery - 1
                             ? nullptr
                             : &requests[static_cast<std::size_t>(thread)],
                         L"", false});
      }
      std::vector<OwnedHandle> threads;
      for (FirstCall& part : parts) {
        threads.emplace_back(CreateThread(
            nullptr, kind.stack, &MakeFirstCall, &part,
            CREATE_SUSPENDED | (kind.stack != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0), nullptr));
      }
      const int started = static_cast<int>(
          std::count_if(threads.begin(), threads.end(),
                        [](const OwnedHandle& thread) { return thread != nullptr; }));
      if (started < kRaceThreads) {
        report(false, L"the first calls after a fresh load: plughost could not start " +
                          std::to_wstring(kRaceThreads) + L" " + kind.what);
        for (const OwnedHandle& thread : threads) {
          if (thread != nullptr) TerminateThread(thread.get(), 1);
        }
        return;
      }
      Barrier together(kRaceThreads);
      for (FirstCall& part : parts) part.together = &together;
      for (const OwnedHandle& thread : threads) ResumeThread(thread.get());
      for (const OwnedHandle& thread : threads) WaitForSingleObject(thread.get(), INFINITE);
      // Each reply against the same call's made alone, now that the plugin
      // has been called.
      const std::wstring description = HostText(plugin.Info().get());
      for (const FirstCall& part : parts) {
        const std::wstring alone = part.request == nullptr
                                       ? description
                                       : HostText(plugin
                                                      .Action(part.request->text.c_str(),
                                                              L"Action with " + part.request->what)
                                                      .get());
        ++calls;
        if (part.reply != alone && wrong++ == 0) {
          firstWrong = part.request == nullptr ? L"Info" : L"Action with " + part.request->what;
        }
      }
      if (hostOrder) plugin.OnUnload();
      window.Pump();
      Calling(L"unloading the plugin after its first calls (FreeLibrary)", false);
    }
    const std::wstring what = L"the first calls after a fresh load, from " +
                              std::to_wstring(kRaceThreads) + L" " + kind.what + L" at once: ";
    report(wrong == 0,
           what + (wrong == 0 ? L"all " + std::to_wstring(calls) +
                                    L" replies of Action and Info as the same call's alone"
                              : std::to_wstring(wrong) + L" of " + std::to_wstring(calls) +
                                    L" replies unlike the same call's alone (first: " + firstWrong +
                                    L")"));
  }
}

void CheckThreads(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  const RaceRequests race = MakeRaceRequests(subject.seed, subject.requests);
  const std::vector<NamedRequest>& requests = race.requests;
  std::vector<std::wstring> answers;
  for (const NamedRequest& request : requests) {
    answers.push_back(HostText(
        plugin.Action(request.null ? nullptr : request.text.c_str(), L"Action with " + request.what)
            .get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  std::atomic<int> wrongInfo{0};
  std::atomic<int> wrongAction{0};
  std::atomic<int> actionCalls{0};
  std::atomic<int> infoCalls{0};
  std::mutex firstLock;
  std::wstring firstWrong;
  Barrier together(kRaceThreads);
  const auto atOnce = [&together] { together.Wait(); };
  // Each round, each thread sends another request: in most, the members of
  // one family; in every eighth, any requests, chosen from the seed, so that
  // different shapes meet in every pairing.
  SeededRandom random(subject.seed);
  std::vector<std::vector<std::size_t>> chosen(kRaceRounds, std::vector<std::size_t>(kRaceThreads));
  for (std::size_t round = 0; round < chosen.size(); ++round) {
    const std::vector<std::size_t>& family =
        race.families[random.Below(static_cast<std::uint32_t>(race.families.size()))];
    const std::size_t turn = random.Below(kRaceThreads);
    for (std::size_t thread = 0; thread < kRaceThreads; ++thread) {
      chosen[round][thread] = round % 8 == 0
                                  ? random.Below(static_cast<std::uint32_t>(requests.size()))
                                  : family[(thread + turn) % family.size()];
    }
  }
  Calling(L"Action and Info from " + std::to_wstring(kRaceThreads) + L" threads at once", false);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kRaceThreads; ++thread) {
    threads.emplace_back([&, thread] {
      CallFromThisThread();
      for (int round = 0; round < kRaceRounds; ++round) {
        if (round % kInfoEvery == kInfoEvery - 1) {
          ++infoCalls;
          if (HostText(plugin.Info(atOnce).get()) != description) ++wrongInfo;
          continue;
        }
        const std::size_t index =
            chosen[static_cast<std::size_t>(round)][static_cast<std::size_t>(thread)];
        const NamedRequest& request = requests[index];
        const HostString reply =
            plugin.Action(request.null ? nullptr : request.text.c_str(), L"", atOnce);
        ++actionCalls;
        if (HostText(reply.get()) != answers[index] && wrongAction++ == 0) {
          std::lock_guard<std::mutex> hold(firstLock);
          firstWrong = request.what;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::wstring total = std::to_wstring(actionCalls.load());
  report(wrongAction == 0,
         L"Action from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
             (wrongAction == 0 ? L"all " + total + L" replies as the same request got alone"
                               : std::to_wstring(wrongAction.load()) + L" of " + total +
                                     L" replies unlike the same request's alone (first: " +
                                     firstWrong + L")" + SeedNote(subject.seed)));
  const std::wstring infoTotal = std::to_wstring(infoCalls.load());
  report(wrongInfo == 0, L"Info from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
                             (wrongInfo == 0 ? L"all " + infoTotal + L" replies alike"
                                             : std::to_wstring(wrongInfo.load()) + L" of " +
                                                   infoTotal + L" replies unlike one thread's"));
}

}  // namespace plughost
