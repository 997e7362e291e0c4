#include "tools/plughost/checks/export_match.h"

#include <cstring>

namespace plughost {
namespace {

using packplug::ImageExport;
using packplug::kExports;
using packplug::Printable;

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

std::size_t ExportIndex(const std::string& name) {
  for (std::size_t at = 0; at < kExports.size(); ++at) {
    if (name == kExports[at].name) return at;
  }
  return kExports.size();
}

// The name a decorated one stands for ("_Action@16" for "Action") and how it
// is decorated; no style when the name is not decorated.
struct Undecorated {
  std::string name;
  const wchar_t* style = nullptr;
};

Undecorated Undecorate(const std::string& name) {
  Undecorated plain{name, nullptr};
  const std::size_t at = name.rfind('@');
  const bool argumentBytes = at != std::string::npos && at > 0 && at + 1 < name.size() &&
                             name.find_first_not_of("0123456789", at + 1) == std::string::npos;
  if (argumentBytes) {
    plain.name.erase(at);
    plain.style = L"stdcall-style";
  }
  if (!plain.name.empty() && (plain.name[0] == '_' || plain.name[0] == '@')) {
    if (plain.style == nullptr) {
      plain.style = plain.name[0] == '_' ? L"with a leading underscore" : L"with a leading @";
    } else if (plain.name[0] == '@') {
      plain.style = L"fastcall-style";
    }
    plain.name.erase(0, 1);
  }
  return plain;
}

std::wstring WithOrdinal(const ImageExport& entry) {
  return Printable(entry.name) + L" @" + std::to_wstring(entry.ordinal);
}

}  // namespace

std::wstring ExpectedExports() {
  std::wstring list;
  for (const packplug::ExportEntry& entry : kExports) {
    list +=
        (list.empty() ? L"" : L", ") + Wide(entry.name) + L" @" + std::to_wstring(entry.ordinal);
  }
  return list;
}

ExportMatch MatchExports(const std::vector<ImageExport>& exports) {
  ExportMatch match;
  std::vector<bool> taken(exports.size());
  // Exact names first, so that a decorated twin of a present name counts as
  // an extra export.
  for (std::size_t at = 0; at < exports.size(); ++at) {
    const std::size_t index = ExportIndex(exports[at].name);
    if (index < match.found.size() && match.found[index] == nullptr) {
      match.found[index] = &exports[at];
      taken[at] = true;
    }
  }
  for (std::size_t at = 0; at < exports.size(); ++at) {
    if (taken[at] || exports[at].name.empty()) continue;
    const Undecorated plain = Undecorate(exports[at].name);
    const std::size_t index = ExportIndex(plain.name);
    if (plain.style != nullptr && index < match.found.size() && match.found[index] == nullptr) {
      match.found[index] = &exports[at];
      taken[at] = true;
      match.decorated.push_back(Printable(plain.name) + L" as " + Printable(exports[at].name) +
                                L" (" + plain.style + L")");
    }
  }
  for (std::size_t at = 0; at < exports.size(); ++at) {
    if (taken[at]) continue;
    match.extras.push_back(exports[at].name.empty()
                               ? L"@" + std::to_wstring(exports[at].ordinal) + L" (by ordinal only)"
                               : Printable(exports[at].name));
  }
  for (std::size_t index = 0; index < match.found.size(); ++index) {
    if (match.found[index] == nullptr) {
      match.missing.push_back(Printable(kExports[index].name));
      continue;
    }
    match.ordinals.push_back(WithOrdinal(*match.found[index]));
    match.inOrder = match.inOrder && match.found[index]->ordinal == kExports[index].ordinal;
  }
  return match;
}

}  // namespace plughost
