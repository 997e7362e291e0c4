// plughost's exit codes: what a person (or a script) can act on. A worker
// ends with the same codes, so the parent can pass them on. The table below
// is the one statement of them: the enum, --help's list and
// `plughost_reference exit-codes` (the manual's table) all come from it.
#pragma once

namespace plughost {

// X(name, code, meaning): the meaning as --help and the manual say it.
#define PLUGHOST_EACH_EXIT_CODE(X)                                                              \
  X(kOk, 0, "done")                                                                             \
  X(kCheckFailed, 1, "check found problems")                                                    \
  X(kUsage, 2,                                                                                  \
    "usage: the command line was refused; or plughost's own failure (it could not make a "      \
    "pipe, a job object, a process or a thread)")                                               \
  X(kFileMissing, 3, "no such file")                                                            \
  X(kNotADll, 4, "not a DLL")                                                                   \
  X(kOtherArchitecture, 5, "a DLL for another architecture")                                    \
  X(kCannotLoad, 6, "cannot be loaded")                                                         \
  X(kMissingExport, 7, "an export is missing")                                                  \
  X(kMalformedReply, 8,                                                                         \
    "a reply is not a well-formed packed list; or a call left the thread's or process's state " \
    "changed")                                                                                  \
  X(kFault, 9, "a call into the plugin crashed")                                                \
  X(kHang, 10, "a call did not return in time (or a step or the run went past its limit)")      \
  X(kEnded, 11, "the plugin ended its worker process or calling thread")

enum ExitCode {
#define PLUGHOST_EXIT_CODE_ENUM(name, code, meaning) name = code,
  PLUGHOST_EACH_EXIT_CODE(PLUGHOST_EXIT_CODE_ENUM)
#undef PLUGHOST_EXIT_CODE_ENUM
  // The second meanings of two rows above, named for the code that gives them.
  kLeftStateChanged = kMalformedReply,
  kOwnFailure = kUsage,
};

struct ExitCodeRow {
  const char* name;
  int code;
  const char* meaning;
};

inline constexpr ExitCodeRow kExitCodes[] = {
#define PLUGHOST_EXIT_CODE_ROW(name, code, meaning) {#name, code, meaning},
    PLUGHOST_EACH_EXIT_CODE(PLUGHOST_EXIT_CODE_ROW)
#undef PLUGHOST_EXIT_CODE_ROW
};

}  // namespace plughost
