#include "tools/host/system_dlls.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace packplug {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

}  // namespace

bool IsSystemDll(const std::wstring& name,
                 const std::function<bool(const std::wstring& file)>& inSystemFolder) {
  const std::wstring lower = Lower(name);
  if (StartsWith(lower, L"api-ms-win-") || StartsWith(lower, L"ext-ms-")) return true;
  if (name.empty() || name.find_first_of(L"\\/:?*") != std::wstring::npos) return false;
  return inSystemFolder(name.find(L'.') == std::wstring::npos ? name + L".dll" : name);
}

#ifdef _WIN32
namespace {

std::wstring SystemDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(&directory[0], static_cast<UINT>(directory.size()));
    if (length == 0) return L"";
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);
  }
}

}  // namespace

bool IsSystemDll(const std::wstring& name) {
  static const std::wstring systemDirectory = SystemDirectory();
  return IsSystemDll(name, [](const std::wstring& file) {
    if (systemDirectory.empty()) return false;
    const DWORD attributes = GetFileAttributesW((systemDirectory + L"\\" + file).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  });
}
#endif

}  // namespace packplug
