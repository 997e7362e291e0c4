#include "tools/plughost/channel.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "tools/plughost/unicode_text.h"

namespace plughost {
namespace channel {
namespace {

HANDLE g_channel = nullptr;
SRWLOCK g_lock = SRWLOCK_INIT;
// What is being called, for the lines that name it; written under the lock,
// read without it by handlers that must not wait.
char g_calling[512] = "";
bool g_callingSingle = false;

// Writes one whole record. A handler that ends the process may find the
// lock held by the thread that crashed, so it does not wait for long.
void Send(const char* record, std::size_t length, bool mayWait) {
  bool locked = TryAcquireSRWLockExclusive(&g_lock) != 0;
  for (int tries = 0; !locked && (mayWait || tries < 200); ++tries) {
    Sleep(1);
    locked = TryAcquireSRWLockExclusive(&g_lock) != 0;
  }
  DWORD written = 0;
  if (g_channel != nullptr) {
    WriteFile(g_channel, record, static_cast<DWORD>(length), &written, nullptr);
  }
  if (locked) ReleaseSRWLockExclusive(&g_lock);
}

void Send(const std::string& record) { Send(record.data(), record.size(), true); }

}  // namespace

bool Open(const std::wstring& handleValue) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(handleValue.c_str(), &end, 10);
  if (handleValue.empty() || *end != L'\0') return false;
  const auto inherited = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  if (GetFileType(inherited) != FILE_TYPE_PIPE) return false;
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), inherited, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
    return false;
  }
  g_channel = own;
  return true;
}

bool IsOpen() { return g_channel != nullptr; }

void Result(Outcome outcome, const std::wstring& text) {
  Send(EncodeRecord({ResultKind(outcome), 0, text}));
}

void Output(bool error, const std::wstring& text) {
  Send(EncodeRecord({error ? RecordKind::kErr : RecordKind::kOut, 0, text}));
}

void Calling(const std::wstring& what, bool single) {
  const std::string narrow = ToUtf8(what);
  AcquireSRWLockExclusive(&g_lock);
  const bool same = single == g_callingSingle && narrow == g_calling;
  if (!same) {
    std::snprintf(g_calling, sizeof g_calling, "%s", narrow.c_str());
    g_callingSingle = single;
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (!same) Send(EncodeRecord({single ? RecordKind::kCall : RecordKind::kStage, 0, what}));
}

const char* WhatIsCalled() { return g_calling[0] == '\0' ? "the plugin" : g_calling; }

void End(int status) {
  char record[kStatusRecordRoom];
  Send(record, EncodeStatusRecord(RecordKind::kEnd, status, nullptr, record), true);
}

void Ended(int status, const char* how) {
  char record[kStatusRecordRoom];
  Send(record, EncodeStatusRecord(RecordKind::kEnded, status, how, record), false);
}

}  // namespace channel
}  // namespace plughost
