/*
 * Checks a plugin's DLL and reports each finding through a Reporter as a pass, a failure or a
 * warning. CheckImage and CheckVersionResource work from the file: the readers throw ImageDamaged
 * on malformed data, and these two turn it into a failed check, so one damaged table does not end
 * the run. CheckCallingConvention instead calls the exports of a loaded module, and only in 32-bit
 * x86 builds. Names taken from the file's tables pass through Printable before they are shown.
 */
#include "tools/plughost/image_checks.h"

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
#include "tools/plughost/plugin_loader.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

using packplug::ImageDamaged;
using packplug::ImageExport;
using packplug::ImageImport;
using packplug::PeImage;
using packplug::Printable;

// Text from the file or from the plugin, shown on one line of modest length.
constexpr std::size_t kShownLongest = 64;

// Folds only A to Z, so the result does not depend on the locale; other letters are compared as
// they are.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// A search backwards from position 0 can match only at the start, so the rest of the text is never
// scanned.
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

// A file that cannot be opened is thrown as ImageDamaged too, so callers need one handler for both
// kinds of failure. The image takes over the file handle.
PeImage ReadImage(const std::wstring& path) {
  packplug::OwnedHandle file = packplug::OpenToRead(UnlimitedPath(path));
  if (file.get() == INVALID_HANDLE_VALUE) {
    throw ImageDamaged{L"it cannot be opened (Windows error " + std::to_wstring(GetLastError()) +
                       L")"};
  }
  PeImage image(std::move(file));
  image.ReadLayout();
  return image;
}

// The export table.

using packplug::kExports;

// Widens char by char, which is right only for ASCII; it is used here on the names in kExports.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// "Action @1, Info @2, ...", as the table has them.
std::wstring ExpectedExports() {
  std::wstring list;
  for (const packplug::ExportEntry& entry : kExports) {
    list +=
        (list.empty() ? L"" : L", ") + Wide(entry.name) + L" @" + std::to_wstring(entry.ordinal);
  }
  return list;
}

// Gives kExports.size() for an unknown name. Callers must test the index against that size before
// they use it.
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

// The suffix is removed before the prefix, because the two together decide the style. "_Action@16"
// loses "@16" and is stdcall-style, then loses "_" and leaves "Action". "@Action@8" ends as
// fastcall-style, and "_Action" has only the leading underscore. An @ at position 0 is never taken
// for the start of a suffix.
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
  return Printable<wchar_t>(entry.name) + L" @" + std::to_wstring(entry.ordinal);
}

// Matches the file's exports to kExports in two passes, then reports what is missing, decorated,
// extra or misnumbered. Several failures can come from one call. `found` points into `exports`, so
// that vector must not change after the first pass.
void CheckExports(const PeImage& image, Reporter& report) {
  const std::vector<ImageExport> exports = ReadExports(image);
  std::array<const ImageExport*, kExports.size()> found{};
  std::vector<bool> taken(exports.size());
  // Exact names first, so that a decorated twin of a present name counts as
  // an extra export.
  for (std::size_t at = 0; at < exports.size(); ++at) {
    const std::size_t index = ExportIndex(exports[at].name);
    // Only the first export of a given name takes the slot; a duplicate stays untaken and is
    // listed as an extra.
    if (index < found.size() && found[index] == nullptr) {
      found[index] = &exports[at];
      taken[at] = true;
    }
  }
  std::vector<std::wstring> decorated;
  for (std::size_t at = 0; at < exports.size(); ++at) {
    // An export without a name can only end up among the extras.
    if (taken[at] || exports[at].name.empty()) continue;
    const Undecorated plain = Undecorate(exports[at].name);
    const std::size_t index = ExportIndex(plain.name);
    if (plain.style != nullptr && index < found.size() && found[index] == nullptr) {
      found[index] = &exports[at];
      taken[at] = true;
      decorated.push_back(Printable<wchar_t>(plain.name) + L" as " +
                          Printable<wchar_t>(exports[at].name) + L" (" + plain.style + L")");
    }
  }
  std::vector<std::wstring> extras;
  for (std::size_t at = 0; at < exports.size(); ++at) {
    if (taken[at]) continue;
    extras.push_back(exports[at].name.empty()
                         ? L"@" + std::to_wstring(exports[at].ordinal) + L" (by ordinal only)"
                         : Printable<wchar_t>(exports[at].name));
  }
  std::vector<std::wstring> missing;
  std::vector<std::wstring> ordinals;
  bool inOrder = true;
  for (std::size_t index = 0; index < found.size(); ++index) {
    if (found[index] == nullptr) {
      missing.push_back(Printable<wchar_t>(std::string(kExports[index].name)));
      continue;
    }
    ordinals.push_back(WithOrdinal(*found[index]));
    // Only exports that were found are compared, so a missing one does not by itself make the
    // order wrong.
    inOrder = inOrder && found[index]->ordinal == kExports[index].ordinal;
  }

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
    // With 12 extras, ten names are shown and the last item reads "2 more".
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
    // `routine` is the index of the export whose code this one should share, and its own index
    // when it shares none. A pair with either half missing is skipped, as the missing name has
    // been reported above.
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

std::wstring SystemDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    // On success the call gives the length without the final null, which is less than the buffer's
    // size. When the buffer is too small it gives the size needed, null included, so the loop
    // enlarges the string and asks again.
    const UINT length = GetSystemDirectoryW(&directory[0], static_cast<UINT>(directory.size()));
    // With an empty directory, IsSystemDll accepts only API sets, and other imports are reported
    // as not being system DLLs.
    if (length == 0) return L"";
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);
  }
}

// Every Windows has it: an API set, or a file of that name in this process's
// system directory.
bool IsSystemDll(const std::wstring& name, const std::wstring& systemDirectory) {
  const std::wstring lower = Lower(name);
  // API sets are names the loader maps to real DLLs, so there need be no file of that name to look
  // for.
  if (StartsWith(lower, L"api-ms-win-") || StartsWith(lower, L"ext-ms-")) return true;
  // A name with a separator or a drive could lead out of the system directory, so the file test is
  // made only on a bare name.
  if (name.empty() || systemDirectory.empty() ||
      name.find_first_of(L"\\/:?*") != std::wstring::npos) {
    return false;
  }
  // The loader adds ".dll" to a name without an extension.
  const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".dll" : name;
  // Windows redirects a 32-bit process on 64-bit Windows to the 32-bit system files, so the answer
  // is for DLLs of this process's own bitness.
  const DWORD attributes = GetFileAttributesW((systemDirectory + L"\\" + file).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Only the starts are compared because the rest of these names varies with the toolchain, as in
// libgcc_s_seh-1.dll. The answer changes the advice given, not the verdict.
bool IsMingwRuntime(const std::wstring& name) {
  const std::wstring lower = Lower(name);
  return StartsWith(lower, L"libgcc_s_") || StartsWith(lower, L"libstdc++") ||
         StartsWith(lower, L"libwinpthread");
}

// Reports each DLL that is not a system one as its own failure. The single passing line comes only
// when there was no such DLL.
void CheckImportedDlls(const std::vector<ImageImport>& imports, Reporter& report) {
  const std::wstring systemDirectory = SystemDirectory();
  std::vector<std::wstring> system;
  std::vector<std::wstring> seen;
  bool allSystem = true;
  for (const ImageImport& import : imports) {
    const std::wstring name = Printable<wchar_t>(import.dll);
    const std::wstring lower = Lower(name);
    // DLL names ignore case, so KERNEL32.dll and kernel32.dll count once. The first entry met also
    // decides whether the DLL is described as delay-loaded.
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    if (IsSystemDll(name, systemDirectory)) {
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

// An import shows only that the function could be called, so this warns and does not fail. It says
// nothing when no name matches.
void CheckWaitingImports(const std::vector<ImageImport>& imports, Reporter& report) {
  std::vector<std::wstring> waiting;
  for (const ImageImport& import : imports) {
    for (const std::string& function : import.functions) {
      // Matching the start covers the variants: "MessageBox" finds both MessageBoxA and
      // MessageBoxIndirectW.
      const bool waits =
          std::any_of(std::begin(kWaitingForSomeone), std::end(kWaitingForSomeone),
                      [&function](const char* start) { return function.rfind(start, 0) == 0; });
      if (waits)
        waiting.push_back(Printable<wchar_t>(function) + L" (" + Printable<wchar_t>(import.dll) +
                          L")");
    }
  }
  if (waiting.empty()) return;
  report.Warn(L"imports functions that wait for someone to answer a window: " + Listed(waiting) +
              L"; on a host's thread they hold the host up until then");
}

// Each flag that is off gets its own warning; the passing line needs both to be on.
void CheckMitigations(const PeImage& image, Reporter& report) {
  const WORD flags = image.DllCharacteristics();
  const bool aslr = (flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0;
  const bool dep = (flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0;
  if (!aslr) {
    report.Warn(L"ASLR is off (the DLL is not marked DYNAMIC_BASE): link with --dynamicbase");
  }
  if (!dep) report.Warn(L"DEP is off (the DLL is not marked NX_COMPAT): link with --nxcompat");
  if (aslr && dep) report(true, L"ASLR and DEP are on (DYNAMIC_BASE and NX_COMPAT)");
}

// The version resource.

// One entry of the version block: a length, a name, a value and entries
// within it, each starting on a four-byte boundary.
struct VersionEntry {
  std::wstring key;
  // Set when the entry's type word is 1; it decides whether the stored value length is in
  // characters or bytes.
  bool text = false;
  std::size_t value = 0;  // offsets into the block
  std::size_t valueBytes = 0;
  std::size_t children = 0;
  // Where the entry stops, without padding; the next sibling starts at Aligned(end).
  std::size_t end = 0;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. Offsets count from the start of the
// block, so alignment does too.
std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Reads a little-endian word byte by byte, so the offset need not be aligned in memory. The caller
// must make sure that both bytes lie within the block.
WORD WordAt(const std::vector<std::uint8_t>& block, std::size_t offset) {
  return static_cast<WORD>(block[offset] | block[offset + 1] << 8);
}

// The entry at `at`, which must end by `limit`; nothing for the zeros that
// may pad the space after the last entry.
std::optional<VersionEntry> ReadVersionEntry(const std::vector<std::uint8_t>& block, std::size_t at,
                                             std::size_t limit) {
  // The header is three words: the entry's length, its value's length and its type.
  constexpr std::size_t kHeader = 6;
  // `at` can already be past `limit`, because aligning the end of the last entry may step over it.
  // Testing that first keeps the unsigned subtraction from wrapping.
  if (limit < at || limit - at < kHeader) return std::nullopt;
  const WORD length = WordAt(block, at);
  if (length == 0) return std::nullopt;
  // From here on everything is held within `entry.end`, which this test keeps inside the parent. A
  // length below the header's size would break the subtractions that follow.
  if (length < kHeader || length > limit - at) {
    throw ImageDamaged{L"an entry's length runs past what holds it"};
  }
  VersionEntry entry;
  entry.end = at + length;
  const WORD valueLength = WordAt(block, at + 2);
  entry.text = WordAt(block, at + 4) == 1;
  std::size_t next = at + kHeader;
  for (;;) {
    if (entry.end - next < 2) throw ImageDamaged{L"an entry's name has no end"};
    const WORD c = WordAt(block, next);
    next += 2;
    if (c == 0) break;
    entry.key += static_cast<wchar_t>(c);
  }
  // For an entry at offset 0 named "FileVersion", the name ends at 6 + 24 = 30, so the value
  // starts at 32. A text value of 11 characters takes 22 bytes up to 54, and the children start at
  // 56. Each offset is capped at the entry's end, so a value length that is too large is cut short
  // and not read past the entry.
  entry.value = std::min(Aligned(next), entry.end);
  // A text value's length counts characters, a binary one's bytes.
  entry.valueBytes =
      std::min<std::size_t>(entry.text ? valueLength * 2u : valueLength, entry.end - entry.value);
  entry.children = std::min(Aligned(entry.value + entry.valueBytes), entry.end);
  return entry;
}

// Each entry read is at least six bytes long, so `at` moves forward and the loop ends. Padding
// zeros, or too little room for a header, end the list early; a bad length throws.
std::vector<VersionEntry> Children(const std::vector<std::uint8_t>& block,
                                   const VersionEntry& parent) {
  std::vector<VersionEntry> children;
  for (std::size_t at = parent.children; at < parent.end;) {
    const std::optional<VersionEntry> child = ReadVersionEntry(block, at, parent.end);
    if (!child) break;
    at = Aligned(child->end);
    children.push_back(*child);
  }
  return children;
}

struct VersionResource {
  std::optional<VS_FIXEDFILEINFO> fixed;
  std::optional<std::wstring> fileVersion;  // StringFileInfo's FileVersion
};

// Walks root, StringFileInfo, string table and string. The fixed numbers and the text are gathered
// separately, and either may be absent from the result.
VersionResource ReadVersionResource(const std::vector<std::uint8_t>& block) {
  const std::optional<VersionEntry> root = ReadVersionEntry(block, 0, block.size());
  if (!root || root->key != L"VS_VERSION_INFO") {
    throw ImageDamaged{L"it does not begin with VS_VERSION_INFO"};
  }
  VersionResource resource;
  VS_FIXEDFILEINFO fixed{};
  if (root->valueBytes >= sizeof fixed) {
    // Copied out and not read in place, since the bytes in the block carry no promise of the
    // structure's alignment. The numbers are kept only when the signature matches.
    std::memcpy(&fixed, block.data() + root->value, sizeof fixed);
    if (fixed.dwSignature == VS_FFI_SIGNATURE) resource.fixed = fixed;
  }
  for (const VersionEntry& info : Children(block, *root)) {
    if (info.key != L"StringFileInfo") continue;
    for (const VersionEntry& table : Children(block, info)) {
      for (const VersionEntry& string : Children(block, table)) {
        // The first FileVersion wins, even when there are several string tables, such as one for
        // each language.
        if (string.key != L"FileVersion" || resource.fileVersion) continue;
        std::wstring text;
        // Stops at a null or at the value's end, whichever comes first, so a text stored without
        // its null is read too.
        for (std::size_t at = string.value; at + 1 < string.value + string.valueBytes; at += 2) {
          const WORD c = WordAt(block, at);
          if (c == 0) break;
          text += static_cast<wchar_t>(c);
        }
        resource.fileVersion = text;
      }
    }
  }
  return resource;
}

// The numbers in a version's text: "01.00.0000" or "1, 0, 0, 0". Nothing when
// a number would not fit a version's 16 bits.
std::optional<std::vector<std::uint32_t>> VersionNumbers(const std::wstring& text) {
  std::vector<std::uint32_t> numbers;
  bool inNumber = false;
  for (const wchar_t c : text) {
    // Anything but a digit only separates numbers, so "1, 0, 0, 0" gives 1, 0, 0, 0 and
    // "01.00.0000" gives 1, 0, 0. Text without digits gives an empty list, not nullopt.
    if (c < L'0' || c > L'9') {
      inNumber = false;
      continue;
    }
    if (!inNumber) numbers.push_back(0);
    inNumber = true;
    numbers.back() = numbers.back() * 10 + static_cast<std::uint32_t>(c - L'0');
    // Tested after each digit, so the number is at most 65535 before it is multiplied by ten and
    // cannot overflow 32 bits.
    if (numbers.back() > 0xFFFF) return std::nullopt;
  }
  return numbers;
}

// Info's item is MAJOR.MINOR.PATCH; a fourth number, if a plugin gives one,
// is compared too.
std::optional<std::vector<std::uint32_t>> InfoNumbers(const std::wstring& item) {
  // VersionNumbers takes any separator, so the strict form is checked first: digits and single
  // dots, with no dot at either end. "01.00.0000" gives 1, 0, 0, while "1.2" passes here but is
  // refused below for having too few numbers.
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

// Only a file whose layout cannot be read stops the checks. Exports and imports have handlers of
// their own, so damage in one table leaves the other still checked.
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

// Returns at the first finding, so one call makes one report. A resource or file version that is
// absent is a warning; one that is damaged or disagrees is a failure.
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
    resource = ReadVersionResource(*block);
  } catch (const ImageDamaged& damage) {
    report(false, L"the version resource cannot be read: " + damage.why);
    return;
  }
  const std::optional<std::vector<std::uint32_t>> info = InfoNumbers(infoVersion);
  if (!info) {
    report(false, L"Info's version \"" + Printable(infoVersion, kShownLongest) +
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
    const VS_FIXEDFILEINFO& fixed = *resource.fixed;
    // Each 32-bit half holds two numbers, the higher one first: 0x00010002 and 0x00030004 make
    // 1.2.3.4.
    const std::vector<std::uint32_t> numbers = {
        fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16,
        fixed.dwFileVersionLS & 0xFFFF};
    if (!Agrees(*info, numbers)) {
      std::wstring shown;
      for (const std::uint32_t number : numbers) {
        shown += (shown.empty() ? L"" : L".") + std::to_wstring(number);
      }
      report(false, L"the version resource says " + shown + L", Info's version is " + infoVersion);
      return;
    }
  }
  // The text is compared even when the fixed numbers agreed, since the two are stored separately
  // and can differ. Numbers after those Info gives are ignored, so "1.2.3 build 7" agrees with
  // 1.2.3.
  if (resource.fileVersion) {
    const auto numbers = VersionNumbers(*resource.fileVersion);
    if (!numbers || !Agrees(*info, *numbers)) {
      report(false, L"the version resource's FileVersion text says \"" +
                        Printable(*resource.fileVersion, kShownLongest) +
                        L"\", Info's version is " + infoVersion);
      return;
    }
  }
  report(true, L"the version resource agrees with Info's version " + infoVersion);
}

// Under cdecl the caller removes the arguments, while a stdcall function removes its own, so four
// 4-byte arguments would shift the stack pointer by 16 bytes. In other builds the function does
// nothing and reports nothing.
void CheckCallingConvention(HMODULE module, Reporter& report) {
#if defined(__i386__)
  // The calls are built with the address of `slot` and the text of `request`, so both must outlive
  // the loop.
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
    // Takes over the string the call left and resets the slot to null. It is freed at the end of
    // this round, and the next call cannot leave the same string to be freed twice.
    const packplug::OwnedBstr reply(std::exchange(slot, nullptr));
    called = true;
    if (shift != 0) {
      allCdecl = false;
      report(false, name + L" is not cdecl: it moved the caller's stack pointer by " +
                        std::to_wstring(shift) + L" bytes (it was built stdcall?)");
    }
  }
  // When no export was found, nothing was called, and no pass is claimed.
  if (called && allCdecl) {
    report(true, L"each export is cdecl: the caller's stack pointer is unchanged after each call");
  }
#else
  static_cast<void>(module);
  static_cast<void>(report);
#endif
}

}  // namespace plughost
