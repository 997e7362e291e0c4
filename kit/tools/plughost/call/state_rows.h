// The state a call into a plugin must leave as it found it, one row a kind:
// the calling thread's, the process's and the C runtime's, as the system
// documents them and a host relies on them. Each row names the state as a
// line names it and says what is compared. Plain C++ without Windows, so
// that a native program can print the table (plughost_reference state);
// call_state_*.h holds each row's capture, compare and restore, in this
// order, which state_table.cpp checks when it is compiled.
//
// Not compared, as the callee's to change: the thread's last error and the
// C runtime's errno, and the volatile registers of the calling convention.
#pragma once

#include <cstddef>

namespace plughost {

// The values run from 0 without gaps and serve as indexes into kStateRows, so a new row goes at
// the same place in both. Rows of the thread come first, then those of the process, from
// kCrtLocale on.
enum class StateRow : int {
  kThreadToken,
  // Apart from MXCSR because the two are separate registers: x87 instructions obey this one and
  // SSE instructions the other, so a change to one does not show in the other.
  kX87ControlWord,
  // The exception flags are left out because they are sticky: ordinary arithmetic sets them, so a
  // plugin that merely rounds a result would be blamed.
  kMxcsr,
  kThreadLocale,
  kUiLanguage,
  kThreadPriority,
  kThreadPriorityBoost,
  kThreadAffinity,
  kIdealProcessor,
  // SetThreadErrorMode changes this for one thread; kErrorMode is the process's, set by
  // SetErrorMode. Either can be altered without the other, hence two rows.
  kThreadErrorMode,
  kApartment,
  kDesktop,
  kDpiAwareness,
  kFiber,
  kThreadDescription,
  // WM_QUIT stays pending after the plugin has returned, so the harm would show only when the host
  // next reads its queue.
  kQuitMessage,
  kCrtLocale,
  // Windows has no plain getter for it: SetUnhandledExceptionFilter returns the old filter while
  // it installs another, so reading it also changes it.
  kExceptionFilter,
  kCurrentDirectory,
  kEnvironment,
  // The handle's value alone is not enough: a plugin may close a handle and Windows may give the
  // same number to a new object, so the object is compared as well.
  kStandardHandles,
  kErrorMode,
  kDllDirectory,
  kDefaultDllDirectories,
  kPriorityClass,
  kProcessPriorityBoost,
  kProcessAffinity,
  kShutdownParameters,
  kTokenPrivileges,
  kConsoleInputCodePage,
  kConsoleOutputCodePage,
  kCrtSignalHandlers,
  kCrtErrorMode,
  kCrtNewHandler,
  kCrtFileMode,
  kCrtMultibyteCodePage,
  // _umask returns the old mask only while setting a new one, so whoever reads it must set it
  // back.
  kCrtUmask,
  // _setmode, like _umask, gives the old mode only by setting another.
  kCrtStandardStreamModes,
  // Not a state but the number of rows, 38, so it must stay last.
  kCount,
};

// Holds pointers to string literals, which last for the whole program, so a copy of the struct
// stays valid and nothing is freed.
struct StateRowText {
  StateRow row;
  const char* owner;     // "thread" or "process"
  // Starts in lower case and has no full stop, because it is put inside a longer sentence.
  const char* name;      // as a line names it: "the calling thread's affinity mask"
  const char* compared;  // what is compared, and how it is read
};

// The size is left to the initialisers on purpose: declared with kStateRowCount elements, a
// forgotten entry would be filled with zeros and null pointers and the count check below would
// still pass.
inline constexpr StateRowText kStateRows[] = {
    {StateRow::kThreadToken, "thread", "the calling thread's token",
     "whether it impersonates (OpenThreadToken): ImpersonateSelf without RevertToSelf"},
    {StateRow::kX87ControlWord, "thread", "the x87 control word",
     "precision, rounding and exception masks (fnstcw)"},
    {StateRow::kMxcsr, "thread", "MXCSR",
     "SSE rounding, exception masks, flush-to-zero, denormals-are-zero; not the exception flags"},
    {StateRow::kThreadLocale, "thread", "the thread's locale", "GetThreadLocale"},
    {StateRow::kUiLanguage, "thread", "the calling thread's UI language", "GetThreadUILanguage"},
    {StateRow::kThreadPriority, "thread", "the calling thread's priority", "GetThreadPriority"},
    {StateRow::kThreadPriorityBoost, "thread", "the calling thread's priority boost",
     "GetThreadPriorityBoost; where the system keeps none, the plugin's SetThreadPriorityBoost "
     "is named"},
    {StateRow::kThreadAffinity, "thread", "the calling thread's affinity mask",
     "NtQueryInformationThread (ThreadBasicInformation)"},
    {StateRow::kIdealProcessor, "thread", "the calling thread's ideal processor",
     "GetThreadIdealProcessorEx; where the system keeps none, the plugin's "
     "SetThreadIdealProcessor(Ex) is named"},
    {StateRow::kThreadErrorMode, "thread", "the calling thread's error mode", "GetThreadErrorMode"},
    {StateRow::kApartment, "thread", "the calling thread's COM apartment",
     "CoGetApartmentType; the implicit multithreaded apartment of a plugin's own COM threads is "
     "not the thread's"},
    {StateRow::kDesktop, "thread", "the calling thread's desktop", "GetThreadDesktop"},
    {StateRow::kDpiAwareness, "thread", "the calling thread's DPI awareness",
     "GetThreadDpiAwarenessContext, compared with AreDpiAwarenessContextsEqual"},
    {StateRow::kFiber, "thread", "whether the calling thread is a fiber", "IsThreadAFiber"},
    {StateRow::kThreadDescription, "thread", "the calling thread's description",
     "GetThreadDescription"},
    {StateRow::kQuitMessage, "thread", "the calling thread's message queue",
     "a quit message left in it (PostQuitMessage), which ends the host's message loop"},
    {StateRow::kCrtLocale, "process", "the C runtime's locale", "setlocale(LC_ALL, NULL)"},
    {StateRow::kExceptionFilter, "process", "the process's unhandled-exception filter",
     "SetUnhandledExceptionFilter gives back plughost's own"},
    {StateRow::kCurrentDirectory, "process", "the process's current directory",
     "GetCurrentDirectory"},
    {StateRow::kEnvironment, "process", "the process's environment block",
     "each variable set, changed or removed (GetEnvironmentStrings); =C: and its kind belong to "
     "the current directory"},
    {StateRow::kStandardHandles, "process", "the process's standard handles",
     "each the same handle (GetStdHandle) and still the object it was (CompareObjectHandles)"},
    {StateRow::kErrorMode, "process", "the process's error mode", "GetErrorMode"},
    {StateRow::kDllDirectory, "process", "the DLL search directory (SetDllDirectory)",
     "GetDllDirectory"},
    {StateRow::kDefaultDllDirectories, "process", "the process's default DLL directories",
     "the plugin's SetDefaultDllDirectories and SetSearchPathMode, which no function reads back "
     "and none undoes: a host's later LoadLibrary of a DLL beside it fails"},
    {StateRow::kPriorityClass, "process", "the process's priority class", "GetPriorityClass"},
    {StateRow::kProcessPriorityBoost, "process", "the process's priority boost",
     "GetProcessPriorityBoost; where the system keeps none, the plugin's "
     "SetProcessPriorityBoost is named"},
    {StateRow::kProcessAffinity, "process", "the process's processor affinity",
     "GetProcessAffinityMask"},
    {StateRow::kShutdownParameters, "process", "the process's shutdown parameters",
     "GetProcessShutdownParameters: its level and flags"},
    {StateRow::kTokenPrivileges, "process", "the privileges enabled in the process's token",
     "GetTokenInformation (TokenPrivileges): a privilege enabled or disabled"},
    {StateRow::kConsoleInputCodePage, "process", "the console's input code page", "GetConsoleCP"},
    {StateRow::kConsoleOutputCodePage, "process", "the console's output code page",
     "GetConsoleOutputCP"},
    {StateRow::kCrtSignalHandlers, "process", "the C runtime's signal handlers",
     "signal() for SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGBREAK and SIGABRT"},
    {StateRow::kCrtErrorMode, "process", "the C runtime's error mode",
     "_set_error_mode(_REPORT_ERRMODE): where its messages go"},
    {StateRow::kCrtNewHandler, "process", "the C runtime's new handler",
     "_query_new_handler and _query_new_mode"},
    {StateRow::kCrtFileMode, "process", "the C runtime's default file mode",
     "_get_fmode: text or binary for files the host opens"},
    {StateRow::kCrtMultibyteCodePage, "process", "the C runtime's multibyte code page", "_getmbcp"},
    {StateRow::kCrtUmask, "process", "the C runtime's file permission mask", "_umask"},
    {StateRow::kCrtStandardStreamModes, "process",
     "the C runtime's modes of standard input, output and error",
     "_setmode of descriptors 0, 1 and 2: text, binary or Unicode"},
};

constexpr std::size_t kStateRowCount = static_cast<std::size_t>(StateRow::kCount);
// Catches a row added to the enum without its text, or the reverse. It cannot see two entries that
// changed places; StateRowsInOrder does that.
static_assert(sizeof kStateRows / sizeof kStateRows[0] == kStateRowCount,
              "one text for each state row");

// Compares each entry's own row with its index. If kMxcsr (2) and kThreadLocale (3) were swapped
// in the table, index 2 would hold row 3 and the result would be false. It also finds a row
// entered twice, since one of the two must stand at the wrong index.
constexpr bool StateRowsInOrder() {
  for (std::size_t index = 0; index < kStateRowCount; ++index) {
    if (static_cast<std::size_t>(kStateRows[index].row) != index) return false;
  }
  return true;
}
// Evaluated when compiled, so a misplaced text stops the build of every source that includes this
// header, at no cost when the program runs.
static_assert(StateRowsInOrder(), "the texts in the rows' order");

// Indexes directly with no search, which is right only because of the two assertions above:
// TextOf(StateRow::kMxcsr) is kStateRows[2]. The row must be below kCount, which would index one
// past the end. The reference is to the table itself and stays valid throughout the program.
constexpr const StateRowText& TextOf(StateRow row) {
  return kStateRows[static_cast<std::size_t>(row)];
}

}  // namespace plughost
