#include "tools/plughost/plugin_loader.h"

#include <cstdint>
#include <vector>

#include "tools/plughost/owned_handle.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

#if defined(_WIN64)
// A process can load DLLs of its own architecture only, so the machine to compare with is settled
// when plughost is built.
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif
constexpr WORD kArm64Machine = 0xAA64;  // not named by every SDK's headers

// A machine without a name here is shown by its number in four hex digits: 0x1C4 gives "machine
// type 0x01C4". A WORD needs at most four digits, so eight characters hold it with its terminator.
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
        swprintf(hex, 8, L"%04X", machine);
        return std::wstring(hex);
      }();
  }
}

LoadedPlugin Failure(ExitCode code, std::wstring problem) {
  LoadedPlugin plugin;
  plugin.failure = code;
  plugin.problem = std::move(problem);
  return plugin;
}

// Reads exactly `count` bytes at `offset`; false when they are not all in
// the file.
bool ReadAt(HANDLE file, std::uint64_t size, std::uint64_t offset, void* bytes, DWORD count) {
  if (offset > size || size - offset < count) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file, bytes, count, &read, &at) && read == count;
}

struct Headers {
  bool valid = false;
  std::wstring problem;  // why not, when not
  WORD machine = 0;
  WORD characteristics = 0;
};

Headers NotAProgram(std::wstring problem) {
  Headers headers;
  headers.problem = std::move(problem);
  return headers;
}

// The file's DOS and PE file headers, each read checked against its size.
Headers ReadHeaders(HANDLE file) {
  LARGE_INTEGER fileSize{};
  if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart < 0) {
    return NotAProgram(L"its size cannot be read");
  }
  const auto size = static_cast<std::uint64_t>(fileSize.QuadPart);
  IMAGE_DOS_HEADER dos{};
  if (!ReadAt(file, size, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
    return NotAProgram(L"not a Windows program file");
  }
  if (dos.e_lfanew < 0) return NotAProgram(L"its PE header offset is negative");
  const auto peOffset = static_cast<std::uint64_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER fileHeader{};
  if (!ReadAt(file, size, peOffset, &signature, sizeof signature) ||
      signature != IMAGE_NT_SIGNATURE) {
    return NotAProgram(L"no PE header where its DOS header points");
  }
  if (!ReadAt(file, size, peOffset + sizeof signature, &fileHeader, sizeof fileHeader)) {
    return NotAProgram(L"its PE header runs past the end of the file");
  }
  Headers headers;
  headers.valid = true;
  headers.machine = fileHeader.Machine;
  headers.characteristics = fileHeader.Characteristics;
  return headers;
}

// The loader adds ".dll" to a file name without an extension unless the
// name ends with a dot, so a name without one gets the dot: the file read
// is the file loaded.
std::wstring LoaderPath(const std::wstring& path) {
  // The dot must come after the last separator to count: in C:\v1.2\plug the only dot belongs to
  // the folder, so the name becomes "plug.". A name that already ends with a dot is left as it is.
  const std::size_t name = path.find_last_of(L"\\/");
  const std::size_t dot = path.find_last_of(L'.');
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
  // The prefix itself holds backslashes, so one is always found here.
  const std::size_t slash = path.find_last_of(L'\\');
  wchar_t previous[MAX_PATH * 4];
  const DWORD previousLength = GetCurrentDirectoryW(MAX_PATH * 4, previous);
  // A result as large as the buffer means the folder did not fit. Without the old folder in hand
  // the current one is not changed, since it could not be put back.
  if (previousLength == 0 || previousLength >= MAX_PATH * 4 ||
      !SetCurrentDirectoryW(path.substr(0, slash + 1).c_str())) {
    return LoadLibraryW(loaderPath.c_str());
  }
  HMODULE module = LoadLibraryW((L".\\" + loaderPath.substr(slash + 1)).c_str());
  // Putting the folder back may set another error, and LoadPlugin reads the loader's error after
  // this returns.
  const DWORD error = GetLastError();
  SetCurrentDirectoryW(previous);
  SetLastError(error);
  return module;
}

std::wstring SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text == nullptr ? L"" : text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}

LoadedPlugin LoadFailure(const std::wstring& path, DWORD error) {
  // Some loaders give an NTSTATUS, which reads best in hex.
  wchar_t number[16];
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

std::wstring UnlimitedPath(const std::wstring& path) {
  // MAX_PATH counts the terminating null, so 259 characters still pass unchanged and 260 get the
  // prefix. A path that has the prefix must be caught here, because it would also match the
  // network test below.
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // A network path swaps its two leading backslashes for the longer prefix: \\server\share\a.dll
  // becomes \\?\UNC\server\share\a.dll.
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

LoadedPlugin LoadPlugin(const std::wstring& path) {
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
  const OwnedHandle file(CreateFileW(unlimited.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return Failure(kFileMissing, path + L": cannot be read (Windows error " +
                                     std::to_wstring(GetLastError()) + L")");
  }
  const Headers headers = ReadHeaders(file.get());
  if (!headers.valid) return Failure(kNotADll, path + L": not a DLL (" + headers.problem + L")");
  if ((headers.characteristics & IMAGE_FILE_DLL) == 0) {
    return Failure(kNotADll, path + L": not a DLL (a program, not a library)");
  }
  if (headers.machine != kOwnMachine) {
    const bool otherBuild =
        headers.machine == IMAGE_FILE_MACHINE_I386 || headers.machine == IMAGE_FILE_MACHINE_AMD64;
    if (!otherBuild) {
      return Failure(kOtherArchitecture, path + L": a DLL for " + MachineName(headers.machine) +
                                             L", which no build of plughost can load (they "
                                             L"load 32-bit (x86) and 64-bit (x64) plugins)");
    }
    const std::wstring advice = headers.machine == IMAGE_FILE_MACHINE_I386
                                    ? L"use the x86 build of plughost, or the plugin's x64 build"
                                    : L"use the x64 build of plughost, or the plugin's x86 build";
    return Failure(kOtherArchitecture, path + L": a " + MachineName(headers.machine) +
                                           L" plugin, and this plughost is " +
                                           MachineName(kOwnMachine) + L"; " + advice);
  }
  LoadedPlugin plugin;
  const std::size_t slash = path.find_last_of(L"\\/");
  Calling(L"loading " + path.substr(slash == std::wstring::npos ? 0 : slash + 1) +
          L" (its DllMain)");
  LoadingPlugin(true);
  plugin.module.reset(LoadModule(unlimited));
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
