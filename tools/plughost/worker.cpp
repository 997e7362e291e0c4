/*
 * Runs plughost a second time as a child process and turns its crash or hang into a line of text
 * and an exit code. RunWorker starts the child with a flag in front of the arguments, reads its
 * output through a pipe on a separate thread and waits with a time limit. In the child,
 * ReportFaultsAsWorker installs the crash report, and Calling both remembers the current export
 * for it and writes a marker line that tells the parent.
 */
#include "tools/plughost/worker.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "tools/exception_text.h"
#include "tools/plughost/console.h"
#include "tools/plughost/plugin_loader.h"

namespace plughost {
namespace {

const wchar_t kWorkerFlag[] = L"--worker-process";

// Atomic because the export may be set on one thread and read by the filter on another. Only the
// pointer is stored, so the name has to outlive the call; a string literal does.
std::atomic<const char*> g_calling{nullptr};

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  char what[MAX_PATH + 128];
  if (pellomark::DescribeException(*exception->ExceptionRecord, what, sizeof what) < 0) {
    what[0] = '\0';
  }
  const char* calling = g_calling.load();
  char line[sizeof what + 64];
  const int length = std::snprintf(line, sizeof line, "plughost: %s crashed: %s\n",
                                   calling == nullptr ? "the plugin" : calling, what);
  DWORD written = 0;
  if (length > 0) {
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  }
  // Ends the process at once, without destructors or DLL detach code that could fail again in a
  // damaged process, and sets the exit code the parent reads.
  TerminateProcess(GetCurrentProcess(), kFault);
  return EXCEPTION_EXECUTE_HANDLER;
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// One argument as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: there they are doubled and one more
    // escapes the quote, so a\"b becomes "a\\\"b". In front of other characters they are copied
    // unchanged.
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  // A trailing run is doubled because the closing quote follows it: "a b\" would otherwise escape
  // that quote and swallow the next argument.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

void ReportFaultsAsWorker() {
  // Room for the report when the fault is a stack overflow.
  ULONG guarantee = 64 * 1024;
  // The guarantee holds only for the thread that calls this, not for threads started later.
  SetThreadStackGuarantee(&guarantee);
  // Without these modes a system error box could hold the worker open until the time limit, and a
  // crash would look like a hang.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&ReportFault);
}

void Calling(const char* exportName) {
  // The parent learns of each new export from a marker line, so that it can
  // name the one that never returned.
  if (g_calling.exchange(exportName) != exportName && exportName != nullptr) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "@calling %s\n", exportName);
    DWORD written = 0;
    if (length > 0) {
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written,
                nullptr);
    }
  }
}

bool TakeWorkerFlag(std::vector<std::wstring>* arguments) {
  if (arguments->empty() || (*arguments)[0] != kWorkerFlag) return false;
  arguments->erase(arguments->begin());
  return true;
}

WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay) {
  WorkerResult result;
  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring commandLine = Quoted(std::wstring(self, selfLength)) + L" " + kWorkerFlag;
  for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    result.exitCode = kCannotLoad;
    return result;
  }
  const OwnedHandle reader(readEnd);
  OwnedHandle writer(writeEnd);
  // The child is to inherit the write end only; the read end stays with the parent.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Error(L"plughost: cannot start a worker process (Windows error " +
          std::to_wstring(GetLastError()) + L")\n");
    result.exitCode = kCannotLoad;
    return result;
  }
  const OwnedHandle child(process.hProcess);
  const OwnedHandle childThread(process.hThread);
  writer.reset();  // only the child writes now, so the pipe ends with it

  std::string calling;
  // Whole lines are relayed, so that no UTF-8 sequence is split, and the
  // worker's marker lines are kept back.
  std::thread relayThread([&result, &calling, readEnd, relay] {
    char buffer[4096];
    DWORD read = 0;
    std::string pending;
    auto relayLine = [&](const std::string& line) {
      if (line.rfind("@calling ", 0) == 0) {
        // The prefix is 9 characters and the line break 1, so "@calling Info" with its break, 14
        // in all, yields the 4 characters of Info.
        calling = line.substr(9, line.size() - 10);
        return;
      }
      result.output += line;
      if (relay) Write(Stream::kOut, FromUtf8(line));
    };
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      pending.append(buffer, read);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        relayLine(pending.substr(0, end + 1));
        pending.erase(0, end + 1);
      }
    }
    if (!pending.empty()) relayLine(pending);
  });
  // Zero or less waits without limit; 2.5 becomes 2500 ms.
  const DWORD limit = seconds <= 0 ? INFINITE : static_cast<DWORD>(seconds * 1000);
  if (WaitForSingleObject(child.get(), limit) == WAIT_TIMEOUT) {
    // The order matters: the relay thread's read ends only once the child's write end is closed,
    // so joining before the child is ended could wait forever. `calling` and `result` are shared
    // with that thread and are read only after the join.
    TerminateProcess(child.get(), kHang);
    WaitForSingleObject(child.get(), INFINITE);
    relayThread.join();
    const std::wstring who = calling.empty() ? what : FromUtf8(calling) + L" in " + what;
    const std::wstring line = L"plughost: " + who + L" did not return within " +
                              std::to_wstring(static_cast<int>(seconds)) + L" s; ended\n";
    if (relay) Write(Stream::kOut, line);
    result.output += ToUtf8(line);
    result.exitCode = kHang;
    return result;
  }
  // The child may exit with output still in the pipe; the join makes sure that all of it is in
  // `result` first.
  relayThread.join();
  DWORD exitCode = 0;
  GetExitCodeProcess(child.get(), &exitCode);
  result.exitCode = static_cast<int>(exitCode);
  return result;
}

}  // namespace plughost
