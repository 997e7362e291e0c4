#include "tools/plughost/call/call_guard.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/call_state.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

std::mutex g_problemsLock;
std::vector<std::wstring> g_problems;
std::vector<std::wstring> g_warnings;

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// The first bytes of what the plugin wrote, as a line shows them.
std::wstring FirstBytes(const std::string& bytes) {
  constexpr std::size_t kShown = 60;
  std::wstring text = FromBytes(bytes.data(), std::min(bytes.size(), kShown));
  return Quote(text) + (bytes.size() > kShown ? L"..." : L"") + L" (" +
         std::to_wstring(bytes.size()) + L" bytes)";
}

// Warns of what the plugin wrote to standard output and error, `when`.
void NoteWrites(const std::wstring& who, const std::wstring& when) {
  const PluginWrites writes = TakePluginWrites();
  if (!writes.output.empty()) {
    NoteCallWarning(who + L" wrote to standard output " + when + L": " + FirstBytes(writes.output) +
                    L"; a host's console or log shows it");
  }
  if (!writes.error.empty()) {
    NoteCallWarning(who + L" wrote to standard error " + when + L": " + FirstBytes(writes.error) +
                    L"; a host's console or log shows it");
  }
}

}  // namespace

CallGuard::CallGuard(const wchar_t* exportName) : exportName_(exportName) {
  NoteWrites(L"The plugin", L"between calls (from DllMain or a thread of its own)");
  const StateWatch* const watches = StateWatches();
  for (std::size_t row = 0; row < kStateRowCount; ++row) watches[row].capture(&before_[row]);
  BeginWatchedCall(exportName);
}

CallGuard::~CallGuard() {
  EndWatchedCall();
  const std::wstring name = exportName_;
  NoteWrites(name, L"during the call");
  const StateWatch* const watches = StateWatches();
  for (std::size_t row = 0; row < kStateRowCount; ++row) watches[row].compare(name, before_[row]);
}

namespace {
// A problem's kind: its text without its numbers, so that the same fault
// with other figures is reported once.
std::wstring Kind(const std::wstring& problem) {
  std::wstring kind;
  for (const wchar_t character : problem) {
    if (character < L'0' || character > L'9') kind += character;
  }
  return kind;
}
}  // namespace

void NoteCallProblem(const std::wstring& problem) {
  const std::wstring kind = Kind(problem);
  std::lock_guard<std::mutex> hold(g_problemsLock);
  for (const std::wstring& known : g_problems) {
    if (Kind(known) == kind) return;
  }
  g_problems.push_back(problem);
}

void NoteCallWarning(const std::wstring& warning) {
  // Once for each who, what and when: the text up to what was written.
  const std::wstring kind = warning.substr(0, warning.find(L": "));
  std::lock_guard<std::mutex> hold(g_problemsLock);
  for (const std::wstring& known : g_warnings) {
    if (known.substr(0, known.find(L": ")) == kind) return;
  }
  g_warnings.push_back(warning);
}

std::vector<std::wstring> TakeCallProblems() {
  std::vector<std::wstring> problems;
  std::lock_guard<std::mutex> hold(g_problemsLock);
  problems.swap(g_problems);
  return problems;
}

int ReportCallProblems(Reporter& report) {
  NoteWrites(L"The plugin", L"outside its calls (from DllMain or a thread of its own)");
  std::vector<std::wstring> warnings;
  {
    std::lock_guard<std::mutex> hold(g_problemsLock);
    warnings.swap(g_warnings);
  }
  for (const std::wstring& warning : warnings) report.Warn(warning);
  const std::vector<std::wstring> problems = TakeCallProblems();
  for (const std::wstring& problem : problems) report(false, problem);
  return static_cast<int>(problems.size());
}

}  // namespace plughost
