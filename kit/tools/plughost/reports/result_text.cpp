/*
 * Turns a RunRecord into one JSON object or one JUnit suite, built by appending to a string. Both
 * formats take their totals from Count and their completeness from Complete, so the two files
 * agree on the same record. Free text passes through Clean and then the escaping of its format, in
 * JsonString or XmlText; numbers and fixed words go in as they are. Nothing here touches a file or
 * keeps state between calls.
 */
#include "tools/plughost/reports/result_text.h"

#include "text/printable.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

// Whatever the plugin or the command line held, as text each format carries.
std::wstring Clean(std::wstring text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return packplug::Printable(text, text.size());
}

// Returns the value with its surrounding quotes, so callers add none. Only the quote and the
// backslash are escaped here: say \"hi\" as input comes out with a backslash before each of those
// characters. Other characters rely on Clean having dealt with them.
std::wstring JsonString(const std::wstring& text) {
  std::wstring json = L"\"";
  for (const wchar_t character : Clean(text)) {
    if (character == L'"' || character == L'\\') json += L'\\';
    json += character;
  }
  return json + L"\"";
}

// Serves both attribute values and element content, which is why the double quote is escaped as
// well. The callers put attributes in double quotes, so an apostrophe needs no escape; a<b becomes
// a&lt;b.
std::wstring XmlText(const std::wstring& text) {
  std::wstring xml;
  for (const wchar_t character : Clean(text)) {
    switch (character) {
      case L'<':
        xml += L"&lt;";
        break;
      case L'>':
        xml += L"&gt;";
        break;
      case L'&':
        xml += L"&amp;";
        break;
      case L'"':
        xml += L"&quot;";
        break;
      default:
        xml += character;
    }
  }
  return xml;
}

// Each finding lands in exactly one of these, so the four add up to the number of findings.
struct Counts {
  int passed = 0;
  int failed = 0;
  int warned = 0;
  int notRun = 0;
};

Counts Count(const std::vector<Finding>& findings) {
  Counts counts;
  for (const Finding& finding : findings) {
    switch (finding.verdict) {
      case Verdict::kPassed:
        ++counts.passed;
        break;
      case Verdict::kWarned:
        ++counts.warned;
        break;
      case Verdict::kFailed:
        ++counts.failed;
        break;
      case Verdict::kNotRun:
        ++counts.notRun;
        break;
    }
  }
  return counts;
}

// Complete does not mean passed. A run with 3 failed checks, nothing left out and no problem is
// complete, while one skipped step makes it incomplete even if all the others passed.
bool Complete(const RunRecord& record, const Counts& counts) {
  return record.problem.empty() && counts.notRun == 0;
}

// These words go into the JSON without escaping, so they must stay free of quotes and backslashes.
// Readers of the file may depend on their spelling.
const wchar_t* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return L"ok";
    case Verdict::kWarned:
      return L"warn";
    case Verdict::kFailed:
      return L"fail";
    case Verdict::kNotRun:
      break;
  }
  return L"not_run";
}

// The steps named, as a JSON array, or null for a level's.
std::wstring JsonSteps(const std::vector<std::wstring>& steps) {
  if (steps.empty()) return L"null";
  std::wstring array = L"[";
  // The array starts as the opening bracket alone, so a size above 1 means a step is already in it
  // and a comma is due. Two steps give [\"load\", \"leaks\"], with no comma at the end.
  for (const std::wstring& step : steps)
    array += (array.size() > 1 ? L", " : L"") + JsonString(step);
  return array + L"]";
}

std::wstring Json(const RunRecord& record) {
  const Counts counts = Count(record.findings);
  std::wstring json =
      L"{\"plugin\": " + JsonString(record.plugin) + L", \"level\": " +
      std::to_wstring(record.level) + L", \"steps\": " + JsonSteps(record.steps) + L", \"seed\": " +
      std::to_wstring(record.seed) + L", \"passed\": " + std::to_wstring(counts.passed) +
      L", \"failed\": " + std::to_wstring(counts.failed) + L", \"warnings\": " +
      std::to_wstring(counts.warned) + L", \"not_run\": " + std::to_wstring(counts.notRun) +
      L", \"exit_code\": " + std::to_wstring(record.exitCode) + L", \"complete\": " +
      (Complete(record, counts) ? L"true" : L"false") + L", \"problem\": " +
      (record.problem.empty() ? L"null" : JsonString(record.problem)) + L",\n \"checks\": [";
  // The separator goes before each entry and not after it, since JSON allows no trailing comma.
  // With no findings the array is just empty.
  for (std::size_t at = 0; at < record.findings.size(); ++at) {
    const Finding& finding = record.findings[at];
    json += std::wstring(at == 0 ? L"\n" : L",\n") + L"  {\"step\": " + JsonString(finding.step) +
            L", \"result\": \"" + VerdictWord(finding.verdict) + L"\", \"text\": " +
            JsonString(finding.text) + L"}";
  }
  return json + L"\n ]}\n";
}

// The tests attribute counts all findings, those not run included: 5 passed, 1 warned, 1 failed
// and 2 not run give tests 9, failures 1 and skipped 2.
std::wstring Junit(const RunRecord& record) {
  const Counts counts = Count(record.findings);
  std::wstring xml =
      L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite "
      L"name=\"plughost check " +
      XmlText(record.plugin) + L" (" + XmlText(RunName(record)) + L", seed " +
      std::to_wstring(record.seed) + L")\" tests=\"" + std::to_wstring(record.findings.size()) +
      L"\" failures=\"" + std::to_wstring(counts.failed) + L"\" skipped=\"" +
      std::to_wstring(counts.notRun) +
      L"\">\n  <properties>\n    <property name=\"exit_code\" value=\"" +
      std::to_wstring(record.exitCode) + L"\"/>\n    <property name=\"complete\" value=\"" +
      (Complete(record, counts) ? L"true" : L"false") + L"\"/>\n";
  if (!record.problem.empty()) {
    xml += L"    <property name=\"problem\" value=\"" + XmlText(record.problem) + L"\"/>\n";
  }
  xml += L"  </properties>\n";
  for (const Finding& finding : record.findings) {
    // Escaped once and used for the name as well as the message or output below; escaping it again
    // would turn &lt; into &amp;lt;.
    const std::wstring text = XmlText(finding.text);
    xml += L"  <testcase classname=\"" + XmlText(finding.step) + L"\" name=\"" + text + L"\">";
    switch (finding.verdict) {
      case Verdict::kFailed:
        xml += L"<failure message=\"" + text + L"\"/>";
        break;
      // A warning becomes output of a test case that has neither failure nor skipped, so it reads
      // as passed with a note.
      case Verdict::kWarned:
        xml += L"<system-out>warning: " + text + L"</system-out>";
        break;
      case Verdict::kNotRun:
        xml += L"<skipped message=\"" + text + L"\"/>";
        break;
      case Verdict::kPassed:
        break;
    }
    xml += L"</testcase>\n";
  }
  return xml + L"</testsuite>\n</testsuites>\n";
}

}  // namespace

std::wstring RunName(const RunRecord& record) {
  // With no steps named, the level alone describes the run. The result is plain text, which Junit
  // escapes before use.
  if (record.steps.empty()) return L"level " + std::to_wstring(record.level);
  std::wstring names;
  for (const std::wstring& step : record.steps) names += (names.empty() ? L"" : L", ") + step;
  return L"steps " + names;
}

std::wstring JsonText(const RunRecord& record) { return Json(record); }
std::wstring JunitText(const RunRecord& record) { return Junit(record); }

}  // namespace plughost
