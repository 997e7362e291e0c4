// plughost: calls a plugin the way its host application does, for people
// writing plugins with this five-export interface. Run plughost --help.
//
// Every command that calls into a plugin runs the calls in a worker, a child
// plughost, so that a plugin that crashes or hangs is reported in a line and
// plughost itself never goes down with it.
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "text/host_text.h"
#include "text/packed_list.h"
#include "tools/host/requests.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/calls.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/run/bench.h"
#include "tools/plughost/run/check.h"
#include "tools/plughost/run/check_steps.h"
#include "tools/plughost/worker/worker_child.h"
#include "tools/plughost/worker/worker_parent.h"

#ifndef PLUGHOST_VERSION
#define PLUGHOST_VERSION "0"
#endif

namespace plughost {
namespace {

const wchar_t kInfoUsage[] = L"usage: plughost info [--timeout SECONDS] PLUGIN.dll\n";
const wchar_t kActionUsage[] =
    L"usage: plughost action PLUGIN.dll [--window HANDLE] [--raw] [--lossy] [--allow-empty]\n"
    L"                       [--timeout SECONDS]\n"
    L"                       [--request TEXT | --request-file FILE | [--] ARG ...]\n";
const wchar_t kCheckUsage[] =
    L"usage: plughost check [--level 1|2|3 | --step NAME[,NAME...]] [--timeout SECONDS]\n"
    L"                      [--step-timeout SECONDS] [--run-timeout SECONDS] [--seed N]\n"
    L"                      [--json FILE] [--junit FILE] [--requests FOLDER] PLUGIN.dll\n"
    L"       plughost check --list\n";
const wchar_t kBenchUsage[] =
    L"usage: plughost bench PLUGIN.dll [--seconds SECONDS] [--lossy] [--allow-empty]\n"
    L"                      [--request TEXT | --request-file FILE | [--] ARG ...]\n";
const wchar_t kPackUsage[] = L"usage: plughost pack [--lossy] [--allow-empty] [--] [ARG ...]\n";
const wchar_t kUnpackUsage[] = L"usage: plughost unpack    (the packed list on standard input)\n";

const wchar_t kHelp[] =
    L"plughost: calls a plugin DLL the way its host application does.\n"
    L"\n"
    L"  plughost info PLUGIN.dll\n"
    L"      Calls Info and prints the seven description items with their meanings.\n"
    L"  plughost action PLUGIN.dll [--window HANDLE] [--raw] [ARG ...]\n"
    L"      Packs the arguments as a request; calls Window, OnLoad, Action and\n"
    L"      OnUnload in the order a host does; prints the reply's items. --window\n"
    L"      passes a window handle (decimal or 0x hex; 0 by default); --raw also\n"
    L"      prints the packed request and reply; --request TEXT sends TEXT as the\n"
    L"      request exactly, well-formed or not; --request-file FILE sends the\n"
    L"      file's text (UTF-8) exactly, of any length.\n"
    L"      example: plughost action myplugin.dll --raw \"first argument\" second\n"
    L"  plughost check [--level 1|2|3 | --step NAME[,NAME...]] [--seed N] [--json FILE]\n"
    L"                 [--junit FILE] [--step-timeout SECONDS] [--run-timeout SECONDS]\n"
    L"                 [--requests FOLDER] PLUGIN.dll\n"
    L"      Checks what a host relies on, step by step, one line a check (ok, warn or\n"
    L"      FAIL), then N passed, M failed. Each level adds steps to the one before;\n"
    L"      level 1 is the default. plughost check --list names every step and what\n"
    L"      it checks; --step runs only the steps named (the load step too, when\n"
    L"      one needs the plugin loaded), for instance --step \"threads,leaks\".\n"
    L"      Every call is watched: the request is read-only and guarded, the slot\n"
    L"      faults if read, the reply must be a true BSTR, Action must return 0, and\n"
    L"      the thread's and process's state must be left as it was found.\n"
    L"      --seed N replays a run's seeded calls; --json and --junit write results,\n"
    L"      whatever the outcome; --requests FOLDER adds the plugin's own requests\n"
    L"      (*.request, UTF-8) to the steps that send requests. A step is ended at\n"
    L"      --step-timeout (180 s) and the run at --run-timeout (480 s); then, or\n"
    L"      after a call that did not return, the steps left are reported as not run.\n"
    L"  plughost bench PLUGIN.dll [--seconds SECONDS] [--request-file FILE] [ARG ...]\n"
    L"      Info and Action calls a second, median and 99th-percentile latency,\n"
    L"      from one thread and from 4; Action with the arguments packed, or the\n"
    L"      request as given (--request TEXT, or --request-file FILE of any length).\n"
    L"  plughost pack [ARG ...]\n"
    L"      Prints the arguments as a packed list.\n"
    L"      example: plughost pack abc 1        prints 00000000020000000003abc00000000011\n"
    L"  plughost unpack\n"
    L"      Reads a packed list from standard input, exactly, and prints its items;\n"
    L"      a final line break is dropped only when it alone makes the list malformed.\n"
    L"  plughost --version\n"
    L"\n"
    L"Text: arguments are sent in the ANSI code page in force, as a host's text\n"
    L"reaches the plugin; a character that code page cannot represent is refused\n"
    L"unless --lossy sends it as the code page's default character. An empty\n"
    L"argument would end the packed list, so it is refused unless --allow-empty.\n"
    L"Every call into the plugin runs in a child process in a job object: a crash,\n"
    L"an ended process or thread, or a call that never returns (--timeout, 60 s by\n"
    L"default; for a run of calls, 60 s in which none returns) is reported, not\n"
    L"fatal; check also ends a call that keeps its caller waiting 5 s, asleep or\n"
    L"blocked. Limits count the processor time of the worker's threads and the time\n"
    L"in which none of them ran, not the time a busy machine kept them waiting for\n"
    L"a processor; wall time counts only against a ceiling five times as far. The\n"
    L"plugin's own output is shown as such.\n"
    L"\n"
    L"Exit codes: 0 done, 1 check found problems, 2 usage, 3 no such file,\n"
    L"4 not a DLL, 5 a DLL for another architecture, 6 cannot be loaded,\n"
    L"7 an export is missing, 8 a reply is not a well-formed packed list,\n"
    L"9 a call into the plugin crashed, 10 a call did not return in time (or a\n"
    L"step or the run went past its limit), 11 the plugin ended its worker process\n"
    L"or calling thread.\n";

const wchar_t* const kDescriptionMeanings[7] = {
    L"name", L"second name", L"version", L"maker", L"description", L"number code", L"group code",
};

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

int UsageError(const std::wstring& problem, const wchar_t* usage) {
  if (!problem.empty()) Error(L"plughost: " + problem + L"\n");
  Error(usage);
  return kUsage;
}

std::wstring Plural(long long count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// How arguments become a request.
struct TextOptions {
  bool lossy = false;
  bool allowEmpty = false;
};

std::wstring CharacterName(const std::wstring& text, std::size_t at) {
  unsigned code = text[at];
  std::size_t units = 1;
  if (code >= 0xD800 && code < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] < 0xE000) {
    code = 0x10000 + ((code - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    units = 2;
  }
  wchar_t name[16];
  swprintf(name, 16, L"U+%04X", code);
  return text.substr(at, units) + L" (" + name + L")";
}

// Refuses, with a line, arguments that would not arrive as typed.
bool ArgumentsArriveAsTyped(const std::vector<std::wstring>& arguments,
                            const TextOptions& options) {
  const UINT codePage = GetACP();
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::wstring& argument = arguments[index];
    if (argument.empty() && !options.allowEmpty) {
      Error(L"plughost: argument " + std::to_wstring(index + 1) +
            L" is empty, and an empty item ends a packed list, so the items after it would be "
            L"lost; --allow-empty sends it anyway\n");
      return false;
    }
    if (options.lossy) continue;
    for (std::size_t at = 0; at < argument.size(); ++at) {
      BOOL lost = FALSE;
      char bytes[8];
      const int units = (argument[at] >= 0xD800 && argument[at] < 0xDC00) ? 2 : 1;
      const int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &argument[at], units,
                                              bytes, sizeof bytes, nullptr, &lost);
      if (written == 0 || lost) {
        Error(L"plughost: argument " + std::to_wstring(index + 1) + L" has " +
              CharacterName(argument, at) + L" at character " + std::to_wstring(at + 1) +
              L", which the ANSI code page in force (" + std::to_wstring(codePage) +
              L") cannot represent: a plugin would read it as another character; --lossy "
              L"sends it anyway\n");
        return false;
      }
      at += static_cast<std::size_t>(units - 1);
    }
  }
  return true;
}

// A host's text packed from the arguments, through the project's own writer.
HostString PackArguments(const std::vector<std::wstring>& arguments) {
  std::vector<packplug::NarrowString> narrow;
  for (const std::wstring& argument : arguments) {
    narrow.push_back(packplug::NarrowFromWide(argument.c_str()));
  }
  std::vector<packplug::ByteView> items;
  for (const packplug::NarrowString& item : narrow) items.push_back(item.View());
  if (items.empty()) return HostString(packplug::ToHostString(packplug::PackList({})));
  return HostString(packplug::ToHostString(packplug::PackList(items.data(), items.size())));
}

void PrintItems(const packplug::UnpackedList& items, const wchar_t* const* meanings,
                int meaningCount) {
  Out(Plural(items.Count() < 0 ? 0 : items.Count(), L"item", L"items") + L"\n");
  for (int index = 0; index < items.Count() && index < 1000; ++index) {
    std::wstring label =
        index < meaningCount ? meanings[index] : L"item " + std::to_wstring(index + 1);
    label.resize(std::max<std::size_t>(label.size(), 12), L' ');
    Out(L"  " + label + L" " + Text(items.ItemView(index)) + L"\n");
  }
  if (items.Count() > 1000) Out(L"  ... and " + std::to_wstring(items.Count() - 1000) + L" more\n");
}

// Prints a reply's items, or says where it is not a well-formed packed list.
int ShowReply(const std::wstring& from, BSTR text, const wchar_t* const* meanings,
              int meaningCount) {
  const CheckedReply reply = ReadReply(text);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed(from + L"'s reply", text, reply.check) + L"\n");
    return kMalformedReply;
  }
  Out(from + L": ");
  PrintItems(reply.items, meanings, meaningCount);
  return kOk;
}

// Says what the plugin did wrong around its calls (see call_guard.h); gives
// kMalformedReply when there was something, else 0.
int ShowCallProblems() {
  const std::vector<std::wstring> problems = TakeCallProblems();
  for (const std::wstring& problem : problems) Error(L"plughost: " + problem + L"\n");
  return problems.empty() ? kOk : kMalformedReply;
}

// Loads the plugin and finds its exports; on failure says why.
int Load(const std::wstring& path, LoadAttempt* plugin) {
  *plugin = LoadPlugin(FullPath(path));
  if (plugin->failure != kOk) {
    Error(L"plughost: " + plugin->problem + L"\n");
  } else {
    WatchSlotContent(plugin->module.get());
  }
  return plugin->failure;
}

int Missing(const std::wstring& path, const char* name) {
  Error(L"plughost: " + path + L" has no export named " + FromUtf8(name) + L"\n");
  return kMissingExport;
}

// A number of seconds, above 0 and at most a day.
bool ParseSeconds(const std::wstring& text, double* seconds) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  if (text.empty() || *end != L'\0' || !(value > 0) || value > 86400) return false;
  *seconds = value;
  return true;
}

// Decimal or 0x hex, nothing else.
bool ParseHandle(const std::wstring& text, std::uintptr_t* handle) {
  const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  const std::wstring digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return false;
  for (const wchar_t digit : digits) {
    if (!(hex ? iswxdigit(digit) : iswdigit(digit))) return false;
  }
  *handle = static_cast<std::uintptr_t>(std::wcstoull(digits.c_str(), nullptr, hex ? 16 : 10));
  return true;
}

// What a command's words say.
struct Command {
  std::wstring path;
  std::vector<std::wstring> arguments;
  std::uintptr_t window = 0;
  bool raw = false;
  bool hasRequest = false;
  std::wstring request;
  TextOptions text;
  double timeout = 60;
  double seconds = 1;
  int level = 1;
  bool hasSeed = false;
  std::uint32_t seed = 0;
  double stepTimeout = 180;
  double runTimeout = 480;
  std::wstring json;
  std::wstring junit;
  std::wstring requests;
  bool hasLevel = false;
  std::vector<std::wstring> steps;  // check --step
  bool list = false;                // check --list
  std::wstring problem;             // why the words were refused
};

// The step names of --step's value: separated by commas, spaces around each
// dropped.
std::vector<std::wstring> StepNames(const std::wstring& value) {
  std::vector<std::wstring> names;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(L',', at);
    if (end == std::wstring::npos) end = value.size();
    std::wstring name = value.substr(at, end - at);
    name.erase(0, name.find_first_not_of(L' '));
    name.erase(name.find_last_not_of(L' ') + 1);
    names.push_back(name);
    at = end + 1;
  }
  return names;
}

// Parses options and operands; `takesPath` says whether the first operand is
// the plugin. Gives kOk or, having said why, kUsage.
int Parse(const std::vector<std::wstring>& words, bool takesPath, bool takesArguments,
          const std::vector<std::wstring>& allowed, const wchar_t* usage, Command* command) {
  bool options = true;
  auto refuse = [command, usage](const std::wstring& problem) {
    command->problem = problem;
    return UsageError(problem, usage);
  };
  auto allows = [&allowed](const wchar_t* option) {
    return std::find(allowed.begin(), allowed.end(), option) != allowed.end();
  };
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::wstring& word = words[at];
    if (options && word == L"--") {
      options = false;
      continue;
    }
    if (options && word.size() > 1 && word[0] == L'-') {
      if (!allows(word.c_str())) return refuse(L"unknown option " + word);
      const bool takesValue =
          word == L"--window" || word == L"--timeout" || word == L"--seconds" ||
          word == L"--level" || word == L"--request" || word == L"--request-file" ||
          word == L"--seed" || word == L"--json" || word == L"--junit" || word == L"--requests" ||
          word == L"--step-timeout" || word == L"--run-timeout" || word == L"--step";
      if (takesValue && ++at == words.size()) return refuse(word + L" needs a value");
      const std::wstring value = takesValue ? words[at] : L"";
      if (word == L"--raw") {
        command->raw = true;
      } else if (word == L"--lossy") {
        command->text.lossy = true;
      } else if (word == L"--allow-empty") {
        command->text.allowEmpty = true;
      } else if (word == L"--window") {
        if (!ParseHandle(value, &command->window)) {
          return refuse(L"--window takes a number, decimal or 0x hex, not \"" + value + L"\"");
        }
      } else if (word == L"--timeout" || word == L"--seconds" || word == L"--step-timeout" ||
                 word == L"--run-timeout") {
        double* seconds = word == L"--timeout"        ? &command->timeout
                          : word == L"--seconds"      ? &command->seconds
                          : word == L"--step-timeout" ? &command->stepTimeout
                                                      : &command->runTimeout;
        if (!ParseSeconds(value, seconds)) {
          return refuse(word + L" takes a number of seconds, not \"" + value + L"\"");
        }
      } else if (word == L"--level") {
        if (value != L"1" && value != L"2" && value != L"3") {
          return refuse(L"--level is 1, 2 or 3, not \"" + value + L"\"");
        }
        command->level = value[0] - L'0';
        command->hasLevel = true;
      } else if (word == L"--step") {
        command->steps = StepNames(value);
        std::vector<const Step*> steps;
        std::wstring unknown;
        if (!StepsNamed(command->steps, &steps, &unknown)) {
          return refuse(L"--step: no step is named \"" + unknown +
                        L"\" (plughost check --list names them)");
        }
      } else if (word == L"--list") {
        command->list = true;
      } else if (word == L"--seed") {
        std::uintptr_t seed = 0;
        if (!ParseHandle(value, &seed) || seed > 0xFFFFFFFFu) {
          return refuse(L"--seed takes a number from 0 to 4294967295, not \"" + value + L"\"");
        }
        command->hasSeed = true;
        command->seed = static_cast<std::uint32_t>(seed);
      } else if (word == L"--json") {
        command->json = value;
      } else if (word == L"--junit") {
        command->junit = value;
      } else if (word == L"--requests") {
        command->requests = value;
      } else if (word == L"--request" || word == L"--request-file") {
        if (command->hasRequest) return refuse(L"one request only: --request or --request-file");
        command->hasRequest = true;
        command->request = value;
        if (word == L"--request-file" && !packplug::ReadRequestFile(value, &command->request)) {
          return refuse(L"--request-file: cannot read \"" + value + L"\"");
        }
      }
      continue;
    }
    if (takesPath && command->path.empty()) {
      command->path = word;
    } else if (takesArguments) {
      command->arguments.push_back(word);
    } else {
      return refuse(L"unexpected \"" + word + L"\"");
    }
  }
  if (command->hasLevel && !command->steps.empty()) {
    return refuse(L"--level and --step: one or the other");
  }
  if (takesPath && command->path.empty() && !command->list) return refuse(L"which plugin?");
  if (command->hasRequest && !command->arguments.empty()) {
    return refuse(
        L"--request and --request-file send the request as given, so they take no arguments");
  }
  return kOk;
}

CheckOptions CheckOptionsOf(const Command& parsed) {
  CheckOptions options;
  options.level = parsed.level;
  options.timeout = parsed.timeout;
  options.stepTimeout = parsed.stepTimeout;
  options.runTimeout = parsed.runTimeout;
  // Without --seed, a new one each run; it is printed, and replays the run.
  options.seed = parsed.hasSeed
                     ? parsed.seed
                     : static_cast<std::uint32_t>(GetTickCount() ^ (GetCurrentProcessId() << 16));
  options.json = parsed.json;
  options.junit = parsed.junit;
  options.requests = parsed.requests.empty() ? L"" : FullPath(parsed.requests);
  options.steps = parsed.steps;
  return options;
}

// The commands as a worker runs them, calling into the plugin.

int InfoCalls(const Command& command) {
  LoadAttempt plugin;
  if (const int failure = Load(command.path, &plugin)) return failure;
  const Exports exports(plugin.module.get());
  if (exports.info == nullptr) return Missing(command.path, "Info");
  const HostString text = exports.Info();
  if (const int problems = ShowCallProblems()) return problems;
  return ShowReply(L"Info", text.get(), kDescriptionMeanings, 7);
}

int ActionCalls(const Command& command) {
  LoadAttempt plugin;
  if (const int failure = Load(command.path, &plugin)) return failure;
  const Exports exports(plugin.module.get());
  if (const char* missing = exports.Missing()) return Missing(command.path, missing);
  const HostString request =
      command.hasRequest ? ToBstr(command.request) : PackArguments(command.arguments);
  exports.Window(command.window);
  exports.OnLoad();
  const HostString reply = exports.Action(request.get(), L"Action");
  exports.OnUnload();
  if (const int problems = ShowCallProblems()) return problems;
  if (command.raw) {
    Out(L"request: " + HostText(request.get()) + L"\n");
    Out(L"reply:   " + HostText(reply.get()) + L"\n");
  }
  return ShowReply(L"Action", reply.get(), nullptr, 0);
}

int Pack(const Command& command) {
  if (!ArgumentsArriveAsTyped(command.arguments, command.text)) return kUsage;
  const HostString packed = PackArguments(command.arguments);
  Out(HostText(packed.get()) + L"\n");
  return kOk;
}

int Unpack() {
  // Standard input is taken exactly: a line break may belong to the last
  // item. Only when a final line break is all that makes the text malformed
  // is it dropped, as the one echo adds.
  const std::wstring input = ReadInput();
  HostString host = ToBstr(input);
  CheckedReply reply = ReadReply(host.get());
  if (!reply.check.wellFormed && !input.empty() && input.back() == L'\n') {
    std::wstring trimmed = input.substr(0, input.size() - 1);
    if (!trimmed.empty() && trimmed.back() == L'\r') trimmed.pop_back();
    HostString trimmedHost = ToBstr(trimmed);
    CheckedReply trimmedReply = ReadReply(trimmedHost.get());
    if (trimmedReply.check.wellFormed) {
      host = std::move(trimmedHost);
      reply = std::move(trimmedReply);
    }
  }
  PrintItems(reply.items, nullptr, 0);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed(L"the input", host.get(), reply.check) +
          L" (items shown as a plugin reads them)\n");
    return kMalformedReply;
  }
  return kOk;
}

int Usage() {
  Error(L"usage: plughost info|action|check|bench|pack|unpack ... (plughost --help for more)\n");
  return kUsage;
}

int Run(std::vector<std::wstring> words) {
  const bool worker = TakeWorkerFlag(&words);
  if (words.empty()) return Usage();
  const std::wstring command = words[0];
  const std::vector<std::wstring> rest(words.begin() + 1, words.end());
  if (command == L"--help" || command == L"-h" || command == L"help") {
    Out(kHelp);
    return kOk;
  }
  if (command == L"--version") {
    Out(L"plughost " + FromUtf8(PLUGHOST_VERSION) + L"\n");
    return kOk;
  }
  if (worker && command == L"check-step" && (rest.size() == 3 || rest.size() == 4)) {
    const auto seed = static_cast<std::uint32_t>(std::wcstoul(rest[2].c_str(), nullptr, 10));
    const std::wstring requests = rest.size() == 4 ? rest[3] : L"";
    FinishAsWorker([&] { return CheckStep(rest[0], FullPath(rest[1]), seed, requests); });
  }

  Command parsed;
  const wchar_t* usage = nullptr;
  int status = kOk;
  if (command == L"info") {
    usage = kInfoUsage;
    status = Parse(rest, true, false, {L"--timeout"}, usage, &parsed);
  } else if (command == L"action") {
    usage = kActionUsage;
    status = Parse(rest, true, true,
                   {L"--window", L"--raw", L"--lossy", L"--allow-empty", L"--timeout", L"--request",
                    L"--request-file"},
                   usage, &parsed);
  } else if (command == L"check") {
    usage = kCheckUsage;
    status = Parse(rest, true, false,
                   {L"--level", L"--step", L"--list", L"--timeout", L"--step-timeout",
                    L"--run-timeout", L"--seed", L"--json", L"--junit", L"--requests"},
                   usage, &parsed);
  } else if (command == L"bench") {
    usage = kBenchUsage;
    status = Parse(
        rest, true, true,
        {L"--seconds", L"--lossy", L"--allow-empty", L"--timeout", L"--request", L"--request-file"},
        usage, &parsed);
  } else if (command == L"pack") {
    usage = kPackUsage;
    status = Parse(rest, false, true, {L"--lossy", L"--allow-empty"}, usage, &parsed);
    return status != kOk ? status : Pack(parsed);
  } else if (command == L"unpack") {
    if (!rest.empty())
      return UsageError(L"unpack reads standard input and takes no arguments", kUnpackUsage);
    return Unpack();
  } else {
    return Usage();
  }
  if (status != kOk) {
    // Result files named before the refusal still say what happened.
    return command == L"check"
               ? CheckRefused(parsed.path, CheckOptionsOf(parsed), status, parsed.problem)
               : status;
  }
  if (command == L"check" && parsed.list) {
    Out(StepList());
    return kOk;
  }
  if (!ArgumentsArriveAsTyped(parsed.arguments, parsed.text)) return kUsage;

  if (worker) {
    FinishAsWorker([&] {
      if (command == L"info") return InfoCalls(parsed);
      if (command == L"action") return ActionCalls(parsed);
      if (command == L"bench") {
        if (parsed.hasRequest) {
          return Bench(FullPath(parsed.path), parsed.path, parsed.request, parsed.seconds);
        }
        const HostString request =
            PackArguments(parsed.arguments.empty() ? std::vector<std::wstring>{L"plughost bench"}
                                                   : parsed.arguments);
        return Bench(FullPath(parsed.path), parsed.path, HostText(request.get()), parsed.seconds);
      }
      return Usage();
    });
  }
  if (command == L"check") return Check(FullPath(parsed.path), parsed.path, CheckOptionsOf(parsed));
  // The calls run in a worker, which says everything itself.
  const double limit = command == L"bench" ? parsed.timeout + parsed.seconds * 4 : parsed.timeout;
  return RunWorker(words, limit, parsed.path, true).exitCode;
}

}  // namespace
}  // namespace plughost

int wmain(int argc, wchar_t** argv) {
  return plughost::Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
