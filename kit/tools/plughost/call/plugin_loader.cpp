/*
 * Turns a path into a loaded module or a LoadAttempt that holds an exit code and one line of
 * explanation. LoadPlugin first rules out what it can tell from the file itself: missing, a
 * directory, not a DLL, or built for another machine. Only then does it call the Windows loader,
 * since loading runs the plugin's DllMain. When the loader fails, a recorded fault is preferred to
 * its error code, which LoadFailure puts into words. Messages show the path as it was given, while
 * file calls use the form from UnlimitedPath.
 */
#include "tools/plughost/call/plugin_loader.h"

#include <optional>
#include <utility>

#include "tools/host/owned.h"
#include "tools/host/pe_image.h"
#include "tools/plughost/call/call_hooks.h"

namespace plughost {
namespace {

#if defined(_WIN64)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif
constexpr WORD kArm64Machine = 0xAA64;  // not named by every SDK's headers

std::wstring MachineName(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return L"32-bit (x86)";
    case IMAGE_FILE_MACHINE_AMD64:
      return L"64-bit (x64)";
    case kArm64Machine:
      return L"ARM64";
    default:
      return L"machine type 0x" + [machine] {
        wchar_t hex[8];
        // A WORD needs at most four hex digits, so eight characters hold them and the NUL: 0x1C4
        // gives "01C4".
        swprintf(hex, 8, L"%04X", machine);
        return std::wstring(hex);
      }();
  }
}

LoadAttempt Failure(ExitCode code, std::wstring problem) {
  LoadAttempt plugin;
  plugin.failure = code;
  plugin.problem = std::move(problem);
  return plugin;
}

// The loader adds ".dll" to a file name without an extension unless the
// name ends with a dot, so a name without one gets the dot: the file read
// is the file loaded.
std::wstring LoaderPath(const std::wstring& path) {
  const std::size_t name = path.find_last_of(L"\\/");
  const std::size_t dot = path.find_last_of(L'.');
  // The dot must come after the last separator: in C:\a.b\plug the dot belongs to the folder, so
  // the name becomes C:\a.b\plug. with a final dot. A name that already ends in a dot is left
  // alone.
  const bool hasExtension = dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
  return hasExtension ? path : path + L".";
}

// A long path keeps a final dot as part of the name, so a long name without
// an extension is loaded from its folder, made current for the moment.
HMODULE LoadModule(const std::wstring& path) {
  const std::wstring loaderPath = LoaderPath(path);
  if (path.rfind(L"\\\\?\\", 0) != 0 || loaderPath == path) {
    return LoadLibraryW(loaderPath.c_str());
  }
  const std::size_t slash = path.find_last_of(L'\\');
  wchar_t previous[MAX_PATH * 4];
  const DWORD previousLength = GetCurrentDirectoryW(MAX_PATH * 4, previous);
  // A length of at least the buffer's size means the old directory did not fit. Without a copy to
  // go back to, or when the folder cannot be entered, the dotted path is tried directly.
  if (previousLength == 0 || previousLength >= MAX_PATH * 4 ||
      !SetCurrentDirectoryW(path.substr(0, slash + 1).c_str())) {
    return LoadLibraryW(loaderPath.c_str());
  }
  HMODULE module = LoadLibraryW((L".\\" + loaderPath.substr(slash + 1)).c_str());
  // SetCurrentDirectoryW may overwrite the last error, which LoadPlugin reads after this returns,
  // so the loader's code is saved and put back.
  const DWORD error = GetLastError();
  SetCurrentDirectoryW(previous);
  SetLastError(error);
  return module;
}

std::wstring SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`. A code it
  // has no message for leaves null and length 0, which gives an empty string, and the caller then
  // omits the message.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const packplug::OwnedLocal owned(text);
  std::wstring message(text == nullptr ? L"" : text, length);
  // System messages end in a full stop and a line break, which would split the one-line problem
  // before the error code is added.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}

LoadAttempt LoadFailure(const std::wstring& path, DWORD error) {
  // Some loaders give an NTSTATUS, which reads best in hex.
  wchar_t number[16];
  // Code 126 is printed as 126, and 0xC0000005 as 0xC0000005; the change to hex comes above 65535.
  swprintf(number, 16, error > 0xFFFF ? L"0x%08lX" : L"%lu", static_cast<unsigned long>(error));
  const std::wstring code = L" (Windows error " + std::wstring(number) + L")";
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_BAD_FORMAT:
      return Failure(
          kNotADll,
          path + L": not a valid DLL image: damaged or truncated, Windows cannot map it" + code);
    case ERROR_DLL_INIT_FAILED:
      return Failure(kCannotLoad,
                     path + L": cannot be loaded: its DllMain refused (returned FALSE)" + code);
    case ERROR_MOD_NOT_FOUND:
      return Failure(kCannotLoad, path + L": cannot be loaded: a DLL it imports is missing" + code);
    case ERROR_PROC_NOT_FOUND:
      return Failure(kCannotLoad, path +
                                      L": cannot be loaded: a DLL it imports lacks a function "
                                      L"it needs" +
                                      code);
    case ERROR_FILENAME_EXCED_RANGE:
      return Failure(kCannotLoad, path + L": cannot be loaded: its path of " +
                                      std::to_wstring(path.size()) +
                                      L" characters is too long for the Windows loader" + code);
    default: {
      const std::wstring message = SystemMessage(error);
      return Failure(kCannotLoad, path + L": cannot be loaded" +
                                      (message.empty() ? L"" : L": " + message) + code);
    }
  }
}

}  // namespace

// A path of 259 characters is left as it is; one of 260 gets the prefix, as MAX_PATH counts the
// NUL. A share \\server\x becomes \\?\UNC\server\x, its two leading backslashes dropped. Windows
// does not normalise a prefixed path, so `path` must be full and written with backslashes.
std::wstring UnlimitedPath(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

LoadAttempt LoadPlugin(const std::wstring& path) {
  const std::wstring unlimited = UnlimitedPath(path);
  const DWORD attributes = GetFileAttributesW(unlimited.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Failure(kFileMissing, path + L": no such file");
    }
    return Failure(kFileMissing,
                   path + L": cannot be read (Windows error " + std::to_wstring(error) + L")");
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failure(kNotADll, path + L": a directory, not a DLL");
  }
  packplug::OwnedHandle file = packplug::OpenToRead(unlimited);
  if (file.get() == INVALID_HANDLE_VALUE) {
    return Failure(kFileMissing, path + L": cannot be read (Windows error " +
                                     std::to_wstring(GetLastError()) + L")");
  }
  // Held open while it loads.
  std::optional<packplug::PeImage> image;
  try {
    image.emplace(packplug::FileBytes(std::move(file)));
  } catch (const packplug::ImageDamaged& damage) {
    return Failure(kNotADll, path + L": not a DLL (" + damage.why + L")");
  }
  if ((image->Characteristics() & IMAGE_FILE_DLL) == 0) {
    return Failure(kNotADll, path + L": not a DLL (a program, not a library)");
  }
  const WORD machine = image->Machine();
  if (machine != kOwnMachine) {
    const bool otherBuild =
        machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_AMD64;
    if (!otherBuild) {
      return Failure(kOtherArchitecture, path + L": a DLL for " + MachineName(machine) +
                                             L", which no build of plughost can load (they "
                                             L"load 32-bit (x86) and 64-bit (x64) plugins)");
    }
    // Names both ways out: an x86 plugin in the x64 build needs the x86 plughost or an x64 plugin,
    // and the reverse.
    const std::wstring advice = machine == IMAGE_FILE_MACHINE_I386
                                    ? L"use the x86 build of plughost, or the plugin's x64 build"
                                    : L"use the x64 build of plughost, or the plugin's x86 build";
    return Failure(kOtherArchitecture, path + L": a " + MachineName(machine) +
                                           L" plugin, and this plughost is " +
                                           MachineName(kOwnMachine) + L"; " + advice);
  }
  LoadAttempt plugin;
  const std::size_t slash = path.find_last_of(L"\\/");
  Calling(L"loading " + path.substr(slash == std::wstring::npos ? 0 : slash + 1) +
          L" (its DllMain)");
  LoadingPlugin(true);
  plugin.module.reset(LoadModule(unlimited));
  // Read before LoadingPlugin(false) and FaultWhileLoading, since a system call within them could
  // change the last error.
  const DWORD error = GetLastError();
  LoadingPlugin(false);
  if (!plugin.module) {
    // The loader takes a fault in DllMain and gives only a code for it.
    const std::string fault = FaultWhileLoading();
    if (!fault.empty()) {
      return Failure(kFault, path + L": cannot be loaded: its DllMain crashed: " +
                                 std::wstring(fault.begin(), fault.end()));
    }
    return LoadFailure(path, error);
  }
  return plugin;
}

}  // namespace plughost
