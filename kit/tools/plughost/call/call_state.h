// A state row's workings (state_rows.h names the rows): how it captures the
// state before a call, and how, after it, it compares the state with that,
// notes each difference as a line naming the state with its value before
// and after, and puts it back so that later calls are not disturbed.
// The rows themselves are in call_state_thread.h, call_state_process.h and
// call_state_runtime.h; state_table.cpp makes them one table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tools/host/hex.h"
#include "tools/plughost/call/state_rows.h"

namespace plughost {

void NoteCallProblem(const std::wstring& problem);
void NoteCallWarning(const std::wstring& warning);

// A state as captured: a number, a text, or a list of numbers.
struct Snapshot {
  std::uintptr_t number = 0;
  std::wstring text;
  std::vector<std::uintptr_t> numbers;
};

struct StateWatch {
  StateRow row;
  void (*capture)(Snapshot* before);
  // `who` is the export ("Action").
  void (*compare)(const std::wstring& who, const Snapshot& before);
};

// The table: every row, in state_rows.h's order.
const StateWatch* StateWatches();

inline std::wstring NameOf(StateRow row) {
  const char* name = TextOf(row).name;
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

// The line for a state left changed, the row's name with its value before
// and after: "Action changed the calling thread's affinity mask from 0x3 to
// 0x1 and left it so".
inline std::wstring LeftChanged(StateRow row, const std::wstring& who, const std::wstring& before,
                                const std::wstring& after) {
  return who + L" changed " + NameOf(row) + L" from " + before + L" to " + after +
         L" and left it so";
}

inline std::wstring HexNumber(std::uintptr_t value) {
  wchar_t text[24];
  std::swprintf(text, 24, L"0x%llX", static_cast<unsigned long long>(value));
  return text;
}
inline std::wstring DecimalNumber(std::uintptr_t value) {
  return std::to_wstring(static_cast<long long>(static_cast<std::intptr_t>(value)));
}
// Code as "module.dll+0x1370" where a module holds it, else its address.
inline std::wstring CodeShown(std::uintptr_t address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module) ||
      GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    return HexNumber(address);
  }
  std::wstring name = path;
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  return name + L"+" + HexNumber(address - reinterpret_cast<std::uintptr_t>(module));
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The common kind of row: a number read, shown and put back.
// A handle or a number, as a snapshot keeps it.
template <typename Value>
std::uintptr_t AsNumber(Value value) {
  if constexpr (std::is_pointer_v<Value>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else {
    return static_cast<std::uintptr_t>(value);
  }
}

template <auto kRead>
void CaptureNumber(Snapshot* before) {
  before->number = AsNumber(kRead());
}
template <StateRow kRow, auto kRead, auto kRestore, auto kShown>
void CompareNumber(const std::wstring& who, const Snapshot& before) {
  const std::uintptr_t now = AsNumber(kRead());
  if (now == before.number) return;
  const std::wstring was = kShown(before.number);
  const std::wstring is = kShown(now);
  NoteCallProblem(LeftChanged(kRow, who, was, is));
  kRestore(before.number);
}

// A text read, shown quoted and put back.
template <auto kRead>
void CaptureText(Snapshot* before) {
  before->text = kRead();
}
template <StateRow kRow, auto kRead, auto kRestore>
void CompareText(const std::wstring& who, const Snapshot& before) {
  const std::wstring now = kRead();
  if (now == before.text) return;
  NoteCallProblem(LeftChanged(kRow, who, Quoted(before.text), Quoted(now)));
  kRestore(before.text);
}

// For a state the system does not keep or cannot read back: how many times
// the plugin called the functions that set it (state_setters.cpp), on the
// calling thread for a thread's state, in the process for the process's.
std::uintptr_t SettersCalled(StateRow row);
// What the last of them set (its flags).
std::uintptr_t LastSetterValue(StateRow row);
// Whether the system keeps the thread's and process's priority boost and
// the thread's ideal processor, found once by setting them on a thread of
// plughost's and reading them back.
bool SystemKeeps(StateRow row);
// The functions that set it, as a line names them.
std::wstring SetterNames(StateRow row);

// A state kept by the system where it is, and named by the plugin's calls
// where it is not: "Action set the calling thread's ideal processor
// (SetThreadIdealProcessor), which this system does not keep, so it cannot
// be compared".
template <StateRow kRow>
void CaptureSetters(Snapshot* before) {
  before->numbers.assign(1, SettersCalled(kRow));
}
template <StateRow kRow, auto kRead>
void CaptureKeptOrSet(Snapshot* before) {
  if (SystemKeeps(kRow)) {
    before->number = AsNumber(kRead());
  } else {
    before->numbers.assign(1, SettersCalled(kRow));
  }
}
template <StateRow kRow, auto kRead, auto kRestore, auto kShown>
void CompareKeptOrSet(const std::wstring& who, const Snapshot& before) {
  if (before.numbers.empty()) {
    CompareNumber<kRow, kRead, kRestore, kShown>(who, before);
  } else if (SettersCalled(kRow) != before.numbers[0]) {
    NoteCallWarning(who + L" set " + NameOf(kRow) + L" (" + SetterNames(kRow) +
                    L"), which this system does not keep, so whether it was put back is not "
                    L"compared here");
  }
}

}  // namespace plughost
