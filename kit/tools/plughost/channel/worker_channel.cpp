// rand_s, for the channel's key.
#define _CRT_RAND_S
#include "tools/plughost/channel/worker_channel.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace channel {
namespace {

HANDLE g_channel = nullptr;
SRWLOCK g_lock = SRWLOCK_INIT;
// What is being called, for the lines that name it; written under the lock,
// read without it by handlers that must not wait.
char g_calling[512] = "";
bool g_callingSingle = false;

ChannelKey g_key;
std::uint64_t g_sequence = 0;

void Write(const char* bytes, std::size_t length) {
  DWORD written = 0;
  if (g_channel != nullptr) {
    WriteFile(g_channel, bytes, static_cast<DWORD>(length), &written, nullptr);
  }
}

// Writes one whole record, sealed (channel_records.h), in one write. A
// handler that ends the process may find the lock held by the thread that
// crashed, so it does not wait for long; its records fit the room on the
// stack, so it allocates nothing.
void Send(const char* record, std::size_t length, bool mayWait) {
  bool locked = TryAcquireSRWLockExclusive(&g_lock) != 0;
  for (int tries = 0; !locked && (mayWait || tries < 200); ++tries) {
    Sleep(1);
    locked = TryAcquireSRWLockExclusive(&g_lock) != 0;
  }
  char prefix[kSealRoom];
  const std::size_t prefixLength = SealPrefix(g_key, ++g_sequence, record, length, prefix);
  char line[kSealRoom + kStatusRecordRoom];
  if (prefixLength + length <= sizeof line) {
    std::memcpy(line, prefix, prefixLength);
    std::memcpy(line + prefixLength, record, length);
    Write(line, prefixLength + length);
  } else {
    Write((std::string(prefix, prefixLength) + std::string(record, length)).c_str(),
          prefixLength + length);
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
  // The key, before the plugin is loaded; the parent takes it from the
  // first line.
  unsigned words[4] = {};
  for (unsigned& word : words) {
    if (rand_s(&word) != 0) word = static_cast<unsigned>(GetTickCount64() ^ GetCurrentProcessId());
  }
  g_key.k0 = static_cast<std::uint64_t>(words[0]) << 32 | words[1];
  g_key.k1 = static_cast<std::uint64_t>(words[2]) << 32 | words[3];
  const std::string keyLine = EncodeKeyRecord(g_key);
  Write(keyLine.data(), keyLine.size());
  return true;
}

bool IsOpen() { return g_channel != nullptr; }

void Result(Outcome outcome, const std::wstring& text) {
  Send(EncodeRecord({ResultKind(outcome), 0, text}));
}

void Output(bool error, const std::wstring& text) {
  Send(EncodeRecord({error ? RecordKind::kErr : RecordKind::kOut, 0, text}));
}

void PluginBytes(bool error, const std::string& bytes) {
  Send(EncodeRecord({error ? RecordKind::kPluginErr : RecordKind::kPluginOut, 0,
                     FromBytes(bytes.data(), bytes.size())}));
}

void AnnounceCall(const std::wstring& what, bool single) {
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

void Progress() {
  static std::atomic<unsigned long long> lastSent{0};
  const unsigned long long now = GetTickCount64();
  unsigned long long before = lastSent;
  if (now - before < 250 || !lastSent.compare_exchange_strong(before, now)) return;
  Send(EncodeRecord({RecordKind::kProgress, 0, L""}));
}

const char* WhatIsCalled() { return g_calling[0] == '\0' ? "the plugin" : g_calling; }

void End(int status) {
  // The last word is said once: a thread ending the worker from a handler and
  // the step's own end may both come here, and a second would be a record
  // after the last. The second waits for the first to be written, since it
  // too ends the process next.
  static std::atomic<bool> saying{false};
  static std::atomic<bool> said{false};
  if (saying.exchange(true)) {
    for (int waited = 0; !said && waited < 5000; ++waited) Sleep(1);
    return;
  }
  char record[kStatusRecordRoom];
  Send(record, EncodeStatusRecord(RecordKind::kEnd, status, nullptr, record), true);
  said = true;
}

void Ended(int status, const char* how) {
  char record[kStatusRecordRoom];
  Send(record, EncodeStatusRecord(RecordKind::kEnded, status, how, record), false);
}

}  // namespace channel
}  // namespace plughost
