// Requests as a host builds them, the one table of edge and hostile
// requests that plughost and the contract tests send, and the reading of a
// plugin's own request files for plughost, the soak and the bench.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/field_text.h"
#include "tools/host/owned.h"

namespace packplug {

// A well-formed request of these items, as UTF-16 text.
inline std::wstring PackedRequest(const std::vector<std::wstring>& items) {
  std::wstring packed = FieldText<wchar_t>(static_cast<std::uint32_t>(items.size()));
  for (const std::wstring& item : items) {
    packed += FieldText<wchar_t>(static_cast<std::uint32_t>(item.size())) + item;
  }
  return packed;
}

// A request with the name a report gives it.
struct NamedRequest {
  std::wstring what;
  std::wstring text;
  bool null = false;  // sent as a null pointer
};

// What any host may send at the edges of the format.
inline std::vector<NamedRequest> EdgeRequests() {
  return {{L"a null request", L"", true},
          {L"an empty text", L""},
          {L"the empty list", L"0000000000"},
          {L"a list with an empty first item",
           L"0000000002"
           L"0000000000"
           L"0000000001b"}};
}

// Requests that break the format in the ways a reader must survive.
inline std::vector<NamedRequest> HostileRequests() {
  return {
      {L"count 2147483647 on a short text",
       L"2147483647"
       L"0000000001z"},
      {L"lengths that loop back",
       L"2147483647"
       L"0000000001X"
       L"-000000021"},
      {L"a length that stays put",
       L"2147483647"
       L"-000000010"},
      {L"a length past the end",
       L"0000000001"
       L"2147483647tail"},
      {L"fields that are not digits",
       L"abcdefghij"
       L"x0000000001"},
      {L"a lone surrogate", L"0000000001" + FieldText<wchar_t>(3) + L"a\xD800" + L"b"},
      {L"a 16 MiB argument", PackedRequest({std::wstring(16u << 20, L'M')})},
  };
}

// The table above, and every count and length field from a set of numbers
// a reader may misread, and a well-formed list of three items cut at every
// length: for tests that can afford several hundred calls.
inline std::vector<NamedRequest> ExhaustiveHostileRequests() {
  std::vector<NamedRequest> requests = EdgeRequests();
  for (NamedRequest& request : HostileRequests()) requests.push_back(request);
  requests.push_back({L"a count alone", L"0000000001"});
  requests.push_back({L"a count of two alone", L"0000000002"});
  const wchar_t* const numbers[] = {
      L"2147483647", L"2147483648", L"4294967295", L"9999999999", L"-214748364",      L"-000000001",
      L"-000000010", L"-000000021", L"-000000100", L"+-00000001", L" \t\n\v\f\r0001", L"abcdefghij",
      L"          ", L"0000000000", L"0000000001", L"0000000003",
  };
  for (const wchar_t* count : numbers) {
    for (const wchar_t* length : numbers) {
      requests.push_back({L"count " + std::wstring(count) + L", length " + length,
                          std::wstring(count) + length + L"abc" + L"0000000001z"});
    }
  }
  const std::wstring whole = PackedRequest({L"a", L"bb", L"ccc"});
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    requests.push_back({L"a list cut at " + std::to_wstring(cut), whole.substr(0, cut)});
  }
  return requests;
}

// A request file's text: its bytes, UTF-8, exactly as the file holds them,
// of any length (a sequence that is not UTF-8 arrives as U+FFFD). False when
// the file cannot be read whole.
inline bool ReadRequestFile(const std::wstring& path, std::wstring* text) {
  const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return false;
    }
    if (read == 0) break;
    bytes.append(buffer.data(), read);
  }
  text->clear();
  if (bytes.empty()) return true;
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (units <= 0) return false;
  text->resize(static_cast<std::size_t>(units));
  return MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text->data(),
                             units) == units;
}

// The plugin's own requests: each *.request file of the folder, in name
// order, each named "the request file NAME". False when the folder or one of
// its files cannot be read; a folder without any gives none.
inline bool ReadRequestFolder(const std::wstring& folder, std::vector<NamedRequest>* requests) {
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW((folder + L"\\*.request").c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const OwnedSearch search(first);
  std::vector<std::wstring> names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) {
    NamedRequest request{L"the request file " + name, L""};
    if (!ReadRequestFile(folder + L"\\" + name, &request.text)) return false;
    requests->push_back(std::move(request));
  }
  return true;
}

}  // namespace packplug
