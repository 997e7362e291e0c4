// plughost's option parser, from its one table: every option taken and its
// bad values refused, usage errors, the result files a command line names
// (removed before anything is read), and the words a worker is given, which
// parse back to the same command.
#include "tools/plughost/command_line/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/plughost/command_line/exit_codes.h"

namespace {

using plughost::CommandKind;
using plughost::CommandLine;
using plughost::ParseCommandLine;
using plughost::ParseSeams;

// Stands in for the file system: request.txt is the one file that can be read, and any other path
// fails with the text left untouched, which is how the missing.txt case gets its refusal. The two
// literals join into one text with no break between them.
ParseSeams Files() {
  ParseSeams seams;
  seams.readRequestFile = [](const std::wstring& path, std::wstring* text) {
    if (path != L"request.txt") return false;
    *text =
        L"0000000001"
        L"0000000003abc";
    return true;
  };
  return seams;
}

// Hands back the command even when parsing is refused, because its problem text is what the
// refusal tests compare.
CommandLine Parse(CommandKind kind, const std::vector<std::wstring>& words, int* status) {
  CommandLine command;
  *status = ParseCommandLine(kind, words, Files(), &command);
  return command;
}

// For words that must be accepted. A refusal is recorded with the parser's own reason, but the
// test goes on with the command as it stands. The empty check keeps the message from indexing
// words[0] when there are no words.
CommandLine Parsed(CommandKind kind, const std::vector<std::wstring>& words) {
  int status = -1;
  CommandLine command = Parse(kind, words, &status);
  EXPECT_EQ(status, plughost::kOk) << (words.empty() ? L"" : words[0]) << ": " << command.problem;
  return command;
}

TEST(Options, EveryOptionIsTakenWithItsValue) {
  // The options come before the plugin's path here and after it in the action case below, so both
  // orders must parse. The seed is given in hex: 0x10 is read as 16.
  const CommandLine check = Parsed(
      CommandKind::kCheck, {L"--level", L"3", L"--timeout", L"2.5", L"--step-timeout", L"30",
                            L"--run-timeout", L"90", L"--seed", L"0x10", L"--json", L"r.json",
                            L"--junit", L"r.xml", L"--requests", L"own", L"p.dll"});
  EXPECT_EQ(check.level, 3);
  EXPECT_EQ(check.timeout, 2.5);
  EXPECT_EQ(check.stepTimeout, 30);
  EXPECT_EQ(check.runTimeout, 90);
  EXPECT_TRUE(check.hasSeed);
  EXPECT_EQ(check.seed, 16u);
  EXPECT_EQ(check.json, L"r.json");
  EXPECT_EQ(check.junit, L"r.xml");
  EXPECT_EQ(check.requests, L"own");
  EXPECT_EQ(check.path, L"p.dll");

  // The list is split at commas and the spaces around each name are dropped, so " threads , leaks"
  // gives two clean names in the order written.
  const CommandLine steps = Parsed(CommandKind::kCheck, {L"--step", L" threads , leaks", L"p.dll"});
  EXPECT_EQ(steps.steps, (std::vector<std::wstring>{L"threads", L"leaks"}));
  // Listing the steps needs no plugin path, unlike a check that runs them.
  EXPECT_TRUE(Parsed(CommandKind::kCheck, {L"--list"}).list);

  // The first plain word is the path and later ones are arguments. The "--" ends the options and
  // is itself dropped, so "--b" arrives as an argument instead of being refused as an unknown
  // option.
  const CommandLine action =
      Parsed(CommandKind::kAction, {L"p.dll", L"--window", L"0x1234", L"--raw", L"--lossy",
                                    L"--allow-empty", L"--in-process", L"a", L"--", L"--b"});
  EXPECT_EQ(action.window, 0x1234u);
  EXPECT_TRUE(action.raw && action.lossy && action.allowEmpty && action.inProcess);
  EXPECT_EQ(action.arguments, (std::vector<std::wstring>{L"a", L"--b"}));
  // 4660 is 0x1234 in decimal: both spellings give the same window.
  EXPECT_EQ(Parsed(CommandKind::kAction, {L"p.dll", L"--window", L"4660"}).window, 4660u);

  const CommandLine request =
      Parsed(CommandKind::kAction, {L"p.dll", L"--request", L"0000000002x"});
  EXPECT_TRUE(request.hasRequest);
  EXPECT_EQ(request.request, L"0000000002x");
  // The file's text lands in the same field that --request fills, so the two options differ only
  // in where the request comes from.
  EXPECT_EQ(Parsed(CommandKind::kBench, {L"p.dll", L"--request-file", L"request.txt"}).request,
            L"0000000001"
            L"0000000003abc");
  EXPECT_EQ(Parsed(CommandKind::kBench, {L"p.dll", L"--seconds", L"0.2"}).seconds, 0.2);
  EXPECT_TRUE(Parsed(CommandKind::kInfo, {L"--in-process", L"p.dll"}).inProcess);
  // The empty word between a and b is kept as an argument of its own, hence three and not two.
  EXPECT_EQ(Parsed(CommandKind::kPack, {L"--allow-empty", L"a", L"", L"b"}).arguments.size(), 3u);
}

TEST(Options, BadValuesAndUsageErrorsAreRefusedSayingWhy) {
  struct Case {
    CommandKind kind;
    std::vector<std::wstring> words;
    std::wstring problem;
  };
  // Each problem is compared whole, so rewording a message in the parser means changing it here
  // too. Several values sit just past an edge: 4294967296 is one more than 32 bits hold, and 86401
  // is one second more than a day. "-1" must not wrap round to a large seed, "1s" has text after
  // its number, "0x" has no digits, and "nan" is refused although the standard library's number
  // readers accept it. --raw is an option of action, so info calls it unknown.
  const Case cases[] = {
      {CommandKind::kCheck, {L"--level", L"4", L"p.dll"}, L"--level is 1, 2 or 3, not \"4\""},
      {CommandKind::kCheck,
       {L"--level", L"2", L"--step", L"leaks", L"p.dll"},
       L"--level and --step: one or the other"},
      {CommandKind::kCheck,
       {L"--step", L"leaks,bogus", L"p.dll"},
       L"--step: no step is named \"bogus\" (plughost check --list names them)"},
      {CommandKind::kCheck,
       {L"--seed", L"4294967296", L"p.dll"},
       L"--seed takes a number from 0 to 4294967295, not \"4294967296\""},
      {CommandKind::kCheck,
       {L"--seed", L"-1", L"p.dll"},
       L"--seed takes a number from 0 to 4294967295, not \"-1\""},
      {CommandKind::kCheck,
       {L"--timeout", L"0", L"p.dll"},
       L"--timeout takes a number of seconds, not \"0\""},
      {CommandKind::kCheck,
       {L"--run-timeout", L"86401", L"p.dll"},
       L"--run-timeout takes a number of seconds, not \"86401\""},
      {CommandKind::kCheck,
       {L"--step-timeout", L"1s", L"p.dll"},
       L"--step-timeout takes a number of seconds, not \"1s\""},
      {CommandKind::kBench,
       {L"p.dll", L"--seconds", L"nan"},
       L"--seconds takes a number of seconds, not \"nan\""},
      {CommandKind::kAction,
       {L"p.dll", L"--window", L"notanumber"},
       L"--window takes a number, decimal or 0x hex, not \"notanumber\""},
      {CommandKind::kAction,
       {L"p.dll", L"--window", L"0x"},
       L"--window takes a number, decimal or 0x hex, not \"0x\""},
      {CommandKind::kAction, {L"p.dll", L"--bogus"}, L"unknown option --bogus"},
      {CommandKind::kInfo, {L"--raw", L"p.dll"}, L"unknown option --raw"},
      {CommandKind::kAction, {L"p.dll", L"--timeout"}, L"--timeout needs a value"},
      {CommandKind::kInfo, {}, L"which plugin?"},
      {CommandKind::kInfo, {L"p.dll", L"extra"}, L"unexpected \"extra\""},
      {CommandKind::kAction,
       {L"p.dll", L"--request", L"x", L"--request-file", L"request.txt"},
       L"one request only: --request or --request-file"},
      {CommandKind::kAction,
       {L"p.dll", L"--request", L"x", L"arg"},
       L"--request and --request-file send the request as given, so they take no arguments"},
      {CommandKind::kAction,
       {L"p.dll", L"--request-file", L"missing.txt"},
       L"--request-file: cannot read \"missing.txt\""},
      {CommandKind::kUnpack, {L"x"}, L"unpack reads standard input and takes no arguments"},
      {CommandKind::kCheck,
       {L"--json", L"a.json", L"--json", L"b.json", L"p.dll"},
       L"--json is given twice: one file of each kind"},
      {CommandKind::kCheck,
       {L"--json", L"r", L"--junit", L"r", L"p.dll"},
       L"--json and --junit name the same file"},
      // The worker's own entry is no option of any command.
      {CommandKind::kCheck,
       {L"--worker-process", L"1", L"2", L"3", L"p.dll"},
       L"unknown option --worker-process"},
  };
  for (const Case& test : cases) {
    int status = -1;
    const CommandLine command = Parse(test.kind, test.words, &status);
    EXPECT_EQ(status, plughost::kUsage) << test.problem;
    EXPECT_EQ(command.problem, test.problem);
  }
}

// A result file named twice: neither is written for the refusal.
TEST(Options, AResultFileNamedTwiceLeavesNoneToWrite) {
  // The first name is dropped as well as the second: after the refusal json holds neither a nor b,
  // so a caller that writes its results to command.json has nothing to write.
  int status = -1;
  const CommandLine command =
      Parse(CommandKind::kCheck, {L"--json", L"a", L"--json", L"b", L"p.dll"}, &status);
  EXPECT_EQ(status, plughost::kUsage);
  EXPECT_TRUE(command.json.empty());
  EXPECT_TRUE(command.junit.empty());
}

// Every result file named before a "--", whatever else the words hold or
// refuse, and no value of another option.
TEST(Options, ResultFilesNamedAreFoundBeforeAnythingIsParsed) {
  using plughost::ResultFilesNamed;
  // Neither the unknown option here nor the level out of range below stops the search, though the
  // parser refuses both.
  EXPECT_EQ(ResultFilesNamed({L"--bogus", L"--json", L"r.json", L"x.dll"}),
            (std::vector<std::wstring>{L"r.json"}));
  EXPECT_EQ(ResultFilesNamed({L"--level", L"9", L"--json", L"r.json", L"x.dll"}),
            (std::vector<std::wstring>{L"r.json"}));
  // Names come back in the order of the words, both kinds mixed, and a repeated option adds its
  // file again instead of replacing the first.
  EXPECT_EQ(ResultFilesNamed({L"--json", L"a", L"--junit", L"b", L"--json", L"c"}),
            (std::vector<std::wstring>{L"a", L"b", L"c"}));
  // --request takes the next word as its value, whatever it looks like. Here that word is
  // "--json", so x.dll is no result file; a search that looked for "--json" alone would take the
  // plugin for one.
  EXPECT_EQ(ResultFilesNamed({L"--request", L"--json", L"x.dll"}), std::vector<std::wstring>{});
  EXPECT_EQ(ResultFilesNamed({L"--", L"--json", L"r.json"}), std::vector<std::wstring>{});
  // With no word after it the option names nothing, and the search must not run past the end.
  EXPECT_EQ(ResultFilesNamed({L"--json"}), std::vector<std::wstring>{});
}

// The words a worker is started with parse back to the command as given.
TEST(Options, AWorkersWordsParseBackToTheSameCalls) {
  // The last command matters most: its argument "--x" follows a "--", so WorkerWords must keep it
  // apart from the options, or the second parse would refuse it as unknown.
  const std::vector<std::vector<std::wstring>> commands = {
      {L"action", L"p.dll", L"--window", L"0x10", L"--raw", L"--timeout", L"3", L"a", L"b"},
      {L"action", L"--request", L"0000000002x", L"p.dll"},
      {L"bench", L"p.dll", L"--seconds", L"0.5", L"--lossy", L"--", L"--x"},
      {L"info", L"--timeout", L"5", L"p.dll"},
  };
  for (const std::vector<std::wstring>& words : commands) {
    const plughost::CommandSpec* spec = plughost::CommandNamed(words[0]);
    // Fatal, because spec is dereferenced just below.
    ASSERT_NE(spec, nullptr);
    // The parser gets the command's kind separately, so the word that names it is left off, here
    // and again for the forwarded words, which also begin with it.
    const CommandLine first =
        Parsed(spec->kind, std::vector<std::wstring>(words.begin() + 1, words.end()));
    const std::vector<std::wstring> forwarded = plughost::WorkerWords(first);
    ASSERT_EQ(forwarded[0], words[0]);
    const CommandLine again =
        Parsed(spec->kind, std::vector<std::wstring>(forwarded.begin() + 1, forwarded.end()));
    // The parsed values are compared, not the words, so WorkerWords may order or spell them
    // otherwise: a window given as 0x10 may travel as 16.
    EXPECT_EQ(again.path, first.path);
    EXPECT_EQ(again.arguments, first.arguments);
    EXPECT_EQ(again.window, first.window);
    EXPECT_EQ(again.raw, first.raw);
    EXPECT_EQ(again.request, first.request);
    EXPECT_EQ(again.timeout, first.timeout);
    EXPECT_EQ(again.seconds, first.seconds);
    EXPECT_EQ(again.lossy, first.lossy);
  }
}

// Usage and help come from the tables: each option of a command is in its
// usage, and every exit code is in --help.
TEST(Options, UsageAndHelpComeFromTheTables) {
  for (const plughost::CommandSpec& command : plughost::Commands()) {
    const std::wstring usage = plughost::UsageOf(command.kind);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the usage begins with these words.
    EXPECT_EQ(usage.rfind(L"usage: plughost " + std::wstring(command.name), 0), 0u);
    for (const plughost::OptionSpec& option : plughost::Options()) {
      // Each option carries a set of bits, one for each command that takes it.
      const bool applies = (option.commands & plughost::Bit(command.kind)) != 0;
      // The character after the name matters: "[--request " is not found inside "[--request-file
      // ", so one option cannot pass for the other.
      const std::wstring shown =
          L"[" + std::wstring(option.name) + (option.argument != nullptr ? L" " : L"]");
      // Works both ways: an option that applies must be shown, and one that does not must be
      // absent.
      EXPECT_EQ(usage.find(shown) != std::wstring::npos, applies)
          << command.name << " " << option.name;
    }
    for (const std::wstring& line : {usage}) {
      // Takes the usage line by line, at most 79 characters each. It relies on the text ending in
      // a line break: the last end + 1 is then the size, and the loop stops.
      for (std::size_t at = 0, end; at < line.size(); at = end + 1) {
        end = line.find(L'\n', at);
        EXPECT_LE(end - at, 79u) << line.substr(at, end - at);
      }
    }
  }
  const std::wstring help = plughost::HelpText();
  for (const plughost::ExitCodeRow& row : plughost::kExitCodes) {
    EXPECT_NE(help.find(std::to_wstring(row.code) + L" "), std::wstring::npos) << row.name;
  }
  EXPECT_NE(help.find(L"Exit codes:"), std::wstring::npos);
}

}  // namespace
