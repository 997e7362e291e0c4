// kernel32's registration functions, each watched as one entry
// (watched_entry.h): what it registers is noted, what it releases forgotten.
#include <windows.h>

#include <cstdint>

#include "tools/plughost/registrations/registration_log.h"
#include "tools/plughost/registrations/watched_entry.h"

namespace plughost {
namespace {

// Stands between a module and kernel32: WatchSystemFunctions passes a list of entries to
// Redirects, the module's imports then lead to an entry's Replacement, and that runs the entry's
// Call with the system's function as first argument. Call passes on the plugin's arguments, gives
// back the system's result and keeps the log beside it, noting a registration once the system has
// accepted it. A releasing entry must build the same kind and key, or match the same owner, as the
// entry that noted. Work items and waitable timers go further: the system gets a routine of
// plughost's own, which checks g_unloaded before running the plugin's.
struct AddExceptionHandler
    : WatchedFunction<AddExceptionHandler, decltype(&AddVectoredExceptionHandler)> {
  static constexpr const char* kName = "AddVectoredExceptionHandler";
  static PVOID Call(Original system, ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    const PVOID added = system(first, handler);
    if (added != nullptr) Note({RegistrationKind::kExceptionHandler, Key(added), 0, Code(handler)});
    return added;
  }
};
struct RemoveExceptionHandler
    : WatchedFunction<RemoveExceptionHandler, decltype(&RemoveVectoredExceptionHandler)> {
  static constexpr const char* kName = "RemoveVectoredExceptionHandler";
  static ULONG Call(Original system, PVOID handle) {
    const ULONG removed = system(handle);
    // Zero means the system removed nothing, so the note stays. Timers and waits below are
    // forgotten before the call instead, whatever it answers.
    if (removed != 0) Forget(RegistrationKind::kExceptionHandler, Key(handle));
    return removed;
  }
};
// Has the same signature as AddExceptionHandler, yet its own saved system function, because
// WatchedFunction is instantiated per entry. The kind differs too, so a continue handler is never
// forgotten by a call that removes an exception handler.
struct AddContinueHandler
    : WatchedFunction<AddContinueHandler, decltype(&AddVectoredContinueHandler)> {
  static constexpr const char* kName = "AddVectoredContinueHandler";
  static PVOID Call(Original system, ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    const PVOID added = system(first, handler);
    if (added != nullptr) Note({RegistrationKind::kContinueHandler, Key(added), 0, Code(handler)});
    return added;
  }
};
struct RemoveContinueHandler
    : WatchedFunction<RemoveContinueHandler, decltype(&RemoveVectoredContinueHandler)> {
  static constexpr const char* kName = "RemoveVectoredContinueHandler";
  static ULONG Call(Original system, PVOID handle) {
    const ULONG removed = system(handle);
    if (removed != 0) Forget(RegistrationKind::kContinueHandler, Key(handle));
    return removed;
  }
};

struct CreateQueueTimer : WatchedFunction<CreateQueueTimer, decltype(&CreateTimerQueueTimer)> {
  static constexpr const char* kName = "CreateTimerQueueTimer";
  static BOOL Call(Original system, PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                   PVOID parameter, DWORD due, DWORD period, ULONG flags) {
    const BOOL made = system(timer, queue, callback, parameter, due, period, flags);
    // The handle is read back through the caller's pointer, so it is there only after a call that
    // succeeded. A null queue stands for the system's default timer queue and gives owner 0.
    if (made && timer != nullptr) {
      Registration registration{RegistrationKind::kQueueTimer, Key(*timer), Key(queue),
                                Code(callback)};
      // Once a one-shot timer has fired, it never calls again.
      if (period == 0) registration.firedBy = GetTickCount64() + due;
      Note(registration);
    }
    return made;
  }
};
struct DeleteQueueTimer : WatchedFunction<DeleteQueueTimer, decltype(&DeleteTimerQueueTimer)> {
  static constexpr const char* kName = "DeleteTimerQueueTimer";
  static BOOL Call(Original system, HANDLE queue, HANDLE timer, HANDLE done) {
    // Deleted even when it says ERROR_IO_PENDING (its callback was running).
    Forget(RegistrationKind::kQueueTimer, Key(timer));
    return system(queue, timer, done);
  }
};
// The kind is tested before the owner because owner means something else for other kinds, such as
// a cleanup group or a window.
bool InQueue(const Registration& r, std::uintptr_t queue) {
  return r.kind == RegistrationKind::kQueueTimer && r.owner == queue;
}
struct DeleteQueueEx : WatchedFunction<DeleteQueueEx, decltype(&DeleteTimerQueueEx)> {
  static constexpr const char* kName = "DeleteTimerQueueEx";
  static BOOL Call(Original system, HANDLE queue, HANDLE done) {
    // Deleting a queue deletes the timers in it, so they are forgotten together by owner. Null is
    // left out because owner 0 marks the timers of the default queue, and matching it would forget
    // all of those.
    if (queue != nullptr) ForgetWhere(&InQueue, Key(queue));
    return system(queue, done);
  }
};
struct DeleteQueue : WatchedFunction<DeleteQueue, decltype(&DeleteTimerQueue)> {
  static constexpr const char* kName = "DeleteTimerQueue";
  static BOOL Call(Original system, HANDLE queue) {
    if (queue != nullptr) ForgetWhere(&InQueue, Key(queue));
    return system(queue);
  }
};

// Gives 0 both without an environment and with one that has no cleanup group, so in either case
// the object can be forgotten only by its own closing call.
std::uintptr_t GroupOf(PTP_CALLBACK_ENVIRON environment) {
  return environment == nullptr ? 0 : Key(environment->CleanupGroup);
}
// A thread-pool object's creation and its closing, as two entries.
template <typename Entry, typename Signature, RegistrationKind kKind>
struct CreatePoolObject : WatchedFunction<Entry, Signature> {
  template <typename System, typename Callback>
  static auto Call(System system, Callback callback, PVOID context,
                   PTP_CALLBACK_ENVIRON environment) {
    const auto made = system(callback, context, environment);
    if (made != nullptr) Note({kKind, Key(made), GroupOf(environment), Code(callback)});
    return made;
  }
};
template <typename Entry, typename Signature, RegistrationKind kKind>
struct ClosePoolObject : WatchedFunction<Entry, Signature> {
  template <typename System, typename Object>
  static void Call(System system, Object object) {
    // Forgotten before the close: once the object is freed, another thread could be given a new
    // one at the same address, and forgetting afterwards could drop the new object's note.
    Forget(kKind, Key(object));
    system(object);
  }
};
struct CreatePoolTimer : CreatePoolObject<CreatePoolTimer, decltype(&CreateThreadpoolTimer),
                                          RegistrationKind::kPoolTimer> {
  static constexpr const char* kName = "CreateThreadpoolTimer";
};
struct ClosePoolTimer : ClosePoolObject<ClosePoolTimer, decltype(&CloseThreadpoolTimer),
                                        RegistrationKind::kPoolTimer> {
  static constexpr const char* kName = "CloseThreadpoolTimer";
};
struct CreatePoolWork : CreatePoolObject<CreatePoolWork, decltype(&CreateThreadpoolWork),
                                         RegistrationKind::kPoolWork> {
  static constexpr const char* kName = "CreateThreadpoolWork";
};
struct ClosePoolWork
    : ClosePoolObject<ClosePoolWork, decltype(&CloseThreadpoolWork), RegistrationKind::kPoolWork> {
  static constexpr const char* kName = "CloseThreadpoolWork";
};
struct CreatePoolWait : CreatePoolObject<CreatePoolWait, decltype(&CreateThreadpoolWait),
                                         RegistrationKind::kPoolWait> {
  static constexpr const char* kName = "CreateThreadpoolWait";
};
struct ClosePoolWait
    : ClosePoolObject<ClosePoolWait, decltype(&CloseThreadpoolWait), RegistrationKind::kPoolWait> {
  static constexpr const char* kName = "CloseThreadpoolWait";
};
// Limited to the three kinds whose owner is a cleanup group. Objects made without a group have
// owner 0, so the address of a real group does not match them.
bool InGroup(const Registration& r, std::uintptr_t group) {
  return (r.kind == RegistrationKind::kPoolTimer || r.kind == RegistrationKind::kPoolWork ||
          r.kind == RegistrationKind::kPoolWait) &&
         r.owner == group;
}
struct CloseGroupMembers
    : WatchedFunction<CloseGroupMembers, decltype(&CloseThreadpoolCleanupGroupMembers)> {
  static constexpr const char* kName = "CloseThreadpoolCleanupGroupMembers";
  static void Call(Original system, PTP_CLEANUP_GROUP group, BOOL cancel, PVOID context) {
    // Closing a group's members releases its timers, work and waits in one call, with no separate
    // close for each, so without this they would all still count as registered.
    ForgetWhere(&InGroup, Key(group));
    system(group, cancel, context);
  }
};

struct RegisterWait : WatchedFunction<RegisterWait, decltype(&RegisterWaitForSingleObject)> {
  static constexpr const char* kName = "RegisterWaitForSingleObject";
  static BOOL Call(Original system, PHANDLE wait, HANDLE object, WAITORTIMERCALLBACK callback,
                   PVOID context, ULONG milliseconds, ULONG flags) {
    const BOOL made = system(wait, object, callback, context, milliseconds, flags);
    // The flags are not looked at: a wait registered to run only once stays noted until
    // UnregisterWait or UnregisterWaitEx is called for it.
    if (made && wait != nullptr) Note({RegistrationKind::kWait, Key(*wait), 0, Code(callback)});
    return made;
  }
};
struct UnregisterWaitOf : WatchedFunction<UnregisterWaitOf, decltype(&UnregisterWait)> {
  static constexpr const char* kName = "UnregisterWait";
  static BOOL Call(Original system, HANDLE wait) {
    Forget(RegistrationKind::kWait, Key(wait));
    return system(wait);
  }
};
struct UnregisterWaitExOf : WatchedFunction<UnregisterWaitExOf, decltype(&UnregisterWaitEx)> {
  static constexpr const char* kName = "UnregisterWaitEx";
  static BOOL Call(Original system, HANDLE wait, HANDLE done) {
    Forget(RegistrationKind::kWait, Key(wait));
    return system(wait, done);
  }
};

// A work item cannot be taken back: it is run through plughost, which counts
// those not yet finished and runs none once the plugin is gone.
struct WorkItem {
  LPTHREAD_START_ROUTINE routine;
  PVOID context;
};
DWORD WINAPI RunWorkItem(PVOID parameter) {
  // The item is copied to the stack and freed before the plugin's routine runs, so nothing is left
  // to free afterwards. This function owns the item from the moment the system has accepted it.
  const WorkItem item = *static_cast<WorkItem*>(parameter);
  delete static_cast<WorkItem*>(parameter);
  // The flag is read once, just before the call, so it holds back routines that have not begun,
  // not one already running. A routine held back reports 0.
  const DWORD status = g_unloaded ? 0 : item.routine(item.context);
  // Lowered only after the routine has returned, so the count covers items being run as well as
  // those still queued.
  --g_workPending;
  return status;
}
struct QueueWorkItem : WatchedFunction<QueueWorkItem, decltype(&QueueUserWorkItem)> {
  static constexpr const char* kName = "QueueUserWorkItem";
  static BOOL Call(Original system, LPTHREAD_START_ROUTINE routine, PVOID context, ULONG flags) {
    auto* item = new WorkItem{routine, context};
    // Counted before it is queued, because a pool thread may run the item and lower the count
    // before the system's call returns. Counting afterwards could take it below zero for a moment.
    ++g_workPending;
    const void* none = nullptr;
    // Stores the routine only while g_workCode is null, so with routines A and then B queued it
    // keeps A. On a mismatch the exchange writes the current value into `none`, which is not used
    // again.
    g_workCode.compare_exchange_strong(none, Code(routine));
    if (system(&RunWorkItem, item, flags)) return TRUE;
    // The system refused the item, so RunWorkItem will not see it: the count and the memory are
    // both taken back here.
    --g_workPending;
    delete item;
    return FALSE;
  }
};

struct FlsAllocOf : WatchedFunction<FlsAllocOf, decltype(&FlsAlloc)> {
  static constexpr const char* kName = "FlsAlloc";
  static DWORD Call(Original system, PFLS_CALLBACK_FUNCTION callback) {
    const DWORD index = system(callback);
    // An index without a callback gives the system no code to call, so it is not noted. The index
    // itself is the key, and FlsFreeOf passes it the same way.
    if (index != FLS_OUT_OF_INDEXES && callback != nullptr) {
      Note({RegistrationKind::kFlsCallback, index, 0, Code(callback)});
    }
    return index;
  }
};
struct FlsFreeOf : WatchedFunction<FlsFreeOf, decltype(&FlsFree)> {
  static constexpr const char* kName = "FlsFree";
  static BOOL Call(Original system, DWORD index) {
    Forget(RegistrationKind::kFlsCallback, index);
    return system(index);
  }
};

struct SetConsoleHandler : WatchedFunction<SetConsoleHandler, decltype(&SetConsoleCtrlHandler)> {
  static constexpr const char* kName = "SetConsoleCtrlHandler";
  static BOOL Call(Original system, PHANDLER_ROUTINE handler, BOOL add) {
    const BOOL done = system(handler, add);
    // A null handler only switches whether the process ignores Ctrl+C and registers no code. There
    // is no handle for a real one, so the routine's address is both key and code.
    if (done && handler != nullptr) {
      if (add) {
        Note({RegistrationKind::kConsoleHandler, Key(handler), 0, Code(handler)});
      } else {
        ForgetOne(RegistrationKind::kConsoleHandler, Key(handler));  // added twice, removed twice
      }
    }
    return done;
  }
};

// A completion routine is queued to the thread that set the timer, and
// runs when it next waits alertably: through plughost, which forgets a
// one-shot timer once its routine ran, and runs none once the plugin is
// gone. Cancelling or closing the timer releases it.
struct TimerRoutine {
  PTIMERAPCROUTINE routine;
  LPVOID context;
  HANDLE timer;
  bool periodic;
};
void CALLBACK RunTimerRoutine(LPVOID parameter, DWORD low, DWORD high) {
  auto* const run = static_cast<TimerRoutine*>(parameter);
  if (!g_unloaded) run->routine(run->context, low, high);
  // A periodic timer hands the same pointer to its next call, so `run` must outlive this one. A
  // one-shot timer is finished here even when g_unloaded kept its routine from running.
  if (!run->periodic) {
    Forget(RegistrationKind::kTimerApc, Key(run->timer));
    delete run;
  }
}
struct SetTimerWithRoutine : WatchedFunction<SetTimerWithRoutine, decltype(&SetWaitableTimer)> {
  static constexpr const char* kName = "SetWaitableTimer";
  static BOOL Call(Original system, HANDLE timer, const LARGE_INTEGER* due, LONG period,
                   PTIMERAPCROUTINE routine, LPVOID context, BOOL resume) {
    // Without a routine there is nothing to call back, so the call goes through unwrapped.
    if (routine == nullptr) return system(timer, due, period, routine, context, resume);
    // Freed once a one-shot timer's routine ran; a periodic one's is kept.
    auto* const run = new TimerRoutine{routine, context, timer, period != 0};
    const BOOL set = system(timer, due, period, &RunTimerRoutine, run, resume);
    if (set) {
      // Setting a timer again replaces its earlier setting, so the old note goes first and the
      // handle has one note. The routine cannot run before the note is made: it is queued to this
      // same thread, which runs it only in an alertable wait. The note names the plugin's routine,
      // not RunTimerRoutine.
      Forget(RegistrationKind::kTimerApc, Key(timer));
      Note({RegistrationKind::kTimerApc, Key(timer), 0, Code(routine)});
    }
    return set;
  }
};
struct CancelTimer : WatchedFunction<CancelTimer, decltype(&CancelWaitableTimer)> {
  static constexpr const char* kName = "CancelWaitableTimer";
  static BOOL Call(Original system, HANDLE timer) {
    Forget(RegistrationKind::kTimerApc, Key(timer));
    return system(timer);
  }
};
struct CloseHandleOf : WatchedFunction<CloseHandleOf, decltype(&CloseHandle)> {
  static constexpr const char* kName = "CloseHandle";
  static BOOL Call(Original system, HANDLE handle) {
    // The handle may be of any sort, a file or an event as well as a timer. Naming the kind keeps
    // a registration of another kind with the same number in the log.
    Forget(RegistrationKind::kTimerApc, Key(handle));
    return system(handle);
  }
};

}  // namespace

// An entry has no effect until it is listed here. One that registers and the one that releases
// belong in the list together, or what the plugin released would still be in the log.
void WatchSystemFunctions(HMODULE module) {
  Redirects<AddExceptionHandler, RemoveExceptionHandler, AddContinueHandler, RemoveContinueHandler,
            CreateQueueTimer, DeleteQueueTimer, DeleteQueueEx, DeleteQueue, CreatePoolTimer,
            ClosePoolTimer, CreatePoolWork, ClosePoolWork, CreatePoolWait, ClosePoolWait,
            CloseGroupMembers, RegisterWait, UnregisterWaitOf, UnregisterWaitExOf, QueueWorkItem,
            FlsAllocOf, FlsFreeOf, SetConsoleHandler, SetTimerWithRoutine, CancelTimer,
            CloseHandleOf>(module, L"kernel32.dll");
}

}  // namespace plughost
