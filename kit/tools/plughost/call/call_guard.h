// What plughost checks around every call into a plugin, whatever the step:
// the request sits in read-only memory just before a page that cannot be
// touched and is poisoned after the call; the slot holds a value that faults
// when read or freed; the reply must be a real BSTR; and the calling thread's
// and process's state must be as the call found it. Problems are collected
// and reported by the step, each once.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/call/call_state.h"
#include "tools/plughost/call/canaries.h"
#include "tools/plughost/reports/report.h"

namespace plughost {

// A request as a host hands it over: the text's terminator is the last
// character of a read-only page, and the page after it faults. Once the call
// is over it is poisoned (no access) and kept for the next few calls, so that
// a plugin that kept the pointer faults then.
class GuardedRequest {
 public:
  explicit GuardedRequest(const wchar_t* text);  // null stays null
  ~GuardedRequest();
  GuardedRequest(const GuardedRequest&) = delete;
  GuardedRequest& operator=(const GuardedRequest&) = delete;
  const wchar_t* get() const { return text_; }

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
  const wchar_t* text_ = nullptr;
  CanaryRange* requestCanary_ = nullptr;
  CanaryRange* pastCanary_ = nullptr;
};

// The value a slot holds before the call: a pointer into memory that is never
// committed, so reading or freeing it faults.
BSTR PoisonedSlotValue();

// Why a reply is not a BSTR a host can read and free.
struct BstrVerdict {
  enum class Finding {
    kBstr,  // a BSTR, or null (which is one)
    kFreedByPlugin,
    kOddAddress,
    kUnreadable,
    kInImage,
    kRunsPastReadable,
    kNoTerminator,
    kLengthCountsNul,
    kOddLength,
    kNulInside,
    kWrongLength,
  };
  Finding finding = Finding::kBstr;
  std::wstring problem;  // in words; "" for a BSTR

  // Whether its text can be read up to its terminator, so copied.
  bool TextReadable() const {
    return finding != Finding::kOddAddress && finding != Finding::kUnreadable &&
           finding != Finding::kRunsPastReadable && finding != Finding::kNoTerminator;
  }
};

// What a reply is: one the plugin freed during the call on this thread, one
// that is not a BSTR, or a BSTR. Reads only memory that is readable.
BstrVerdict BstrProblem(BSTR reply);

// Watches, in the plugin's imports, the system functions that make, free or
// reallocate a BSTR, so that handing them the slot's old content is noted,
// and a reply the plugin freed during its call is named (BstrProblem).
void WatchSlotContent(HMODULE module);

// Captures the state a call must not change (state_rows.h, one row a
// kind of the calling thread's, the process's and the C runtime's); on
// destruction compares each row with what it captured, notes each
// difference once for the step, naming the state with its value before and
// after, and puts back what changed. What the plugin wrote to standard
// output or error during the call is noted as a warning.
class CallGuard {
 public:
  explicit CallGuard(const wchar_t* exportName);
  ~CallGuard();
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  const wchar_t* exportName_;
  std::array<Snapshot, kStateRowCount> before_;
};

// Brackets a guarded call for the watch of the slot's content
// (WatchSlotContent): which export is called, and the strings it frees.
void BeginWatchedCall(const wchar_t* exportName);
void EndWatchedCall();

// Notes a problem found around a call (kept once per text).
void NoteCallProblem(const std::wstring& problem);
// Notes what a host cannot tell from a fault: a warning, kept once per text.
void NoteCallWarning(const std::wstring& warning);
// The problems noted since they were last taken.
std::vector<std::wstring> TakeCallProblems();
// Reports them as failed checks, and the warnings noted, with what the
// plugin wrote since the last call; gives how many problems there were.
int ReportCallProblems(Reporter& report);

}  // namespace plughost
