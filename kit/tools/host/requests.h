// Requests as a host builds them, and the one table of edge and hostile
// requests that plughost and the contract tests send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/field_text.h"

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

}  // namespace packplug
