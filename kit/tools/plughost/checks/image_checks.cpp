#include "tools/plughost/checks/image_checks.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/printable.h"
#include "tools/host/owned.h"
#include "tools/host/pe_image.h"
#include "tools/host/plugin_exports.h"
#include "tools/host/proc_address.h"
#include "tools/host/requests.h"
#include "tools/host/stack_shift.h"
#include "tools/host/system_dlls.h"
#include "tools/host/version_resource.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/checks/export_match.h"

namespace plughost {
namespace {

using packplug::ImageDamaged;
using packplug::ImageExport;
using packplug::ImageImport;
using packplug::PeImage;

// Text from the file or from the plugin, shown on one line of modest length.
std::wstring Shown(const std::wstring& text) { return packplug::Printable(text, 64); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

// "A", "A and B", "A, B and C".
std::wstring Listed(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (at > 0) text += at + 1 == items.size() ? L" and " : L", ";
    text += items[at];
  }
  return text;
}

PeImage ReadImage(const std::wstring& path) {
  packplug::OwnedHandle file = packplug::OpenToRead(UnlimitedPath(path));
  if (file.get() == INVALID_HANDLE_VALUE) {
    throw ImageDamaged{L"it cannot be opened (Windows error " + std::to_wstring(GetLastError()) +
                       L")"};
  }
  PeImage image(packplug::FileBytes(std::move(file)));
  image.ReadLayout();
  return image;
}

// The export table.

using packplug::kExports;

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

void CheckExports(const PeImage& image, Reporter& report) {
  const std::vector<ImageExport> exports = ReadExports(image);
  const ExportMatch match = MatchExports(exports);
  const auto& found = match.found;
  const auto& missing = match.missing;
  const auto& decorated = match.decorated;
  const auto& extras = match.extras;
  const auto& ordinals = match.ordinals;
  const bool inOrder = match.inOrder;

  if (missing.empty() && decorated.empty() && extras.empty() && inOrder) {
    report(true, L"exports: exactly " + ExpectedExports());
  }
  if (!missing.empty()) {
    report(false, L"exports: " + Listed(missing) + (missing.size() == 1 ? L" is" : L" are") +
                      L" missing" + (exports.empty() ? L" (the DLL exports nothing)" : L""));
  }
  if (!decorated.empty()) {
    report(false, L"exports: decorated names: " + Listed(decorated) +
                      L"; hosts look up the undecorated names (export them through a .def file)");
  }
  if (!extras.empty()) {
    constexpr std::size_t kShown = 10;
    std::vector<std::wstring> shown(
        extras.begin(),
        extras.begin() + static_cast<std::ptrdiff_t>(std::min(extras.size(), kShown)));
    if (extras.size() > kShown) {
      shown.push_back(std::to_wstring(extras.size() - kShown) + L" more");
    }
    report(false, (extras.size() == 1 ? L"exports: an extra export " : L"exports: extra exports ") +
                      Listed(shown));
  }
  if (!inOrder) {
    std::wstring list;
    for (const std::wstring& item : ordinals) list += (list.empty() ? L"" : L", ") + item;
    report(false, L"exports: ordinals are not 1-" + std::to_wstring(kExports.size()) +
                      L" in alphabetical order: " + list);
  }
  // Each name bound to another export's routine must be at its address.
  for (std::size_t index = 0; index < kExports.size(); ++index) {
    const std::size_t routine = kExports[index].routine;
    if (routine == index || found[routine] == nullptr || found[index] == nullptr) continue;
    const std::wstring names = Wide(kExports[routine].name) + L" and " + Wide(kExports[index].name);
    if (found[routine]->address == found[index]->address) {
      report(true, names + L" share one address");
    } else {
      report(false, names + L" are at different addresses");
    }
  }
}

// The import tables.

bool IsMingwRuntime(const std::wstring& name) {
  const std::wstring lower = Lower(name);
  return StartsWith(lower, L"libgcc_s_") || StartsWith(lower, L"libstdc++") ||
         StartsWith(lower, L"libwinpthread");
}

void CheckImportedDlls(const std::vector<ImageImport>& imports, Reporter& report) {
  std::vector<std::wstring> system;
  std::vector<std::wstring> seen;
  bool allSystem = true;
  for (const ImageImport& import : imports) {
    const std::wstring name = packplug::Printable<wchar_t>(import.dll);
    const std::wstring lower = Lower(name);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    if (packplug::IsSystemDll(name)) {
      system.push_back(name + (import.delayed ? L" (delay-loaded)" : L""));
      continue;
    }
    allSystem = false;
    const std::wstring advice = IsMingwRuntime(name) ? L"a MinGW runtime DLL; link with -static"
                                                     : L"ship it beside the plugin or link it in";
    if (import.delayed) {
      report(false, L"delay-loads " + name +
                        L", which is not a system DLL: on a machine without it the plugin fails "
                        L"when it first calls into it (" +
                        advice + L")");
    } else {
      report(false, L"imports " + name +
                        L", which is not a system DLL: a machine without it cannot load the "
                        L"plugin (" +
                        advice + L")");
    }
  }
  if (!allSystem) return;
  if (system.empty()) {
    report(true, L"imports no DLLs");
    return;
  }
  std::wstring list;
  for (const std::wstring& name : system) list += (list.empty() ? L"" : L", ") + name;
  report(true, L"imports only system DLLs: " + list);
}

// The starts of the names of functions that show a window and wait until
// someone answers it, in all their forms (A and W, Ex, Indirect, Param): on a
// host's thread they hold the host up until then, for good on a machine
// where no one sees the screen.
constexpr const char* kWaitingForSomeone[] = {
    "MessageBox", "DialogBox", "GetOpenFileName", "GetSaveFileName",   "ChooseColor",
    "ChooseFont", "PrintDlg",  "PageSetupDlg",    "SHBrowseForFolder", "TaskDialog"};

void CheckWaitingImports(const std::vector<ImageImport>& imports, Reporter& report) {
  std::vector<std::wstring> waiting;
  for (const ImageImport& import : imports) {
    for (const std::string& function : import.functions) {
      const bool waits =
          std::any_of(std::begin(kWaitingForSomeone), std::end(kWaitingForSomeone),
                      [&function](const char* start) { return function.rfind(start, 0) == 0; });
      if (waits)
        waiting.push_back(packplug::Printable<wchar_t>(function) + L" (" +
                          packplug::Printable<wchar_t>(import.dll) + L")");
    }
  }
  if (waiting.empty()) return;
  report.Warn(L"imports functions that wait for someone to answer a window: " + Listed(waiting) +
              L"; on a host's thread they hold the host up until then");
}

void CheckMitigations(const PeImage& image, Reporter& report) {
  const std::uint16_t flags = image.DllCharacteristics();
  const bool aslr = (flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0;
  const bool dep = (flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0;
  if (!aslr) {
    report.Warn(L"ASLR is off (the DLL is not marked DYNAMIC_BASE): link with --dynamicbase");
  }
  if (!dep) report.Warn(L"DEP is off (the DLL is not marked NX_COMPAT): link with --nxcompat");
  if (aslr && dep) report(true, L"ASLR and DEP are on (DYNAMIC_BASE and NX_COMPAT)");
}

// The version resource (tools/host/version_resource.h reads it).

using packplug::VersionNumbers;
using packplug::VersionResource;

// Info's item is MAJOR.MINOR.PATCH; a fourth number, if a plugin gives one,
// is compared too.
std::optional<std::vector<std::uint32_t>> InfoNumbers(const std::wstring& item) {
  if (item.empty() || item.find_first_not_of(L"0123456789.") != std::wstring::npos ||
      item.front() == L'.' || item.back() == L'.' || item.find(L"..") != std::wstring::npos) {
    return std::nullopt;
  }
  auto numbers = VersionNumbers(item);
  if (!numbers || numbers->size() < 3 || numbers->size() > 4) return std::nullopt;
  return numbers;
}

bool Agrees(const std::vector<std::uint32_t>& info, const std::vector<std::uint32_t>& resource) {
  return resource.size() >= info.size() && std::equal(info.begin(), info.end(), resource.begin());
}

}  // namespace

void CheckImage(const std::wstring& path, Reporter& report) {
  std::optional<PeImage> image;
  try {
    image.emplace(ReadImage(path));
  } catch (const ImageDamaged& damage) {
    report(false, L"the DLL file cannot be read: " + damage.why);
    return;
  }
  try {
    CheckExports(*image, report);
  } catch (const ImageDamaged& damage) {
    report(false, L"exports: the export table cannot be read: " + damage.why);
  }
  try {
    const std::vector<ImageImport> imports = ReadImports(*image);
    CheckImportedDlls(imports, report);
    CheckWaitingImports(imports, report);
  } catch (const ImageDamaged& damage) {
    report(false, L"imports: the import tables cannot be read: " + damage.why);
  }
  CheckMitigations(*image, report);
}

void CheckVersionResource(const std::wstring& path, const std::wstring& infoVersion,
                          Reporter& report) {
  VersionResource resource;
  try {
    const std::optional<std::vector<std::uint8_t>> block = ReadVersionBlock(ReadImage(path));
    if (!block) {
      report.Warn(
          L"no version resource (the file's properties show no version; add a VERSIONINFO "
          L"resource)");
      return;
    }
    resource = packplug::ReadVersionResource(*block);
  } catch (const ImageDamaged& damage) {
    report(false, L"the version resource cannot be read: " + damage.why);
    return;
  }
  const std::optional<std::vector<std::uint32_t>> info = InfoNumbers(infoVersion);
  if (!info) {
    report(false, L"Info's version \"" + Shown(infoVersion) +
                      L"\" is not a version number (00.00.0000) to compare with the version "
                      L"resource");
    return;
  }
  if (!resource.fixed && !resource.fileVersion) {
    report.Warn(
        L"the version resource gives no file version (no VS_FIXEDFILEINFO and no "
        L"FileVersion text)");
    return;
  }
  if (resource.fixed) {
    const std::vector<std::uint32_t> numbers = packplug::FileVersionNumbers(*resource.fixed);
    if (!Agrees(*info, numbers)) {
      std::wstring shown;
      for (const std::uint32_t number : numbers) {
        shown += (shown.empty() ? L"" : L".") + std::to_wstring(number);
      }
      report(false, L"the version resource says " + shown + L", Info's version is " + infoVersion);
      return;
    }
  }
  if (resource.fileVersion) {
    const auto numbers = VersionNumbers(*resource.fileVersion);
    if (!numbers || !Agrees(*info, *numbers)) {
      report(false, L"the version resource's FileVersion text says \"" +
                        Shown(*resource.fileVersion) + L"\", Info's version is " + infoVersion);
      return;
    }
  }
  report(true, L"the version resource agrees with Info's version " + infoVersion);
}

void CheckCallingConvention(HMODULE module, Reporter& report) {
#if defined(__i386__)
  BSTR slot = nullptr;
  const std::wstring request = packplug::PackedRequest({L"a"});
  bool called = false;
  bool allCdecl = true;
  for (const packplug::ExportCall& call : packplug::ExportCallsWith(request.c_str(), &slot)) {
    const auto function = packplug::ProcAddress<const void*>(module, call.name);
    // A missing export is the export check's to report.
    if (function == nullptr) continue;
    const std::wstring name(call.name, call.name + std::strlen(call.name));
    Calling(name);
    const auto shift = static_cast<std::int32_t>(StackShiftOfCall(
        function, static_cast<std::uint32_t>(call.arguments.size()), call.arguments.data()));
    const packplug::OwnedBstr reply(std::exchange(slot, nullptr));
    called = true;
    if (shift != 0) {
      allCdecl = false;
      report(false, name + L" is not cdecl: it moved the caller's stack pointer by " +
                        std::to_wstring(shift) + L" bytes (it was built stdcall?)");
    }
  }
  if (called && allCdecl) {
    report(true, L"each export is cdecl: the caller's stack pointer is unchanged after each call");
  }
#else
  static_cast<void>(module);
  static_cast<void>(report);
#endif
}

}  // namespace plughost
