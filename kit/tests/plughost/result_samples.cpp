// Writes check's result files, JSON and JUnit XML, for runs whose text holds
// what a plugin may put there (quotes, markup, control characters, unpaired
// surrogates' stand-ins, very long lines), so result_files_parse.py can
// parse each back with real parsers and compare what it reads.
//
//   plughost_result_samples DIR   writes DIR/NAME.json and DIR/NAME.xml
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/plughost/reports/result_text.h"
#include "tools/plughost/reports/unicode_text.h"

namespace {

using plughost::Finding;
using plughost::RunRecord;
using plughost::Verdict;

void Write(const std::string& path, const std::wstring& text) {
  std::ofstream file(path, std::ios::binary);
  const std::string bytes = plughost::ToUtf8(text);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plughost_result_samples DIR\n");
    return 2;
  }
  const std::string dir = argv[1];

  RunRecord passed;
  passed.plugin = L"plugin.dll";
  passed.level = 1;
  passed.seed = 5;
  passed.findings = {{L"image", Verdict::kPassed, L"exports: exactly Action @1"},
                     {L"load", Verdict::kPassed, L"the plugin loads"},
                     {L"reply", Verdict::kWarned, L"ASLR is off"}};
  passed.exitCode = 0;

  RunRecord hostile;
  hostile.plugin = L"odd \"name\" <&> \u00e9.dll";
  hostile.level = 3;
  hostile.steps = {L"load", L"leaks"};
  hostile.seed = 4294967295u;
  hostile.findings = {
      {L"load", Verdict::kFailed,
       L"Info's reply: \"</testcase><x a='1'>\" \\ \x01\x1b\x7f tab\there\r\nnext line"},
      {L"leaks", Verdict::kNotRun, L"leaks: not run: the run reached its limit"},
      {L"leaks", Verdict::kFailed, std::wstring(5000, L'x') + L"]]>"}};
  hostile.exitCode = 1;

  RunRecord refused;
  refused.plugin = L"";
  refused.exitCode = 2;
  refused.problem = L"--level is 1, 2 or 3, not \"9\"";
  refused.findings = {{L"command line", Verdict::kFailed, refused.problem}};

  const std::pair<const char*, const RunRecord*> samples[] = {
      {"passed", &passed}, {"hostile", &hostile}, {"refused", &refused}};
  for (const auto& [name, record] : samples) {
    Write(dir + "/" + name + ".json", plughost::JsonText(*record));
    Write(dir + "/" + name + ".xml", plughost::JunitText(*record));
  }
  return 0;
}
