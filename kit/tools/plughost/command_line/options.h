// plughost's commands and options: the one statement of them, from which the
// parser, the words a worker is started with, the usage lines, --help and
// `plughost_reference options` (the manual's table) all come. Portable: the
// native tests parse every option here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plughost {

enum class CommandKind { kInfo, kAction, kCheck, kBench, kPack, kUnpack };

// A command's bit in OptionSpec::commands.
constexpr unsigned Bit(CommandKind kind) { return 1u << static_cast<unsigned>(kind); }

struct CommandSpec {
  CommandKind kind;
  const wchar_t* name;
  bool takesPath;       // its first operand is the plugin
  bool takesArguments;  // operands after it are a request's arguments
  const wchar_t* help;  // what it does, for --help
};

enum class OptionId {
  kLevel,
  kStep,
  kList,
  kWindow,
  kRaw,
  kSeconds,
  kLossy,
  kAllowEmpty,
  kTimeout,
  kStepTimeout,
  kRunTimeout,
  kSeed,
  kJson,
  kJunit,
  kRequests,
  kRequest,
  kRequestFile,
  kInProcess,
};

struct OptionSpec {
  OptionId id;
  const wchar_t* name;
  const wchar_t* argument;  // its value's name, or null for a switch
  unsigned commands;        // Bit() of each command it applies to
  bool resultFile;          // names a result file, removed before anything is read
  bool forwarded;           // passed on to the worker that makes the calls
  const wchar_t* help;
};

const std::vector<CommandSpec>& Commands();
const std::vector<OptionSpec>& Options();
const CommandSpec* CommandNamed(const std::wstring& name);
const OptionSpec& OptionOf(OptionId id);

// What a command's words say.
struct CommandLine {
  CommandKind kind = CommandKind::kInfo;
  std::wstring path;
  std::vector<std::wstring> arguments;
  std::uint64_t window = 0;
  bool raw = false;
  bool hasRequest = false;
  std::wstring request;
  bool lossy = false;
  bool allowEmpty = false;
  double timeout = 60;
  double seconds = 1;
  int level = 1;
  bool hasLevel = false;
  bool hasSeed = false;
  std::uint32_t seed = 0;
  double stepTimeout = 180;
  double runTimeout = 480;
  std::wstring json;
  std::wstring junit;
  std::wstring requests;
  std::vector<std::wstring> steps;  // check --step
  bool list = false;                // check --list
  bool inProcess = false;           // info and action --in-process
  // Each option as given, in order, for the worker's words.
  std::vector<std::pair<OptionId, std::wstring>> given;
  std::wstring problem;  // why the words were refused
};

// What the parser asks of the system.
struct ParseSeams {
  // The text of a request file, exactly; false when it cannot be read.
  std::function<bool(const std::wstring& path, std::wstring* text)> readRequestFile;
};

// Parses `words`, the words after the command's name. Gives 0 or, with
// `problem` saying why, the usage exit code.
int ParseCommandLine(CommandKind kind, const std::vector<std::wstring>& words,
                     const ParseSeams& seams, CommandLine* command);

// Every path named by an option that names a result file, anywhere among
// `words` before a "--": removed before anything else is read, so that no
// earlier run's file survives a refused command line.
std::vector<std::wstring> ResultFilesNamed(const std::vector<std::wstring>& words);

// The words a worker is started with to make `command`'s calls.
std::vector<std::wstring> WorkerWords(const CommandLine& command);

// "usage: plughost info ..." lines, wrapped.
std::wstring UsageOf(CommandKind kind);
// "usage: plughost info|action|... (plughost --help for more)".
std::wstring CommandsUsage();
// plughost --help.
std::wstring HelpText();

}  // namespace plughost
