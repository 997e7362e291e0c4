/*
 * Puts a run's record on disk in up to two formats, an empty path meaning that format is not
 * wanted. Clear comes before the run and Write after it, so a file at either path belongs to the
 * present run. Failures are told on the error stream and returned as false.
 */
#include "tools/plughost/reports/result_files.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whole or not at all: written beside the path, then moved into place.
bool WriteWhole(const std::wstring& path, const std::wstring& text) {
  const std::wstring partial = path + L".partial";
  const std::string bytes = ToUtf8(text);
  {
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(partial.c_str(), L"wb"));
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The file is released before fclose so that FileCloser does not close it again. The result of
    // fclose counts too, since buffered bytes may fail to reach the disk only then.
    if (std::fclose(file.release()) != 0 || !written) {
      DeleteFileW(partial.c_str());
      return false;
    }
  }
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(partial.c_str());
    return false;
  }
  return true;
}

bool Remove(const std::wstring& path) {
  // No path, or no file at the path, already is the state wanted.
  if (path.empty() || DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  Error(L"plughost: cannot remove " + path + L" to write this run's results there (Windows error " +
        std::to_wstring(error) + L")\n");
  return false;
}

}  // namespace

bool RemoveEarlierResult(const std::wstring& path) { return Remove(path); }

bool ResultFiles::Clear() const {
  // Both removals run before the results are joined, so a failure on the first does not leave the
  // second file behind.
  const bool json = Remove(json_);
  const bool junit = Remove(junit_);
  return json && junit;
}

bool ResultFiles::Write(const RunRecord& record) const {
  bool written = true;
  for (const auto& [path, text] :
       {std::make_pair(&json_, &JsonText), std::make_pair(&junit_, &JunitText)}) {
    if (path->empty()) continue;
    if (!WriteWhole(*path, text(record))) {
      Error(L"plughost: cannot write the report file " + *path + L"\n");
      written = false;
    }
  }
  return written;
}

}  // namespace plughost
